// JxTextEdit.h: the rich text edit: the plain edit's text with spans of one character
// format, one paragraph format per line and tables laid over it, filled from a small
// HTML subset and edited like the plain edit.
//   auto* about = new JxTextEdit(parent);
//   about->setHtml("<b>JxStack</b><br><span style=\"color:#336699\">1.0</span>");
//   about->setReadOnly(true);
// Every insertion and removal keeps the spans in step with the text; a change that
// bypasses insertText and removeText drops the formatting at the next read (the spans
// are rebuilt as one default run). Line formats and tables stay on their line numbers.
// Undo and redo bring back the formatting that belonged to each text. GUI thread only.
#pragma once
#include "core/gui/JxPlainTextEdit.h"
#include "core/gui/JxRichText.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace jx {

class JxTextEdit : public JxPlainTextEdit {
    JX_OBJECT(JxTextEdit, JxPlainTextEdit)

public:
    // Empty spans, line formats and tables; every property is the plain edit's.
    explicit JxTextEdit(JxWidget* parent = nullptr);
    ~JxTextEdit() override;

    // --- Rich content -----------------------------------------------------------------------
    // Replaces the content by the import of html; any bytes succeed. A different plain
    // text resets the cursor, selection and undo like setPlainText and fires
    // "textChanged"; an equal one only takes the new formatting (no signal, no repaint).
    // No undo step.
    void setHtml(std::string_view html);
    const std::vector<JxRichSpan>& spans() const noexcept { return spans_; }
    const std::vector<JxRichLineFormat>& lineFormats() const noexcept { return lineFormats_; }
    const std::vector<JxRichTable>& tables() const noexcept { return tables_; }
    // The format of the character at position; past the end the last span's; the
    // default without spans.
    JxRichSpanFormat formatAt(std::uint64_t position) const;
    // What text inserted at position takes: the character before it, at 0 the first one.
    JxRichSpanFormat insertionFormatAt(std::uint64_t position) const;

    // --- Whole-text operations: the plain edit's, then the formatting ----------------------
    // The undo state also puts back the spans, line formats and tables.
    JxPlainTextEditState captureState() override;
    // One default run for the new text, no line formats (also for an equal text).
    void setPlainText(const JxString& text) override;
    // One default run for the whole text, no line formats.
    void appendPlainText(const JxString& text) override;
    // No spans and no line formats afterwards, also when the text was empty.
    void clear() override;

    // --- Raw store access, the spans kept in step --------------------------------------------
    // At the character start of min(position, length); the text takes
    // insertionFormatAt's format, all of it in one run.
    void insertText(std::uint64_t position, const JxString& text) override;
    void removeText(std::uint64_t position, std::uint64_t count) override;

protected:
    // Rebuilds the spans as one default run when they no longer spell the text.
    void syncSpans_();
    void resetSpans_();
    // No empty spans, no equal neighbours.
    void normalizeSpans_();
    // The bytes join the span that holds position (the left one at a boundary) when its
    // format is format, else a new run there, splitting a span when needed.
    void insertSpanText_(std::uint64_t position, std::string_view text, const JxRichSpanFormat& format);
    // count bytes from position, clipped to the spans.
    void removeSpanText_(std::uint64_t position, std::uint64_t count);

    std::vector<JxRichSpan> spans_;
    std::vector<JxRichLineFormat> lineFormats_;
    std::vector<JxRichTable> tables_;
};

} // namespace jx
