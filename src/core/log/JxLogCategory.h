// JxLogCategory.h: a named log category that caches its decision per level.
//   constinit jx::JxLogCategory kFileLog("jx.core.io.jxfile");
//   JX_LOG_WARNING(kFileLog) << "cannot open " << path;
// Any thread. The process logger's rules never change once it is built, so a decision
// once taken stays true for the life of the process.
#pragma once
#include <atomic>
#include <cstdint>

namespace jx {

class JxLogCategory {
public:
    // `name` must outlive the category (a string literal in practice).
    constexpr explicit JxLogCategory(const char* name) noexcept : name_(name) {}
    JxLogCategory(const JxLogCategory&) = delete;
    JxLogCategory& operator=(const JxLogCategory&) = delete;

    const char* name() const noexcept { return name_; }

    // Whether the process logger writes this category at `level`.
    bool isEnabled(int level) const noexcept;

private:
    const char* name_;
    // Bits 0-2: decision known for debug, warning, error; bits 3-5: the decision.
    mutable std::atomic<std::uint8_t> decisions_{0};
};

namespace detail {

// The per-site cache of a log statement whose category is a constant text.
struct JxLogSiteCache {
    std::atomic<std::uint8_t> decisions{0};
};

// Looks up and caches a decision on the process logger; the slow half of the macros.
bool decideAndCacheLog(std::atomic<std::uint8_t>& decisions, const char* category, int level) noexcept;

} // namespace detail

// Details

inline bool JxLogCategory::isEnabled(int level) const noexcept
{
    const unsigned bit = level == 0 ? 1u : level == 1 ? 2u : 4u;
    const unsigned known = decisions_.load(std::memory_order_relaxed);
    if (known & bit)
        return (known & (bit << 3)) != 0;
    return detail::decideAndCacheLog(decisions_, name_, level);
}

} // namespace jx
