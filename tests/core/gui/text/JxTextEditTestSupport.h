// JxTextEditTestSupport.h: a rich text edit with its model open to the tests, and a way
// to give it exact spans, line formats and tables without going through the import.
#pragma once
#include "core/gui/text/JxTextEdit.h"

#include <utility>
#include <vector>

namespace jx::test {

class OpenTextEdit : public JxTextEdit {
public:
    using JxTextEdit::bytesMeasured_;
    using JxTextEdit::removeSpanText_;
    using JxTextEdit::runsVisited_;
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
        tables_ = std::move(tables);
        setRichContent_(spans, lines);
    }
    // The text into the store at position and its run into the spans, as an edit would
    // place them, without the edit's choice of format.
    void insertRun(std::uint64_t position, const char* text, const JxRichSpanFormat& format)
    {
        textStore_.insert(position, text);
        insertSpanText_(position, text, format);
        noteSpansInStep_();
    }
    void setSelection(std::uint64_t anchor, std::uint64_t end)
    {
        selectionAnchor_ = anchor;
        selectionEnd_ = cursorPosition_ = end;
    }
    void setFirstVisibleLine(int line) { firstVisibleLine_ = line; }
};

} // namespace jx::test
