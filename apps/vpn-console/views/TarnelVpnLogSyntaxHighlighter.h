// TarnelVpnLogSyntaxHighlighter.h: colours the monitor page's log lines: a leading
// hh:mm:ss stamp in grey and whole-word keywords of traffic, discovery, errors and
// connection progress.
//   auto* h = new TarnelVpnLogSyntaxHighlighter(logView->document());
//   h->setDocument(logView->document());
// GUI thread only. Matching is byte-exact and case-sensitive; no block state is kept.
#pragma once
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextFormat.h"

#include <string_view>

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
    // Adds the ranges of the keyword's whole-word occurrences; occurrences never overlap.
    void highlightWord_(std::string_view text, std::string_view keyword, const JxTextCharFormat& format);

    JxTextCharFormat timestampFormat_;
    JxTextCharFormat accentFormat_;
    JxTextCharFormat infoFormat_;
    JxTextCharFormat successFormat_;
    JxTextCharFormat errorFormat_;
};

} // namespace jx
