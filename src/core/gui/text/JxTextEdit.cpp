// The rich text edit's model: the spans kept in step with the store, the whole-text
// operations, the HTML content and the undo states that carry the formatting.
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/text/JxRichTextImport.h"

#include <algorithm>
#include <utility>

namespace jx {

JxTextEdit::JxTextEdit(JxWidget* parent) : JxPlainTextEdit(parent) {}

// The members go in reverse order (tables, line formats, spans), then the plain edit.
JxTextEdit::~JxTextEdit() = default;

void JxTextEdit::setHtml(std::string_view html)
{
    JxRichText rich = richtext::importHtmlSubset(html);
    spans_ = std::move(rich.spans);
    lineFormats_ = std::move(rich.lineFormats);
    tables_ = std::move(rich.tables);
    normalizeSpans_();
    // The import's record per element is merged into few runs: its room goes too.
    spans_.shrink_to_fit();

    JxString plain;
    for (const JxRichSpan& span : spans_)
        plain += span.text;
    if (!textStore_.equals(plain)) {
        textStore_.setText(plain);
        cursorPosition_ = std::min(cursorPosition_, textStore_.length());
        selectionAnchor_ = selectionEnd_ = cursorPosition_;
        resetUndo_();
        rebuildWrapLines_();
        ensureCursorVisible();
        textChanged();
        update();
    }
    syncSpans_();
}

JxRichSpanFormat JxTextEdit::formatAt(std::uint64_t position) const
{
    if (spans_.empty())
        return {};
    std::uint64_t start = 0;
    for (const JxRichSpan& span : spans_) {
        start += span.text.size();
        if (position < start)
            return span.format;
    }
    return spans_.back().format;
}

JxRichSpanFormat JxTextEdit::insertionFormatAt(std::uint64_t position) const
{
    if (textStore_.isEmpty() || spans_.empty())
        return {};
    if (position == 0)
        return formatAt(0);
    return formatAt(std::min(position, textStore_.length()) - 1);
}

JxPlainTextEditState JxTextEdit::captureState()
{
    syncSpans_();
    JxPlainTextEditState state = JxPlainTextEdit::captureState();
    state.restoreHook = [this, spans = spans_, lines = lineFormats_, tables = tables_] {
        spans_ = spans;
        lineFormats_ = lines;
        tables_ = tables;
    };
    return state;
}

void JxTextEdit::setPlainText(const JxString& text)
{
    JxPlainTextEdit::setPlainText(text);
    resetSpans_();
    lineFormats_.clear();
}

void JxTextEdit::appendPlainText(const JxString& text)
{
    JxPlainTextEdit::appendPlainText(text);
    resetSpans_();
    lineFormats_.clear();
}

void JxTextEdit::clear()
{
    JxPlainTextEdit::clear();
    spans_.clear();
    lineFormats_.clear();
}

void JxTextEdit::insertText(std::uint64_t position, const JxString& text)
{
    syncSpans_();
    if (text.empty())
        return;
    // A direct caller's position may point inside a character: never split it.
    const std::uint64_t at = characterStart(position);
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
    const std::uint64_t n = std::min(count, size - position);
    storeRemove_(position, n);
    removeSpanText_(position, n);
    noteSpansInStep_();
}

void JxTextEdit::noteSpansInStep_() noexcept
{
    inStepChanges_ = textStore_.changeCount();
    inStepSpans_ = spans_.size();
}

bool JxTextEdit::spansSeenInStep_() const noexcept
{
    return inStepChanges_ == textStore_.changeCount() && inStepSpans_ == spans_.size();
}

void JxTextEdit::syncSpans_()
{
    if (textStore_.isEmpty()) {
        spans_.clear();
        return;
    }
    // Every paint and edit asks: comparing a large text each time is what typing into it
    // would cost.
    if (spansSeenInStep_())
        return;
    std::uint64_t total = 0;
    for (const JxRichSpan& span : spans_)
        total += span.text.size();
    if (!spans_.empty() && total == textStore_.length()) {
        const JxString whole = textStore_.toString();
        std::uint64_t start = 0;
        bool match = true;
        for (const JxRichSpan& span : spans_) {
            if (whole.compare(start, span.text.size(), span.text) != 0) {
                match = false;
                break;
            }
            start += span.text.size();
        }
        if (match) {
            noteSpansInStep_();
            return;
        }
    }
    resetSpans_();
    noteSpansInStep_();
}

void JxTextEdit::resetSpans_()
{
    spans_.clear();
    if (!textStore_.isEmpty())
        spans_.push_back({textStore_.toString(), {}});
}

void JxTextEdit::normalizeSpans_()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        if (spans_[i].text.empty())
            continue;
        if (kept > 0 && spans_[kept - 1].format == spans_[i].format) {
            spans_[kept - 1].text += spans_[i].text;
            continue;
        }
        if (kept != i)
            spans_[kept] = std::move(spans_[i]);
        ++kept;
    }
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(kept), spans_.end());
}

