// The plain text edit's wrap table: built whole for a new text, width or font, and mended
// after an edit from two rows above it until its rows meet the old ones again, so typing
// into a long wrapped line wraps a few rows, not the line. Turning wrapping on and resizes
// lay out the rows in view and estimate the others, which slices between events then lay
// out, so the window never waits for the whole text.
#include "core/gui/text/JxPlainTextEdit.h"

#include "core/runtime/JxTimer.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/paint/JxTextWrap.h"

#include <chrono>
#include <climits>

namespace jx {
namespace {

// Bytes of a line wrapped at once while mending, a few rows; the rows before a
// cut stretch's last one are final. A stretch of one row doubles (zero-width runs).
constexpr std::uint64_t kMendWindow = 512;
// Text wrapped whole at once (a short text). A slice between events lays out stretches
// until this much time went by (a loaded machine still repaints in time), at most so
// many bytes.
constexpr std::uint64_t kWrapAtOnceBytes = 64 << 10;
constexpr std::chrono::milliseconds kWrapSliceTime{16};
constexpr std::uint64_t kWrapSliceBytes = 1 << 20;
// The stretch a slice lays out at once, between looks at the clock.
constexpr std::uint64_t kWrapSliceStretch = 16 << 10;
// A row in view further than this into its logical line is laid out from its estimated
// start, and again from the line's start when the slices get there.
constexpr std::uint64_t kVisibleReach = 64 << 10;
// Rows laid out past the page, for the next scroll steps.
constexpr std::size_t kRowsPastPage = 4;
// Where the estimates' bytes per row come from.
constexpr char kEstimateSample[] = "the quick brown fox jumps over a lazy dog ";

std::uint64_t characterLength(const JxString& text, std::uint64_t at)
{
    std::uint64_t end = at + 1;
    while (end < text.size() && detail::isUtf8Continuation(text[end]))
        ++end;
    return end - at;
}

// The rows of a stretch of one logical line, as the wrap rule gives them from its start.
class RowWrapper {
public:
    RowWrapper(void* window, JxFont font, int width)
        : window_(window), font_(std::move(font)), width_(width), wrapper_(font_, width)
    {
    }

