// JxLogThrottle.h: bounds the log lines that peers can set off, so that many connections
// misbehaving at once write a line a second with a count, not a line each; a listener
// holds one per kind of line and writes what is still held back when it stops.
//   std::uint64_t held = 0;
//   if (throttle.admit(held)) JX_LOG_WARNING(...) << line << jx::detail::heldBack(held);
//   if (const std::uint64_t rest = throttle.takeHeld()) JX_LOG_WARNING(...) << ... << heldBack(rest);
// One thread (the listener's); not locked.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace jx::detail {

// The first line passes, then at most one per interval; the lines held back meanwhile
// are counted and handed to the next line that passes.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds interval = std::chrono::seconds(1)) : interval_(interval) {}
    // True when a line may be written now; held is then the count of lines held back
    // since the last one written.
    [[nodiscard]] bool admit(std::uint64_t& held);
    // The lines held back since the last one written, which no later line will carry now.
    [[nodiscard]] std::uint64_t takeHeld() noexcept
    {
        const std::uint64_t held = held_;
        held_ = 0;
        return held;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool written_ = false;
    std::uint64_t held_ = 0;
};

// " (n more since the last report)", or nothing when none was held back.
std::string heldBack(std::uint64_t held);

} // namespace jx::detail
