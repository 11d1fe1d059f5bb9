// JxTextEditTestSupport.h: a rich text edit with its model open to the tests, and a way
// to give it exact spans, line formats and tables without going through the import.
#pragma once
#include "core/gui/text/JxTextEdit.h"

#include <utility>
#include <vector>

namespace jx::test {

class OpenTextEdit : public JxTextEdit {
public:
    using JxTextEdit::insertSpanText_;
    using JxTextEdit::lineFormats_;
    using JxTextEdit::removeSpanText_;
    using JxTextEdit::spans_;
    using JxTextEdit::syncSpans_;
    using JxTextEdit::tables_;
    using JxTextEdit::textStore_;

    // The text is the spans joined; the cursor and selection go to 0.
    void setRich(std::vector<JxRichSpan> spans, std::vector<JxRichLineFormat> lines = {},
                 std::vector<JxRichTable> tables = {})
    {
        JxString text;
        for (const JxRichSpan& span : spans)
            text += span.text;
        textStore_.setText(text);
        cursorPosition_ = selectionAnchor_ = selectionEnd_ = 0;
        firstVisibleLine_ = 0;
        spans_ = std::move(spans);
        lineFormats_ = std::move(lines);
        tables_ = std::move(tables);
    }
    void setSelection(std::uint64_t anchor, std::uint64_t end)
    {
        selectionAnchor_ = anchor;
        selectionEnd_ = cursorPosition_ = end;
    }
    void setFirstVisibleLine(int line) { firstVisibleLine_ = line; }
};

} // namespace jx::test