    // Appends the rows of `line` (not empty, no line feed), which starts at `start`.
    void wrap(const JxString& line, std::uint64_t start, std::vector<JxWrapLine>& rows)
    {
        if (window_ != nullptr) {
            lengths_.clear();
            if (wrapper_.wrap(line, lengths_)) {
                for (const std::uint64_t k : lengths_) {
                    rows.push_back({start, k});
                    start += k;
                }
                return;
            }
        }
        // Without a window (estimates) or for bytes Pango would not measure as they are.
        const std::uint64_t g = line.size();
        std::uint64_t o = 0;
        while (o < g) {
            const JxString rest = line.substr(o);
            const std::uint64_t fallbackPerByte = static_cast<std::uint64_t>(width_);
            // Grow one character at a time; the first one is kept even when too wide.
            std::uint64_t k = characterLength(rest, 0);
            while (k < rest.size()) {
                const std::uint64_t next = k + characterLength(rest, k);
                const long long fallback =
                    std::min<long long>(INT_MAX, static_cast<long long>(fallbackPerByte * rest.size()));
                const int w = detail::measureTextWidth(window_, rest, font_, static_cast<int>(next),
                                                       static_cast<int>(fallback));
                if (w > width_)
                    break;
                k = next;
            }
            if (k < rest.size()) {
                for (std::uint64_t j = k; j-- > 1;) {
                    if (rest[j] == ' ' || rest[j] == '\t') {
                        k = j + 1;
                        break;
                    }
                }
            }
            rows.push_back({start + o, k});
            o += k;
        }
    }

private:
    void* window_;
    JxFont font_;
    int width_;
    detail::TextWrapper wrapper_;
    std::vector<std::uint64_t> lengths_;
};

// The rows of the stretch of a line from `at` (a row start), at least `window` bytes of
// it: the final ones, the last row of a cut stretch left out (it may go on past the
// cut); one empty row at the line's end. A stretch giving one row only is doubled
// (zero-width runs). Returns the end of at's line.
std::uint64_t wrapStretch(RowWrapper& wrapper, const JxTextStore& store, std::uint64_t at, std::uint64_t window,
                          std::vector<JxWrapLine>& rows)
{
    const int line = store.lineOfPosition(at);
    const std::uint64_t lineEnd = store.lineStart(line) + store.lineLength(line);
    rows.clear();
    if (at == lineEnd) {
        rows.push_back({at, 0});
        return lineEnd;
    }
    for (;; window *= 2) {
        std::uint64_t take = std::min(lineEnd - at, window);
        while (take > 1 && at + take < lineEnd && detail::isUtf8Continuation(store.charAt(at + take)))
            --take;
        rows.clear();
        wrapper.wrap(store.text(at, take), at, rows);
        if (at + take == lineEnd)
            return lineEnd;
        if (rows.size() >= 2) {
            rows.pop_back();
            return lineEnd;
        }
    }
}

} // namespace

int JxPlainTextEdit::wrapWidth_()
{
    if (!lineWrap_ || width() <= 0)
        return 0;
    const int border = borderWidth_();
    const JxPadding pad = padding_();
    const long long available = static_cast<long long>(width()) - 2LL * border - pad.right - pad.left;
    return available < 2 ? 0 : detail::clampToSize(available);
}

int JxPlainTextEdit::clearWrapTable_()
{
    stopWrapSlices_();
    wrapLines_.clear();
    wrapBasis_ = {};
    return wrapWidth_();
}

void JxPlainTextEdit::rebuildWrapLines_()
{
    const int wrapWidth = clearWrapTable_();
    if (wrapWidth <= 0)
        return;
    void* window = nativeWindow().window;
    RowWrapper wrapper(window, font(), wrapWidth);
    const int lines = textStore_.lineCount();
    for (int i = 0; i < lines; ++i) {
        const std::uint64_t s = textStore_.lineStart(i);
        const std::uint64_t g = textStore_.lineLength(i);
        if (g == 0)
            wrapLines_.push_back({s, 0});
        else
            wrapper.wrap(textStore_.text(s, g), s, wrapLines_);
    }
    wrapRowsLaidOut_ += wrapLines_.size();
    if (wrapLines_.empty())
        wrapLines_.push_back({0, 0});
    wrapBasis_ = {storeChanges_, wrapWidth, font(), window, true};
}

void JxPlainTextEdit::stopWrapSlices_()
{
    wrapPending_.clear();
    if (wrapSliceTimer_ != nullptr)
        wrapSliceTimer_->stop();
}

void JxPlainTextEdit::wrapRowsChanged_() { update(); }

void JxPlainTextEdit::estimateRows_(std::uint64_t from, std::uint64_t to, std::vector<JxWrapLine>& rows) const
{
    const std::uint64_t size = textStore_.length();
    const std::uint64_t step = std::max<std::uint64_t>(1, wrapRowBytes_);
    std::uint64_t at = from;
    int line = textStore_.lineOfPosition(std::min(at, size));
    JxString bytes;
    while (at < to && at <= size) {
        while (line + 1 < textStore_.lineCount() && textStore_.lineStart(line + 1) <= at)
            ++line;
        const std::uint64_t lineEnd = textStore_.lineStart(line) + textStore_.lineLength(line);
        const std::uint64_t stop = std::min(lineEnd, to);
        if (at == lineEnd)
            rows.push_back({at, 0});
        // The stretch's bytes read at once: looking each cut up in the store is what
        // makes estimating 50 MB slow.
        if (stop - at > step)
            bytes = textStore_.text(at, stop - at);
        const std::uint64_t base = at;
        while (at < stop) {
            std::uint64_t k = std::min(stop - at, step);
            while (k > 1 && at + k < stop && detail::isUtf8Continuation(bytes[at + k - base]))
                --k;
            rows.push_back({at, k});
            at += k;
        }
        if (at == lineEnd)
            ++at;
    }
}

std::uint64_t JxPlainTextEdit::layOutRows_(std::uint64_t from, std::uint64_t limit, std::uint64_t top,
                                           std::size_t rowsWanted, std::uint64_t maxBytes, bool timed)
{
    const auto deadline = std::chrono::steady_clock::now() + kWrapSliceTime;
    const std::uint64_t size = textStore_.length();
    limit = std::min(limit, size + 1);
    RowWrapper wrapper(wrapBasis_.window, wrapBasis_.font, wrapBasis_.width);
    std::vector<JxWrapLine> fresh;
    std::vector<JxWrapLine> rows;
    std::size_t wanted = 0;
    std::uint64_t laid = 0;
    std::uint64_t at = from;
    while (at < limit && wanted < rowsWanted && laid < maxBytes &&
           (!timed || laid == 0 || std::chrono::steady_clock::now() < deadline)) {
        // About the bytes still wanted: the rows in view, or the rest of a slice.
        const std::uint64_t rowsLeft = rowsWanted - wanted;
        const std::uint64_t forRows =
            timed ? kWrapSliceStretch : rowsLeft > maxBytes ? maxBytes : (rowsLeft + 1) * 2 * wrapRowBytes_;
        const std::uint64_t lineEnd = wrapStretch(wrapper, textStore_, at,
                                                  std::max(kMendWindow, std::min(maxBytes - laid, forRows)), rows);
        wrapRowsLaidOut_ += rows.size();
        for (const JxWrapLine& row : rows) {
            fresh.push_back(row);
            if (row.start >= top)
                ++wanted;
        }
        const std::uint64_t end = fresh.back().start + fresh.back().length;
        laid += end - at;
        at = end < lineEnd ? end : lineEnd + 1;
    }
    if (fresh.empty())
        return at;

    // The rows over [from, at) give way; one reaching across either end keeps its part.
    const int topRow = std::clamp(firstVisibleLine_, 0, std::max(0, visualLineCount_() - 1));
    const std::uint64_t topStart = visualLineStart_(topRow);
    const auto byStart = [](std::uint64_t v, const JxWrapLine& e) { return v < e.start; };
    auto first = std::upper_bound(wrapLines_.begin(), wrapLines_.end(), from, byStart);
    if (first != wrapLines_.begin())
        --first;
    std::vector<JxWrapLine> replacement;
    if (first != wrapLines_.end() && first->start < from) {
        if (first->start + first->length > from)
            replacement.push_back({first->start, from - first->start});
        else
            ++first;
    }
    auto last = std::lower_bound(wrapLines_.begin(), wrapLines_.end(), at,
                                 [](const JxWrapLine& e, std::uint64_t v) { return e.start < v; });
    replacement.insert(replacement.end(), fresh.begin(), fresh.end());
    if (last != wrapLines_.begin() && at <= size) {
        const JxWrapLine& straddling = *(last - 1);
        const std::uint64_t end = straddling.start + straddling.length;
        if (straddling.start < at && end > at)
            replacement.push_back({at, end - at});
    }
    const auto i0 = static_cast<std::size_t>(first - wrapLines_.begin());
    const auto n = static_cast<std::size_t>(last - first);
    // The rows after move once, by the difference: slices run front to back, so each moves
    // most of a large table.
    const auto at0 = static_cast<std::ptrdiff_t>(i0);
    if (replacement.size() > n)
        wrapLines_.insert(wrapLines_.begin() + at0 + static_cast<std::ptrdiff_t>(n), replacement.size() - n,
                          JxWrapLine{});
    else if (replacement.size() < n)
        wrapLines_.erase(wrapLines_.begin() + at0 + static_cast<std::ptrdiff_t>(replacement.size()),
                         wrapLines_.begin() + at0 + static_cast<std::ptrdiff_t>(n));
    std::copy(replacement.begin(), replacement.end(), wrapLines_.begin() + at0);
    // The row in view at the top keeps showing the same text: moved by the rows gained
    // above it, or found again when it was laid out itself.
    if (at <= topStart) {
        firstVisibleLine_ = topRow + static_cast<int>(static_cast<long long>(replacement.size()) -
                                                      static_cast<long long>(n));
    } else if (i0 <= static_cast<std::size_t>(topRow)) {
        firstVisibleLine_ = visualLineOfPosition_(std::max(top, topStart));
    }
    return at;
}

void JxPlainTextEdit::rewrapInSlices_()
{
    const std::uint64_t size = textStore_.length();
    if (size <= kWrapAtOnceBytes) {
        rebuildWrapLines_();
        return;
    }
    const std::uint64_t top = std::min(visualLineStart_(firstVisibleLine_), size);
    const int wrapWidth = clearWrapTable_();
    if (wrapWidth <= 0)
        return;
    void* window = nativeWindow().window;
    wrapBasis_ = {storeChanges_, wrapWidth, font(), window, true};
    const int sampleBytes = static_cast<int>(sizeof(kEstimateSample) - 1);
    const int sampleWidth =
        detail::measureTextWidth(window, kEstimateSample, font(), sampleBytes, sampleBytes * 7);
    wrapRowBytes_ = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(wrapWidth) * static_cast<std::uint64_t>(sampleBytes) /
               static_cast<std::uint64_t>(std::max(1, sampleWidth)));
    estimateRows_(0, size + 1, wrapLines_);
    wrapPending_.push_back({0, size + 1});
    firstVisibleLine_ = visualLineOfPosition_(top);
    wrapRowsFrom_(top);
    if (wrapPending_.empty())
        return;
    if (wrapSliceTimer_ == nullptr) {
        // 1 ms after each slice ends: a turn that repaints and reads input comes between.
        wrapSliceTimer_ = new JxTimer(1, this);
        JxObject::connect(wrapSliceTimer_, &JxTimer::timeout, [this] {
            wrapSlice_();
            if (wrapPending_.empty())
                stopWrapSlices_();
            wrapRowsChanged_();
        });
    }
    wrapSliceTimer_->start();
}

