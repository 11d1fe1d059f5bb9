// The rich text edit's model: the runs kept in step with the store, the whole-text
// operations, the HTML content and the undo states that carry the formatting.
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/text/JxRichTextImport.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace jx {

namespace {

// Consistent with JxRichSpanFormat's ==: a colour behind a cleared flag plays no part.
std::size_t hashOf(const JxRichSpanFormat& f) noexcept
{
    // Formats that compare equal must hash alike, because formatId_ looks no further than the
    // entries under one hash. A collision merely costs it another comparison.
    std::size_t h = std::hash<std::string_view>{}(f.fontFamily);
    // Folds each value into the running hash, so order counts: a family "A" with href "B" is mixed
    // differently from the two swapped.
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string_view>{}(f.href));
    mix(static_cast<std::size_t>(f.bold) | static_cast<std::size_t>(f.italic) << 1 |
        static_cast<std::size_t>(f.underline) << 2 | static_cast<std::size_t>(f.strikeOut) << 3 |
        static_cast<std::size_t>(f.hasForeground) << 4 | static_cast<std::size_t>(f.hasBackground) << 5);
    mix(static_cast<std::size_t>(static_cast<std::uint32_t>(f.pointSize)));
    const auto colour = [](const JxColor& c) {
        return static_cast<std::size_t>(static_cast<std::uint32_t>(c.r) * 65599u ^ static_cast<std::uint32_t>(c.g) << 12 ^
                                        static_cast<std::uint32_t>(c.b) << 24);
    };
    // The flags are already mixed in, so a colour left behind a cleared flag is skipped here
    // without making set and unset colours look alike.
    if (f.hasForeground)
        mix(colour(f.foreground));
    if (f.hasBackground)
        mix(colour(f.background));
    return h;
}

} // namespace

JxTextEdit::JxTextEdit(JxWidget* parent) : JxPlainTextEdit(parent) {}

// The members go in reverse order (the formats, tables, line formats, runs), then the
// plain edit.
JxTextEdit::~JxTextEdit() = default;

// The text, runs and line-format runs of an import as it goes: no record per element
// is made, so a document of many small elements costs what its runs do.
class JxTextEditHtmlSink final : public JxRichTextSink {
public:
    // Keeps a reference to the edit, which must outlive the sink: span() registers formats
    // directly in the edit's list while the import is still running.
    JxTextEditHtmlSink(JxTextEdit& edit, std::size_t room) : edit_(edit), room_(room) {}

    // Appends the text and either lengthens the last run or starts one. "ab" bold, "cd" bold, "e"
    // plain gives ends {4, 5} with two format ids.
    void span(JxString text, const JxRichSpanFormat& format) override
    {
        // An empty span would repeat the previous end and so create a run of no bytes.
        if (text.empty())
            return;
        // A document of one span hands its buffer over; more spans get room for the
        // markup's size once, which no text of it outgrows but by images' stand-ins.
        if (plain.empty()) {
            plain = std::move(text);
        } else {
            if (plain.capacity() < room_)
                plain.reserve(room_);
            plain += text;
        }
        // Remembers the last format and its id, so a row of spans in one format is hashed and
        // looked up once.
        if (!hasLast_ || !(format == lastFormat_)) {
            lastId_ = edit_.formatId_(format);
            lastFormat_ = format;
            hasLast_ = true;
        }
        // Comparing ids is enough: formatId_ gives equal formats the same id.
        if (!formats.empty() && formats.back() == lastId_) {
            ends.back() = plain.size();
        } else {
            ends.push_back(plain.size());
            formats.push_back(lastId_);
        }
    }
    // Called once per line, but stores a run just where the format changes. Formats A, A, B leave
    // {0, A} and {2, B} with lineCount 3.
    void lineFormat(const JxRichLineFormat& format) override
    {
        if (lines.empty() || !(lines.back().format == format))
            lines.push_back({lineCount, format});
        // The count stops at INT32_MAX, since going past it would overflow a signed integer.
        if (lineCount < INT32_MAX)
            ++lineCount;
    }
    void table(JxRichTable table) override { tables.push_back(std::move(table)); }

    JxString plain;
    // Byte offsets into plain where each run ends, exclusive and rising; formats holds the
    // matching id at the same index.
    std::vector<std::uint64_t> ends;
    std::vector<std::uint32_t> formats;
    std::vector<JxTextEdit::LineFormatRun> lines;
    std::int32_t lineCount = 0;
    std::vector<JxRichTable> tables;

private:
    JxTextEdit& edit_;
    std::size_t room_ = 0;
    JxRichSpanFormat lastFormat_;
    std::uint32_t lastId_ = 0;
    bool hasLast_ = false;
};

