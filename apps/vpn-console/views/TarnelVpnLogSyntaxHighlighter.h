// TarnelVpnLogSyntaxHighlighter.h: colours the monitor page's log lines: a leading
// hh:mm:ss stamp in grey and whole-word keywords of traffic, discovery, errors and
// connection progress.
//   auto* h = new TarnelVpnLogSyntaxHighlighter(logView->document());
//   h->setDocument(logView->document());
// GUI thread only. Matching is byte-exact and case-sensitive; no block state is kept.
#pragma once
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace jx {

class TarnelVpnLogSyntaxHighlighter : public JxSyntaxHighlighter {
    JX_OBJECT(TarnelVpnLogSyntaxHighlighter, JxSyntaxHighlighter)

public:
    explicit TarnelVpnLogSyntaxHighlighter(JxObject* parent = nullptr);
    ~TarnelVpnLogSyntaxHighlighter() override;

    // The stamp range first, then each keyword's ranges, keyword by keyword, left to right.
    void highlightBlock(const JxString& text) override;

    const JxTextCharFormat& timestampFormat() const noexcept { return timestampFormat_; }
    const JxTextCharFormat& accentFormat() const noexcept { return accentFormat_; }
    const JxTextCharFormat& infoFormat() const noexcept { return infoFormat_; }
    const JxTextCharFormat& successFormat() const noexcept { return successFormat_; }
    const JxTextCharFormat& errorFormat() const noexcept { return errorFormat_; }

private:
    static constexpr std::size_t kKeywordCount = 11;

    // Every occurrence of every keyword in one pass over the line, by keyword.
    void findKeywords_(std::string_view text);
    // Adds the ranges of a keyword's whole-word occurrences, left to right.
    void highlightWord_(std::string_view text, std::size_t keyword, const JxTextCharFormat& format);

    JxTextCharFormat timestampFormat_;
    JxTextCharFormat accentFormat_;
    JxTextCharFormat infoFormat_;
    JxTextCharFormat successFormat_;
    JxTextCharFormat errorFormat_;
    // Occurrences by keyword, kept from line to line for their capacity; a bit for each
    // keyword that has some.
    std::array<std::vector<std::size_t>, kKeywordCount> found_;
    std::uint32_t foundMask_ = 0;
};

} // namespace jx
