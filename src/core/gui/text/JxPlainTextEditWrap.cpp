// The plain text edit's wrap table: built whole for a new text, width or font, and mended
// after an edit from two rows above it until its rows meet the old ones again, so typing
// into a long wrapped line wraps a few rows, not the line.
#include "core/gui/text/JxPlainTextEdit.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/paint/JxTextWrap.h"

#include <climits>

namespace jx {
namespace {

// Bytes of a line wrapped at once while mending, a few rows; the rows before a
// cut stretch's last one are final. A stretch of one row doubles (zero-width runs).
constexpr std::uint64_t kMendWindow = 512;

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

void JxPlainTextEdit::rebuildWrapLines_()
{
    wrapLines_.clear();
    wrapBasis_ = {};
    const int wrapWidth = wrapWidth_();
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
    if (wrapLines_.empty())
        wrapLines_.push_back({0, 0});
    wrapBasis_ = {storeChanges_, wrapWidth, font(), window, true};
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
        rebuildWrapLines_();
        return;
    }
    const std::vector<JxWrapLine>& old = wrapLines_;
    const auto byStart = [](std::uint64_t v, const JxWrapLine& e) { return v < e.start; };
    // Rows ending two rows before the one holding the edit read no byte it changed.
    const std::size_t holder =
        static_cast<std::size_t>(std::upper_bound(old.begin(), old.end(), position, byStart) - old.begin()) - 1;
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
        const int line = textStore_.lineOfPosition(at);
        const std::uint64_t lineEnd = textStore_.lineStart(line) + textStore_.lineLength(line);
        rows.clear();
        if (at == lineEnd) {
            rows.push_back({at, 0});
        } else {
            for (std::uint64_t window = kMendWindow;; window *= 2) {
                std::uint64_t take = std::min(lineEnd - at, window);
                while (take > 1 && at + take < lineEnd && detail::isUtf8Continuation(textStore_.charAt(at + take)))
                    --take;
                rows.clear();
                wrapper.wrap(textStore_.text(at, take), at, rows);
                if (at + take == lineEnd)
                    break;
                // The last row of a cut stretch may go on past the cut.
                if (rows.size() >= 2) {
                    rows.pop_back();
                    break;
                }
            }
        }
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
