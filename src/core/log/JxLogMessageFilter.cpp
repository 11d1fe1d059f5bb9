// GCC 12 reports std::function members inside <regex> as maybe uninitialised when the
// sanitizers are on; the warning is the compiler's, not this file's.
#if defined(__GNUC__) && !defined(__clang__) // clang has no such warning
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "core/log/JxLogMessageFilter.h"

#include <algorithm>
#include <regex>

namespace jx::detail {

struct JxLogMessageFilter::Impl {
    std::regex expression;
};

JxLogMessageFilter::JxLogMessageFilter() = default;
JxLogMessageFilter::~JxLogMessageFilter() = default;
JxLogMessageFilter::JxLogMessageFilter(JxLogMessageFilter&&) noexcept = default;
JxLogMessageFilter& JxLogMessageFilter::operator=(JxLogMessageFilter&&) noexcept = default;

bool JxLogMessageFilter::setPattern(const std::string& pattern)
{
    impl_.reset();
    if (pattern.empty())
        return true;
    try {
        // The polynomial form runs the automaton breadth-first: its stack depth follows
        // the pattern, not the text, and no pattern backtracks exponentially. It refuses
        // back-references, which would need the depth-first search.
        impl_ = std::make_unique<Impl>(Impl{
            std::regex(pattern, std::regex::ECMAScript | std::regex_constants::__polynomial)});
    } catch (const std::regex_error&) {
        return false;
    }
    return true;
}

bool JxLogMessageFilter::passes(std::string_view body) const noexcept
{
    if (!impl_)
        return true;
    const std::size_t n = std::min(body.size(), window);
    try {
        return std::regex_search(body.data(), body.data() + n, impl_->expression);
    } catch (...) {
        return true; // a search that fails lets the line through
    }
}

} // namespace jx::detail
