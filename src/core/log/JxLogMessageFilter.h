// JxLogMessageFilter.h: the logger's message filter, a regular expression searched in
// a bounded prefix of each line's body.
//   jx::detail::JxLogMessageFilter f;  f.setPattern("jxfile|jxthread");
//   bool keep = f.passes("[WARNING] [jx.core.io.jxfile] cannot open");
// Owned and serialised by the logger's write lock; passes() is safe on a 128 KiB fiber stack.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace jx::detail {

class JxLogMessageFilter {
public:
    // Only this many leading bytes are searched: it bounds the search's time, which grows
    // with the square of the text for patterns such as ".*x".
    static constexpr std::size_t window = 2048;

    JxLogMessageFilter();
    ~JxLogMessageFilter();
    JxLogMessageFilter(JxLogMessageFilter&&) noexcept;
    JxLogMessageFilter& operator=(JxLogMessageFilter&&) noexcept;

    // An ECMAScript expression without back-references. Empty turns the filter off; so
    // does a text that does not compile or has a back-reference, and then the result is
    // false. The search's stack depth depends on the pattern only, never on the text.
    [[nodiscard]] bool setPattern(const std::string& pattern);
    bool isActive() const noexcept { return impl_ != nullptr; }

    // Whether the body's first `window` bytes contain a match. True when the filter is
    // off, and when the search itself fails.
    bool passes(std::string_view body) const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jx::detail