// Collects the whole import in a sink first, then swaps runs, line formats and tables in together.
// The text store, cursor and undo history are replaced just when the text itself differs.
void JxTextEdit::setHtml(std::string_view html)
{
    JxTextEditHtmlSink sink(*this, html.size());
    richtext::importHtmlSubset(html, sink);
    sink.ends.shrink_to_fit();
    sink.formats.shrink_to_fit();
    runEnds_ = std::move(sink.ends);
    runFormats_ = std::move(sink.formats);
    lineRuns_ = std::move(sink.lines);
    lineFormatCount_ = sink.lineCount;
    tables_ = std::move(sink.tables);
    if (!textStore_.equals(sink.plain)) {
        // Room for the markup was kept; text much shorter than it gives the rest back.
        if (sink.plain.capacity() > sink.plain.size() + sink.plain.size() / 8)
            sink.plain.shrink_to_fit();
        textStore_.setText(std::move(sink.plain));
        // The new text may be shorter than the old, so the cursor is pulled back to its end and
        // the selection collapses onto it.
        cursorPosition_ = std::min(cursorPosition_, textStore_.length());
        selectionAnchor_ = selectionEnd_ = cursorPosition_;
        // Has to come before compactFormats_, which does nothing while undo or redo states exist.
        resetUndo_();
        compactFormats_();
        // Marked before textChanged(), so that code reacting to it and reaching syncSpans_ finds
        // the imported runs accepted instead of having them flattened to one default run.
        noteSpansInStep_();
        rebuildWrapLines_();
        ensureCursorVisible();
        textChanged();
        update();
    }
    // Needed when the text was equal: the runs are new although the store did not change, and the
    // previous ones may have been out of step.
    noteSpansInStep_();
}

// Rebuilds runs and line formats from lists without touching the text store. The span texts are
// used for their lengths alone, so the caller must supply spans that describe the text in the
// store.
void JxTextEdit::setRichContent_(const std::vector<JxRichSpan>& spans, const std::vector<JxRichLineFormat>& lines)
{
    runEnds_.clear();
    runFormats_.clear();
    std::uint64_t end = 0;
    for (const JxRichSpan& span : spans) {
        if (span.text.empty())
            continue;
        end += span.text.size();
        const std::uint32_t id = formatId_(span.format);
        // Neighbouring spans of one format share a run: lengths 2 and 3 in the same format give a
        // single end of 5.
        if (!runFormats_.empty() && runFormats_.back() == id) {
            runEnds_.back() = end;
        } else {
            runEnds_.push_back(end);
            runFormats_.push_back(id);
        }
    }
    runEnds_.shrink_to_fit();
    runFormats_.shrink_to_fit();
    lineRuns_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lineRuns_.empty() || !(lineRuns_.back().format == lines[i]))
            lineRuns_.push_back({static_cast<std::int32_t>(std::min<std::size_t>(i, INT32_MAX)), lines[i]});
    lineRuns_.shrink_to_fit();
    lineFormatCount_ = static_cast<std::int32_t>(std::min<std::size_t>(lines.size(), INT32_MAX));
    compactFormats_();
    // Runs of a different total length stay unmarked, which leaves it to syncSpans_ to judge them
    // before the next edit.
    if (runsLength_() == textStore_.length())
        noteSpansInStep_();
}

std::vector<JxRichSpan> JxTextEdit::spans() const
{
    std::vector<JxRichSpan> out;
    const std::uint64_t size = textStore_.length();
    out.reserve(runEnds_.size());
    // Being const, this cannot bring the runs into step first, so it stops at runs that start at
    // or beyond the end of the text.
    for (std::size_t i = 0; i < runEnds_.size() && runStart_(i) < size; ++i)
        out.push_back({textStore_.text(runStart_(i), runEnds_[i] - runStart_(i)), formats_[runFormats_[i]]});
    return out;
}

std::vector<JxRichLineFormat> JxTextEdit::lineFormats() const
{
    std::vector<JxRichLineFormat> out;
    out.reserve(static_cast<std::size_t>(lineFormatCount_));
    for (std::size_t i = 0; i < lineRuns_.size(); ++i) {
        // A run lasts until the next one's first line, the final run until the line count. Runs
        // {0, A}, {2, B} with a count of 5 expand to A, A, B, B, B.
        const std::int32_t next = i + 1 < lineRuns_.size() ? lineRuns_[i + 1].firstLine : lineFormatCount_;
        out.insert(out.end(), static_cast<std::size_t>(next - lineRuns_[i].firstLine), lineRuns_[i].format);
    }
    return out;
}

