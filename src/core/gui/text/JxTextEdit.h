// JxTextEdit.h: the rich text edit: the plain edit's text with spans of one character
// format, one paragraph format per line and tables laid over it, filled from a small
// HTML subset and edited like the plain edit.
//   auto* about = new JxTextEdit(parent);
//   about->setHtml("<b>JxStack</b><br><span style=\"color:#336699\">1.0</span>");
//   about->setReadOnly(true);
// Every insertion and removal keeps the spans in step with the text; a change that
// bypasses insertText and removeText drops the formatting at the next read (the spans
// are rebuilt as one default run). Line formats and tables stay on their line numbers.
// Undo and redo bring back the formatting that belonged to each text. Each line is one
// unwrapped row whose height follows its heading, span sizes, rule or table. Markup
// numbers (sizes, borders, paddings, levels) are laid out in 64 bits and clamped, so
// any value paints. GUI thread only.
// The class lives in three files:
//   JxTextEdit.cpp        the runs kept in step with the store, the whole-text
//                         operations, the HTML content, the undo states' formatting
//   JxTextEditLayout.cpp  row heights, run widths, hit tests, clicks, wheel scrolling
//   JxTextEditPaint.cpp   painting the rows: runs, rules, tables, bullets and numbers
#pragma once
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/text/JxRichText.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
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
    // The runs as spans with their texts: a copy, made at each call.
    std::vector<JxRichSpan> spans() const;
    // One per line the import gave a format (every line it made), a copy made at each
    // call: they are kept as runs of equal formats.
    std::vector<JxRichLineFormat> lineFormats() const;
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

    // --- Layout -------------------------------------------------------------------------------
    // A rule 12; a table r x (pt + 2 x padding + 4) + (r + 1) x border + 8; else
    // max(size + 10, 18) for the largest of the heading or widget size and the line's
    // span sizes.
    int lineHeightAt(int line) const;
    // The rows [max(fromLine, 0), min(line, count)) summed.
    int offsetOfLine(int line, int fromLine) const;
    // The row holding offset when rows are stacked from fromLine; the last line past them.
    int lineAtOffset(int offset, int fromLine) const;
    // The first table on the line; null for a line outside the text.
    const JxRichTable* tableAt(int line) const;
    // The widget font with the format's weight, italic, underline, size and family added.
    JxFont fontForFormat(const JxRichSpanFormat& format) const;
    // Width of the text range drawn run by run; fallbackWidth is the per-byte estimate
    // used without a window. Never throws on malformed bytes.
    int textWidth(std::uint64_t start, std::uint64_t length, int fallbackWidth) const;
    // How many bytes of the range lie left of x.
    std::uint64_t positionAtX(std::uint64_t start, std::uint64_t length, int x, int fallbackWidth) const;

    // The row under y by the rows' own heights; a point in the indentation is the line start.
    void moveCursorToPoint(int x, int y) override;

protected:
    // Rows of individual heights with bullets, numbers, indentation, alignment, rules and
    // tables; the selection band and the caret stay where a left-aligned row has them.
    void paintEvent(PaintEvent* event) override;
    // Scrolls by whole rows, the bottom rows that fit making the last page.
    void wheelEvent(WheelEvent* event) override;

    // Rebuilds the spans as one default run when the store changed other than through
    // this edit's own operations.
    void syncSpans_();
    void resetSpans_();
    // The runs and line formats of spans and lines over the text as the store has it.
    void setRichContent_(const std::vector<JxRichSpan>& spans, const std::vector<JxRichLineFormat>& lines);
    // text.size() bytes at position join the run that holds position (the left one at a
    // boundary) when its format is format, else a new run there, splitting a run when
    // needed. Only the length of text counts: the bytes are the store's.
    void insertSpanText_(std::uint64_t position, std::string_view text, const JxRichSpanFormat& format);
    // count bytes from position, clipped to the runs.
    void removeSpanText_(std::uint64_t position, std::uint64_t count);
    // The runs follow the store as it is now.
    void noteSpansInStep_() noexcept;
    // One row's runs from textRect's left, each in its font, colour, background and
    // strike-out, stopping past the right edge.
    void paintSpans_(JxPainter* painter, const JxRect& textRect, int rowTop, int rowHeight, std::uint64_t start,
                     std::uint64_t length, const JxColor& color);

    // Run i covers [runEnds_[i - 1], runEnds_[i]) of the text (from 0 for the first) in
    // formats_[runFormats_[i]]: no run is empty and neighbours differ. A large document
    // holds 12 bytes a run and each distinct format once, and a lookup is a binary search.
    std::vector<std::uint64_t> runEnds_;
    std::vector<std::uint32_t> runFormats_;
    // Line formats as runs: lineRuns_[i] holds from its first line to the next one's,
    // lineFormatCount_ lines in all.
    struct LineFormatRun {
        std::int32_t firstLine = 0;
        JxRichLineFormat format;
    };
    std::vector<LineFormatRun> lineRuns_;
    std::int32_t lineFormatCount_ = 0;
    std::vector<JxRichTable> tables_;
    // Runs looked at one by one by walks (rows, widths, normalising), for the tests that
    // bound the work of an edit or a paint; a binary search counts as one.
    mutable std::uint64_t runsVisited_ = 0;
    // Bytes of text measured or laid out for rows, widths and hit tests, for the same tests.
    mutable std::uint64_t bytesMeasured_ = 0;