void JxPlainTextEdit::wrapVisibleRows_() { wrapRowsFrom_(visualLineStart_(firstVisibleLine_)); }

void JxPlainTextEdit::wrapRowsFrom_(std::uint64_t anchor)
{
    if (!lineWrap_ || wrapLines_.empty())
        return;
    const std::size_t page = static_cast<std::size_t>(pageLines_()) + kRowsPastPage;
    for (int pass = 0; pass < 4 && !wrapPending_.empty(); ++pass) {
        const std::uint64_t top = pass == 0 ? anchor : visualLineStart_(firstVisibleLine_);
        const int lastRow = static_cast<int>(
            std::min<long long>(visualLineCount_() - 1, static_cast<long long>(firstVisibleLine_) + page));
        const std::uint64_t bottom = visualLineStart_(lastRow) + visualLineLength_(lastRow);
        const auto r = std::find_if(wrapPending_.begin(), wrapPending_.end(),
                                    [&](const WrapRange& w) { return w.end > top && w.start <= bottom; });
        if (r == wrapPending_.end())
            return;
        const WrapRange whole = *r;
        const std::uint64_t lineStart = textStore_.lineStart(textStore_.lineOfPosition(top));
        const std::uint64_t from = std::max(lineStart, whole.start);
        if (top - from > kVisibleReach) {
            // Deep in a long line: laid out from the row in view; the stretch stays.
            layOutRows_(top, whole.end, top, page, UINT64_MAX);
            return;
        }
        const std::uint64_t next = layOutRows_(from, whole.end, top, page, UINT64_MAX);
        std::vector<WrapRange> parts;
        if (whole.start < from)
            parts.push_back({whole.start, from});
        if (next < whole.end)
            parts.push_back({next, whole.end});
        const auto at = wrapPending_.erase(r);
        wrapPending_.insert(at, parts.begin(), parts.end());
    }
}