// Returns the id of an equal format or appends a new one. Ids are indices into formats_, so they
// hold until compactFormats_ renumbers the list.
std::uint32_t JxTextEdit::formatId_(const JxRichSpanFormat& format)
{
    const std::size_t hash = hashOf(format);
    const auto [from, to] = formatIds_.equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (formats_[it->second] == format)
            return it->second;
    const auto id = static_cast<std::uint32_t>(formats_.size());
    formats_.push_back(format);
    formatIds_.emplace(hash, id);
    // Covers every format in the list, including those no run uses any more; compactFormats_
    // computes it afresh.
    largestPointSize_ = std::max(largestPointSize_, format.pointSize);
    return id;
}

// Drops formats without a run and renumbers the rest by first use: run ids 5, 2, 5 become 0, 1, 0.
void JxTextEdit::compactFormats_()
{
    // The restore hooks made by captureState hold copies of the run ids, which a renumbering would
    // point at the wrong formats.
    if (undoCount() != 0 || redoCount() != 0)
        return;
    std::vector<std::uint32_t> kept(formats_.size(), UINT32_MAX);
    std::vector<JxRichSpanFormat> formats;
    for (std::uint32_t& id : runFormats_) {
        if (kept[id] == UINT32_MAX) {
            kept[id] = static_cast<std::uint32_t>(formats.size());
            // Moving is fine because kept[id] is now set, so this entry is not read again.
            formats.push_back(std::move(formats_[id]));
        }
        id = kept[id];
    }
    formats_.clear();
    formatIds_.clear();
    largestPointSize_ = 0;
    // Registering again rebuilds the hash index and largest point size. The formats are distinct,
    // so each gets the index already written into the runs.
    for (const JxRichSpanFormat& format : formats)
        (void)formatId_(format);
}

// Finds the first run whose end lies beyond position. With ends {3, 7}, position 2 gives run 0, 3
// gives run 1, and 7 gives 2, one past the last run.
std::size_t JxTextEdit::runAt_(std::uint64_t position) const noexcept
{
    ++runsVisited_;
    return static_cast<std::size_t>(std::upper_bound(runEnds_.begin(), runEnds_.end(), position) - runEnds_.begin());
}

JxRichSpanFormat JxTextEdit::formatAt(std::uint64_t position) const
{
    if (runEnds_.empty())
        return {};
    // A position at or past the end takes the last run's format; the check above keeps size() - 1
    // from wrapping.
    return formats_[runFormats_[std::min(runAt_(position), runEnds_.size() - 1)]];
}

// New text takes the format of the byte before it. With ends {3, 7}, inserting at 3 looks at byte
// 2 and continues run 0; at position 0 the first run decides.
JxRichSpanFormat JxTextEdit::insertionFormatAt(std::uint64_t position) const
{
    if (textStore_.isEmpty() || runEnds_.empty())
        return {};
    if (position == 0)
        return formatAt(0);
    return formatAt(std::min(position, textStore_.length()) - 1);
}

JxPlainTextEditState JxTextEdit::captureState()
{
    // Brings the runs into step before they are copied, so the state pairs the text with runs that
    // cover it.
    syncSpans_();
    JxPlainTextEditState state = JxPlainTextEdit::captureState();
    // The format list only grows while states are kept, so the runs' indices stay valid.
    state.restoreHook = [this, ends = runEnds_, formats = runFormats_, lines = lineRuns_, count = lineFormatCount_,
                         tables = tables_] {
        runEnds_ = ends;
        runFormats_ = formats;
        lineRuns_ = lines;
        lineFormatCount_ = count;
        tables_ = tables;
        // Runs that do not add up to the store's length are not marked as matching.
        if (runsLength_() == textStore_.length())
            noteSpansInStep_();
    };
    return state;
}

void JxTextEdit::setPlainText(const JxString& text)
{
    JxPlainTextEdit::setPlainText(text);
    // Runs after the base class has set the text, because the single default run takes its length
    // from the store.
    resetSpans_();
    lineRuns_.clear();
    lineFormatCount_ = 0;
}