private:
    int lineCount_() const;
    std::uint64_t lineLength_(int line) const;
    JxRichLineFormat lineFormat_(int line) const;
    // The bottom rows that fit in height, at least 1.
    int rowsFittingAtBottom_(int height) const;
    void paintTable_(JxPainter& painter, const JxRichTable& table, const JxRect& area, int top,
                     const JxColor& textColor);
    bool spansSeenInStep_() const noexcept;
    std::uint64_t runStart_(std::size_t run) const noexcept { return run == 0 ? 0 : runEnds_[run - 1]; }
    std::uint64_t runsLength_() const noexcept { return runEnds_.empty() ? 0 : runEnds_.back(); }
    // The run holding the byte at position; runEnds_.size() past the runs.
    std::size_t runAt_(std::uint64_t position) const noexcept;
    // Adds delta to the ends of runs [from, size).
    void shiftRunEnds_(std::size_t from, std::int64_t delta) noexcept;
    void insertRun_(std::size_t at, std::uint64_t end, std::uint32_t format);
    void eraseRuns_(std::size_t from, std::size_t to);
    // Drops empty runs and joins equal neighbours among runs [from - 1, to + 1).
    void normalizeRuns_(std::size_t from, std::size_t to);
    // The format's index in formats_, added when new.
    std::uint32_t formatId_(const JxRichSpanFormat& format);
    // Keeps only the formats the runs name, once no undo state can name others: while
    // states are kept the list only grows, so their indices stay valid.
    void compactFormats_();
    // Calls visit(start, length, format) for the part of each run inside [start, stop),
    // in order, until visit returns false.
    template <class Visit>
    void forEachRun_(std::uint64_t start, std::uint64_t stop, Visit visit) const;
    // The text of [start, start + length), at most kMostShownFetch bytes of a longer one.
    JxString shownPiece_(std::uint64_t start, std::uint64_t length) const;
    // textWidth up to limit pixels: a range reaching past it gives a value above limit,
    // its runs laid out only as far as a row of that width shows them. For what a row
    // shows of a long line: the caret, the selection band, the alignment.
    long long textWidthWithin_(std::uint64_t start, std::uint64_t length, long long limit, int fallbackWidth) const;

    std::vector<JxRichSpanFormat> formats_;
    // formats_ indices by a hash of the format, for formatId_.
    std::unordered_multimap<std::size_t, std::uint32_t> formatIds_;
    // The largest point size among formats_, so a row's height looks at its runs only
    // when one of them may be larger than the row's own size.
    std::int32_t largestPointSize_ = 0;
    std::uint64_t inStepChanges_ = UINT64_MAX;

    // Takes an import's spans, line formats and tables straight into the runs.
    friend class JxTextEditHtmlSink;
};

template <class Visit>
void JxTextEdit::forEachRun_(std::uint64_t start, std::uint64_t stop, Visit visit) const
{
    for (std::size_t i = runAt_(start); i < runEnds_.size(); ++i) {
        ++runsVisited_;
        const std::uint64_t from = std::max(runStart_(i), start);
        const std::uint64_t to = std::min(runEnds_[i], stop);
        if (from >= stop)
            return;
        if (to > from && !visit(from, to - from, runFormats_[i]))
            return;
    }
}

} // namespace jx