bool JxPlainTextEdit::wrapSlice_()
{
    if (wrapPending_.empty())
        return false;
    const WrapRange range = wrapPending_.front();
    const std::uint64_t next = layOutRows_(range.start, range.end, 0, SIZE_MAX, kWrapSliceBytes, true);
    if (next >= range.end)
        wrapPending_.erase(wrapPending_.begin());
    else
        wrapPending_.front().start = next;
    return true;
}

void JxPlainTextEdit::movePendingWrap_(std::uint64_t position, std::uint64_t removed, std::uint64_t inserted)
{
    const std::uint64_t size = textStore_.length();
    const auto moved = [&](std::uint64_t p, std::uint64_t inside) {
        if (p <= position)
            return p;
        return p >= position + removed ? p - removed + inserted : inside;
    };
    const int editLine = textStore_.lineOfPosition(std::min(position, size));
    const std::uint64_t editLineStart = textStore_.lineStart(editLine);
    std::vector<WrapRange> kept;
    for (const WrapRange& w : wrapPending_) {
        WrapRange m{moved(w.start, position), moved(w.end, position + inserted)};
        // An end goes on to a line start; a start in the edited line goes back to its start.
        if (m.end <= size) {
            const int line = textStore_.lineOfPosition(m.end);
            if (textStore_.lineStart(line) != m.end)
                m.end = line + 1 < textStore_.lineCount() ? textStore_.lineStart(line + 1) : size + 1;
        }
        if (m.start >= editLineStart && textStore_.lineOfPosition(std::min(m.start, size)) == editLine)
            m.start = std::min(m.start, editLineStart);
        if (m.start >= m.end)
            continue;
        if (!kept.empty() && kept.back().end >= m.start)
            kept.back().end = std::max(kept.back().end, m.end);
        else
            kept.push_back(m);
    }
    wrapPending_ = std::move(kept);
}

bool JxPlainTextEdit::wrapLinesCurrent_(std::uint64_t changes)
{
    return wrapBasis_.made && wrapBasis_.storeChanges + changes == storeChanges_ && !wrapLines_.empty() &&
           wrapBasis_.width == wrapWidth_() && wrapBasis_.window == nativeWindow().window && wrapBasis_.font == font();
}