void JxTextEdit::normalizeSpansNear_(std::size_t index)
{
    // The runs from one before index to three after it (a split makes three).
    std::size_t from = index > 0 ? index - 1 : 0;
    std::size_t to = std::min(spans_.size(), index + 4);
    for (std::size_t i = from; i < to;) {
        if (spans_[i].text.empty()) {
            spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(i));
            --to;
            continue;
        }
        if (i > from && spans_[i - 1].format == spans_[i].format) {
            spans_[i - 1].text += spans_[i].text;
            spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(i));
            --to;
            continue;
        }
        ++i;
    }
    // A run before the window that now equals the window's first.
    if (from > 0 && from < spans_.size() && spans_[from - 1].format == spans_[from].format) {
        spans_[from - 1].text += spans_[from].text;
        spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(from));
    }
}

// Placing the whole text at once ends where placing it byte by byte would: after the
// first byte, every later one lands in the run that holds its predecessor.
void JxTextEdit::insertSpanText_(std::uint64_t position, std::string_view text, const JxRichSpanFormat& format)
{
    if (text.empty())
        return;
    if (spans_.empty()) {
        spans_.push_back({JxString(text), format});
        return;
    }
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const std::uint64_t size = spans_[i].text.size();
        const std::uint64_t end = start + size;
        if (end < position) {
            start = end;
            continue;
        }
        const auto at = spans_.begin() + static_cast<std::ptrdiff_t>(i);
        if (spans_[i].format == format) {
            spans_[i].text.insert(position - start, text);
        } else if (position == start) {
            spans_.insert(at, JxRichSpan{JxString(text), format});
        } else if (position - start < size) {
            JxRichSpan after{JxString(spans_[i].text.substr(position - start)), spans_[i].format};
            spans_[i].text.erase(position - start);
            const auto next = spans_.insert(at + 1, JxRichSpan{JxString(text), format});
            spans_.insert(next + 1, std::move(after));
        } else {
            spans_.insert(at + 1, JxRichSpan{JxString(text), format});
        }
        // Only the runs next to the insertion can have become empty or equal neighbours:
        // the whole list is not walked per typed key.
        normalizeSpansNear_(i);
        return;
    }
    if (spans_.back().format == format)
        spans_.back().text += text;
    else
        spans_.push_back({JxString(text), format});
    normalizeSpans_();
}

void JxTextEdit::removeSpanText_(std::uint64_t position, std::uint64_t count)
{
    std::uint64_t total = 0;
    for (const JxRichSpan& span : spans_)
        total += span.text.size();
    if (spans_.empty() || position >= total || count == 0)
        return;
    const std::uint64_t stop = position + std::min(count, total - position);
    std::uint64_t start = 0;
    for (JxRichSpan& span : spans_) {
        const std::uint64_t size = span.text.size();
        const std::uint64_t end = start + size;
        if (end > position && start < stop) {
            const std::uint64_t from = std::max(start, position) - start;
            const std::uint64_t to = std::min(end, stop) - start;
            span.text.erase(from, to - from);
        }
        start = end;
        if (start >= stop)
            break;
    }
    normalizeSpans_();
}

} // namespace jx