void JxTextEdit::appendPlainText(const JxString& text)
{
    JxPlainTextEdit::appendPlainText(text);
    // The default run covers the whole text, so appending also drops the formatting of what was
    // there before.
    resetSpans_();
    lineRuns_.clear();
    lineFormatCount_ = 0;
}

void JxTextEdit::clear()
{
    JxPlainTextEdit::clear();
    runEnds_.clear();
    runFormats_.clear();
    // With no runs left, this empties the format list unless undo or redo states still need it.
    compactFormats_();
    lineRuns_.clear();
    lineFormatCount_ = 0;
}

void JxTextEdit::insertText(std::uint64_t position, const JxString& text)
{
    // The run edit below works on offsets, so the runs must match the store before either changes.
    syncSpans_();
    if (text.empty())
        return;
    // A direct caller's position may point inside a character: never split it.
    const std::uint64_t at = characterStart(position);
    // Read before the store changes, as the lookup uses both the text length and the runs, which
    // disagree between the next two calls.
    const JxRichSpanFormat format = insertionFormatAt(at);
    storeInsert_(at, text);
    insertSpanText_(at, text, format);
    noteSpansInStep_();
}

void JxTextEdit::removeText(std::uint64_t position, std::uint64_t count)
{
    syncSpans_();
    const std::uint64_t size = textStore_.length();
    if (count == 0 || size == 0 || position >= size)
        return;
    // Cannot underflow after the check above. In a text of 10 bytes, removing 5 from position 8
    // removes 2.
    const std::uint64_t n = std::min(count, size - position);
    storeRemove_(position, n);
    removeSpanText_(position, n);
    noteSpansInStep_();
}

void JxTextEdit::noteSpansInStep_() noexcept { inStepChanges_ = textStore_.changeCount(); }

bool JxTextEdit::spansSeenInStep_() const noexcept { return inStepChanges_ == textStore_.changeCount(); }

// Called before edits and captures. If the store changed without the runs being updated, their
// formatting can no longer be placed, and the whole text falls back to one default run.
void JxTextEdit::syncSpans_()
{
    if (textStore_.isEmpty()) {
        runEnds_.clear();
        runFormats_.clear();
        return;
    }
    // Both tests are needed: an edit may leave the length as it was, and runs may be marked in
    // step while covering another length.
    if (spansSeenInStep_() && runsLength_() == textStore_.length())
        return;
    resetSpans_();
}

void JxTextEdit::resetSpans_()
{
    runEnds_.clear();
    runFormats_.clear();
    if (!textStore_.isEmpty()) {
        runEnds_.push_back(textStore_.length());
        runFormats_.push_back(formatId_({}));
    }
    // Comes after the new run is in place, so that the default format counts as used and is kept.
    compactFormats_();
    noteSpansInStep_();
}

// Moves run `from` and all later ones; as a run starts where the previous one ends, run `from`
// itself grows or shrinks while the later ones slide.
void JxTextEdit::shiftRunEnds_(std::size_t from, std::int64_t delta) noexcept
{
    for (std::size_t i = from; i < runEnds_.size(); ++i)
        runEnds_[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(runEnds_[i]) + delta);
}

// The end is an absolute offset. Callers shift the later runs first, so the ends are rising again
// once the new one is in.
void JxTextEdit::insertRun_(std::size_t at, std::uint64_t end, std::uint32_t format)
{
    runEnds_.insert(runEnds_.begin() + static_cast<std::ptrdiff_t>(at), end);
    runFormats_.insert(runFormats_.begin() + static_cast<std::ptrdiff_t>(at), format);
}