void JxPlainTextEdit::mendWrapLines_(std::uint64_t position, std::uint64_t removed, std::uint64_t inserted,
                                     std::uint64_t changes)
{
    const std::uint64_t size = textStore_.length();
    const std::uint64_t oldSize = size + removed - inserted;
    if (!wrapLinesCurrent_(changes) || size == 0 || position > size ||
        wrapLines_.back().start + wrapLines_.back().length != oldSize) {
        rewrapInSlices_();
        return;
    }
    const std::vector<JxWrapLine>& old = wrapLines_;
    const auto byStart = [](std::uint64_t v, const JxWrapLine& e) { return v < e.start; };
    // Rows ending two rows before the one holding the edit read no byte it changed.
    const std::size_t holder =
        static_cast<std::size_t>(std::upper_bound(old.begin(), old.end(), position, byStart) - old.begin()) - 1;
    if (!wrapPending_.empty()) {
        movePendingWrap_(position, removed, inserted);
        const int editLine = textStore_.lineOfPosition(position);
        const std::uint64_t lineStart = textStore_.lineStart(editLine);
        const std::uint64_t lineEnd = lineStart + textStore_.lineLength(editLine);
        const bool touched = std::any_of(wrapPending_.begin(), wrapPending_.end(), [&](const WrapRange& w) {
            return w.start <= lineEnd && w.end > lineStart;
        });
        if (touched) {
            // Estimated rows around the edit are estimated again; the rows in view are laid
            // out when painted.
            const std::size_t j = static_cast<std::size_t>(
                std::upper_bound(old.begin(), old.end(), position + removed, byStart) - old.begin());
            const std::uint64_t a = old[holder].start;
            const std::uint64_t b = (j < old.size() ? old[j].start : oldSize + 1) - removed + inserted;
            std::vector<JxWrapLine> rows;
            estimateRows_(a, b, rows);
            for (std::size_t k = j; k < wrapLines_.size(); ++k)
                wrapLines_[k].start = wrapLines_[k].start - removed + inserted;
            wrapLines_.erase(wrapLines_.begin() + static_cast<std::ptrdiff_t>(holder),
                             wrapLines_.begin() + static_cast<std::ptrdiff_t>(j));
            wrapLines_.insert(wrapLines_.begin() + static_cast<std::ptrdiff_t>(holder), rows.begin(), rows.end());
            wrapBasis_.storeChanges = storeChanges_;
            return;
        }
    }
    const std::size_t first = holder >= 2 ? holder - 2 : 0;
    // Past the edit, a row starting where an old row did (moved by the edit) begins the
    // old rows again: a row is a function of the bytes from its start.
    std::size_t resume = old.size();
    auto meetsOld = [&](std::uint64_t start) {
        if (start <= position + inserted)
            return false;
        const std::uint64_t was = start - inserted + removed;
        const auto at = std::lower_bound(old.begin() + static_cast<std::ptrdiff_t>(holder), old.end(), was,
                                         [](const JxWrapLine& e, std::uint64_t v) { return e.start < v; });
        if (at == old.end() || at->start != was)
            return false;
        resume = static_cast<std::size_t>(at - old.begin());
        return true;
    };

    RowWrapper wrapper(wrapBasis_.window, wrapBasis_.font, wrapBasis_.width);
    std::vector<JxWrapLine> fresh;
    std::vector<JxWrapLine> rows;
    std::uint64_t at = old[first].start;
    while (!meetsOld(at)) {
        const std::uint64_t lineEnd = wrapStretch(wrapper, textStore_, at, kMendWindow, rows);
        wrapRowsLaidOut_ += rows.size();
        bool met = false;
        for (std::size_t k = 0; k < rows.size() && !met; ++k) {
            met = k > 0 && meetsOld(rows[k].start);
            if (!met)
                fresh.push_back(rows[k]);
        }
        if (met)
            break;
        const std::uint64_t end = fresh.back().start + fresh.back().length;
        if (end < lineEnd)
            at = end;
        else if (lineEnd < size)
            at = lineEnd + 1;
        else
            break;
    }
    for (std::size_t k = resume; k < wrapLines_.size(); ++k)
        wrapLines_[k].start = wrapLines_[k].start - removed + inserted;
    wrapLines_.erase(wrapLines_.begin() + static_cast<std::ptrdiff_t>(first),
                     wrapLines_.begin() + static_cast<std::ptrdiff_t>(resume));
    wrapLines_.insert(wrapLines_.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
    wrapBasis_.storeChanges = storeChanges_;
}

} // namespace jx
