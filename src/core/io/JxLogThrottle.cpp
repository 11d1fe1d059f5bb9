/*
 * Spaces out log lines by a steady clock and words the count of those held back.
 */
#include "core/io/JxLogThrottle.h"

namespace jx::detail {

bool LogThrottle::admit(std::uint64_t& held)
{
    const auto now = std::chrono::steady_clock::now();
    if (written_ && now - last_ < interval_) {
        // A refusal leaves the caller's held as it was.
        ++held_;
        return false;
    }
    written_ = true;
    last_ = now;
    held = held_;
    held_ = 0;
    return true;
}

std::string heldBack(std::uint64_t held)
{
    if (held == 0)
        return {};
    return " (" + std::to_string(held) + " more since the last report)";
}

} // namespace jx::detail
