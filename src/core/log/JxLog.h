// JxLog.h: log statements. Each one checks its rule before its message is formatted.
//   JX_LOG_WARNING("jx.core.io.jxfile") << "cannot open " << path;
//   JX_LOG_DEBUG(kFiberLog) << "fiber " << id << " parked";   // a JxLogCategory
// Any thread. A disabled statement evaluates none of its `<<` operands. A statement
// whose category is a literal or a JxLogCategory caches its decision per site; one with
// a computed category asks the rules each time. JX_LOG_TO writes to a given logger.
#pragma once
#include "core/log/JxLogCategory.h"
#include "core/log/JxLogSite.h"
#include "core/log/JxLogger.h"

#include <memory>
#include <ostream>

// A statement is a one-pass `for`, so that `if (x) JX_LOG...; else` pairs as written;
// the immediately called lambda gives each site its own decision cache.
#define JX_LOG(level, category)                                                           \
    for (bool jxLogOn_ = ::jx::detail::logSiteEnabled(                                    \
             []() noexcept -> ::jx::detail::JxLogSiteCache& {                             \
                 static constinit ::jx::detail::JxLogSiteCache cache;                     \
                 return cache;                                                            \
             }(),                                                                         \
             (category), (level), __builtin_constant_p(category));                        \
         jxLogOn_; jxLogOn_ = false)                                                      \
    ::jx::detail::beginLogStatement(                                                      \
        ::jx::JxLogger::instance(),                                                       \
        ::jx::JxLogSite{__FILE__, __LINE__, __func__, (level),                            \
                        ::jx::detail::logCategoryName(category)})                         \
        .stream()

#define JX_LOG_DEBUG(category) JX_LOG(::jx::JxLogLevel::Debug, category)
#define JX_LOG_WARNING(category) JX_LOG(::jx::JxLogLevel::Warning, category)
#define JX_LOG_ERROR(category) JX_LOG(::jx::JxLogLevel::Error, category)
#define JX_LOG_CRITICAL(category) JX_LOG(::jx::JxLogLevel::Critical, category)

#define JX_LOG_TO(logger, level, category)                                                \
    for (bool jxLogOn_ =                                                                  \
             (logger).isCategoryEnabled(::jx::detail::logCategoryName(category), (level)); \
         jxLogOn_; jxLogOn_ = false)                                                      \
    ::jx::detail::beginLogStatement(                                                      \
        (logger), ::jx::JxLogSite{__FILE__, __LINE__, __func__, (level),                  \
                                  ::jx::detail::logCategoryName(category)})               \
        .stream()

namespace jx::detail {

// One statement: collects the message and writes it when the statement ends, also when
// a `<<` operand throws. Its stream comes from a small per-thread pool, because building
// a stream costs more than the rest of a line; each statement owns its stream outright,
// so a fiber that suspends inside an operand shares nothing with the next statement.
class JxLogStatement {
public:
    JxLogStatement(JxLogger& logger, const JxLogSite& site)
        : logger_(logger), site_(site), stream_(takeStream_())
    {
    }
    ~JxLogStatement() { flush_(); }
    JxLogStatement(const JxLogStatement&) = delete;
    JxLogStatement& operator=(const JxLogStatement&) = delete;

    std::ostream& stream() noexcept { return *stream_; }

private:
    struct ReturnStream_ {
        void operator()(std::ostream* stream) const noexcept;
    };
    using Stream_ = std::unique_ptr<std::ostream, ReturnStream_>;

    static Stream_ takeStream_();
    void flush_() noexcept; // flushLogStatement: hands the text to the logger

    JxLogger& logger_;
    JxLogSite site_;
    Stream_ stream_;
};

inline JxLogStatement beginLogStatement(JxLogger& logger, const JxLogSite& site)
{
    return JxLogStatement(logger, site);
}

inline const char* logCategoryName(const char* category) noexcept { return category; }
inline const char* logCategoryName(const JxLogCategory& category) noexcept { return category.name(); }
inline const char* logCategoryName(std::nullptr_t) noexcept { return nullptr; }

// `constantCategory` is __builtin_constant_p of the site's category: only a constant text
// may be cached per site, since a computed one can differ from one pass to the next.
inline bool logSiteEnabled(JxLogSiteCache& cache, const char* category, int level,
                           bool constantCategory) noexcept
{
    if (!constantCategory)
        return isLogCategoryEnabled(category, level);
    const unsigned bit = level == 0 ? 1u : level == 1 ? 2u : 4u;
    const unsigned known = cache.decisions.load(std::memory_order_relaxed);
    if (known & bit)
        return (known & (bit << 3)) != 0;
    return decideAndCacheLog(cache.decisions, category, level);
}

inline bool logSiteEnabled(JxLogSiteCache&, const JxLogCategory& category, int level, bool) noexcept
{
    return category.isEnabled(level);
}

inline bool logSiteEnabled(JxLogSiteCache&, std::nullptr_t, int, bool) noexcept { return true; }

} // namespace jx::detail