// Erases [from, to) without adjusting other ends, so the bytes of the erased runs pass to the run
// that follows them.
void JxTextEdit::eraseRuns_(std::size_t from, std::size_t to)
{
    if (from >= to)
        return;
    runEnds_.erase(runEnds_.begin() + static_cast<std::ptrdiff_t>(from), runEnds_.begin() + static_cast<std::ptrdiff_t>(to));
    runFormats_.erase(runFormats_.begin() + static_cast<std::ptrdiff_t>(from),
                      runFormats_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Restores the rule that no run is empty and no neighbours share a format, looking one run beyond
// the given range on both sides.
void JxTextEdit::normalizeRuns_(std::size_t from, std::size_t to)
{
    std::size_t i = from > 0 ? from - 1 : 0;
    std::size_t stop = std::min(to + 1, runEnds_.size());
    while (i < stop) {
        ++runsVisited_;
        // An empty run, or one whose left neighbour has its format, hands its end over:
        // the neighbour's end is the one that goes.
        if (runEnds_[i] == runStart_(i)) {
            // The index stays put so the run that slides in is checked too. Ends {3, 3, 6} with
            // formats A, B, A lose the empty B, then the two A runs merge into {6}.
            eraseRuns_(i, i + 1);
            --stop;
            continue;
        }
        if (i > 0 && runFormats_[i - 1] == runFormats_[i]) {
            eraseRuns_(i - 1, i);
            --stop;
            continue;
        }
        ++i;
    }
}

// Placing the whole text at once ends where placing it byte by byte would: after the
// first byte, every later one lands in the run that holds its predecessor.
void JxTextEdit::insertSpanText_(std::uint64_t position, std::string_view text, const JxRichSpanFormat& format)
{
    if (text.empty())
        return;
    const std::uint64_t n = text.size();
    const std::uint32_t id = formatId_(format);
    const auto delta = static_cast<std::int64_t>(n);
    if (runEnds_.empty()) {
        insertRun_(0, n, id);
        return;
    }
    // The first run ending at or after position: at a boundary the left one.
    const auto i = static_cast<std::size_t>(std::lower_bound(runEnds_.begin(), runEnds_.end(), position) -
                                            runEnds_.begin());
    // Reached when position lies beyond the last run; the text is then added directly after that
    // run, leaving no gap.
    if (i == runEnds_.size()) {
        if (runFormats_.back() == id)
            runEnds_.back() += n;
        else
            insertRun_(runEnds_.size(), runsLength_() + n, id);
        return;
    }
    const std::uint64_t start = runStart_(i);
    const std::uint64_t end = runEnds_[i];
    if (runFormats_[i] == id) {
        // Growing run i also moves everything behind it by the same amount.
        shiftRunEnds_(i, delta);
    } else if (position == start) {
        // Occurs at position 0 alone, since at any later boundary the search picks the run on the
        // left.
        shiftRunEnds_(i, delta);
        insertRun_(i, position + n, id);
    } else if (position < end) {
        // Split in three: [start, position), the new text, the rest of the run.
        const std::uint32_t old = runFormats_[i];
        // Inserting 3 bytes at 4 into a run ending at 10 gives {13}, then {7, 13}, then {4, 7,
        // 13}. The old id was copied first because the insertions move the entries.
        shiftRunEnds_(i, delta);
        insertRun_(i, position + n, id);
        insertRun_(i, position, old);
    } else {
        // The position is run i's end, so that run keeps its length. Inserting 2 bytes at 3 into
        // {3, 7} gives {3, 9}, then {3, 5, 9}.
        shiftRunEnds_(i + 1, delta);
        insertRun_(i + 1, position + n, id);
    }
    // Only the runs next to the insertion can have become empty or equal neighbours: the
    // whole list is not walked per typed key.
    normalizeRuns_(i, i + 3);
}

// Cuts the range out of the runs. For ends {3, 7, 10}, removing 6 bytes from 2 shifts to {3, 7,
// 4}, trims to {2, 7, 4} and erases the middle, leaving {2, 4}.
void JxTextEdit::removeSpanText_(std::uint64_t position, std::uint64_t count)
{
    const std::uint64_t total = runsLength_();
    if (runEnds_.empty() || position >= total || count == 0)
        return;
    // Clamping the count before adding keeps a huge one from overflowing the sum.
    const std::uint64_t stop = position + std::min(count, total - position);
    const std::uint64_t removed = stop - position;
    const std::size_t first = runAt_(position);
    // The run holding the last removed byte.
    const std::size_t last = runAt_(stop - 1);
    const bool keepLeft = runStart_(first) < position;
    // Both flags must be taken before the shift, which changes the ends they compare.
    const bool keepRight = runEnds_[last] > stop;
    shiftRunEnds_(last, -static_cast<std::int64_t>(removed));
    if (first == last) {
        // A run removed completely is now empty; normalizing drops it and joins its neighbours if
        // their formats match.
        normalizeRuns_(first, first + 1);
        return;
    }
    if (keepLeft)
        runEnds_[first] = position;
    const std::size_t from = keepLeft ? first + 1 : first;
    // The last run goes too when the removal reaches its end, as nothing of it remains.
    const std::size_t to = keepRight ? last : last + 1;
    eraseRuns_(from, to);
    // Just one new seam exists, between the runs before and at `from`, so checking around it is
    // enough.
    normalizeRuns_(from, from + 1);
}

} // namespace jx
