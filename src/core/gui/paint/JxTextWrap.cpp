#include "core/gui/paint/JxTextWrap.h"

#include "core/gui/paint/JxPangoText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace jx::detail {
namespace {

bool isContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes Pango measures exactly as they are, on one line: valid UTF-8 without a NUL, CR,
// NEL or the Unicode line and paragraph separators.
bool measuresAsIs(std::string_view line)
{
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr))
        return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\0' || c == '\r')
            return false;
        if (c == '\xC2' && i + 1 < line.size() && line[i + 1] == '\x85')
            return false;
        if (c == '\xE2' && i + 2 < line.size() && line[i + 1] == '\x80' && (line[i + 2] == '\xA8' || line[i + 2] == '\xA9'))
            return false;
    }
    return true;
}

} // namespace

TextWrapper::TextWrapper(JxFont font, int width) : font_(std::move(font)), width_(std::max(1, width))
{
    // A stretch stays far inside Pango's int units: no glyph is taken to be wider than 8 em.
    const double px = std::max(1.0, drawingPixelSize(font_));
    stretchLimit_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::floor((1 << 20) / (8.0 * px))), 64, 8192);
}

TextWrapper::~TextWrapper()
{
    if (attributes_ != nullptr)
        pango_attr_list_unref(attributes_);
    if (glyphs_ != nullptr)
        pango_glyph_string_free(glyphs_);
}

bool TextWrapper::fits_(std::string_view text, std::size_t n)
{
    return layoutTextWidth(font_.drawingHandle(), text.substr(0, n), font_.underline()) <= width_;
}

void TextWrapper::layOutStretch_(std::string_view line, std::size_t from, std::size_t bytes)
{
    std::size_t end = std::min(line.size(), from + bytes);
    while (end < line.size() && isContinuation(line[end]))
        ++end;
    // Items shaped directly: a layout would also break lines and build runs and an
    // iterator, which the guesses do not need and which cost as much as the shaping.
    PangoContext* context = textContext();
    if (attributes_ == nullptr) {
        attributes_ = pango_attr_list_new();
        pango_attr_list_insert(attributes_, pango_attr_font_desc_new(font_.drawingHandle()));
        glyphs_ = pango_glyph_string_new();
    }
    const std::string_view piece = line.substr(from, end - from);
    const int length = static_cast<int>(piece.size());
    const auto flags =
        pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
    clusters_.clear();
    long long x = 0;
    GList* items = pango_itemize(context, piece.data(), 0, length, attributes_, nullptr);
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        pango_shape_with_flags(piece.data() + item->offset, item->length, piece.data(), length, &item->analysis,
                               glyphs_, flags);
        // Glyphs are in visual order; clusters are taken in the text's order.
        const int n = glyphs_->num_glyphs;
        const bool reversed = (item->analysis.level & 1) != 0;
        const auto glyphAt = [&](int k) { return reversed ? n - 1 - k : k; };
        for (int k = 0; k < n;) {
            const int cluster = glyphs_->log_clusters[glyphAt(k)];
            long long width = 0;
            for (; k < n && glyphs_->log_clusters[glyphAt(k)] == cluster; ++k)
                width += glyphs_->glyphs[glyphAt(k)].geometry.width;
            clusters_.push_back({from + static_cast<std::size_t>(item->offset + cluster), x + width, x});
            x += width;
        }
        pango_item_free(item);
    }
    g_list_free(items);
    const auto byIndex = [](const Cluster& a, const Cluster& b) { return a.index < b.index; };
    if (!std::is_sorted(clusters_.begin(), clusters_.end(), byIndex))
        std::stable_sort(clusters_.begin(), clusters_.end(), byIndex);
    stretchBegin_ = from;
    stretchEnd_ = end;
}

std::size_t TextWrapper::guess_(std::string_view line, std::size_t from)
{
    const long long limit = static_cast<long long>(width_) * PANGO_SCALE;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool inStretch = from >= stretchBegin_ && from < stretchEnd_ && !clusters_.empty();
        auto first = inStretch ? std::lower_bound(clusters_.begin(), clusters_.end(), from,
                                                  [](const Cluster& c, std::size_t i) { return c.index < i; })
                               : clusters_.end();
        if (first == clusters_.end() || first->index != from) {
            layOutStretch_(line, from, stretchLimit_);
            continue;
        }
        const long long base = first->left;
        for (auto c = first; c != clusters_.end(); ++c) {
            if (c->index >= stretchEnd_)
                break;
            if (c->right - base > limit)
                return c->index - from;
        }
        // Everything to the stretch's end fits: the line ends there, or a fresh stretch from
        // here tells more.
        if (stretchEnd_ == line.size() || (attempt == 1 && stretchBegin_ == from))
            return stretchEnd_ - from;
        layOutStretch_(line, from, stretchLimit_);
    }
    return stretchEnd_ > from ? stretchEnd_ - from : 0;
}

std::size_t TextWrapper::fromStretch_(std::string_view line, std::size_t from, std::size_t fit)
{
    // The prefixes' widths from the stretch's clusters are trusted this far from the
    // width only: a prefix measured alone loses the kerning with what follows it.
    constexpr long long kMargin = 2LL * PANGO_SCALE;
    const std::string_view rest = line.substr(from);
    if (fit == 0 || fit >= rest.size())
        return 0;
    // Text that lays out the same wherever it starts: no tab or control byte, and only
    // characters below U+0300 (no combining mark, no right-to-left or joining script).
    std::size_t blank = 0; // the last blank before the first byte that does not fit
    for (std::size_t i = 1; i < fit; ++i)
        if (rest[i] == ' ')
            blank = i;
    if (blank == 0)
        return 0;
    std::size_t after = fit; // the first blank from there, or the end of the rest
    while (after < rest.size() && rest[after] != ' ')
        ++after;
    const std::size_t end = std::min(after + 1, rest.size());
    if (from + end > stretchEnd_)
        return 0;
    for (std::size_t i = 0; i < end; ++i) {
        const auto b = static_cast<unsigned char>(rest[i]);
        if (b < 0x20 || b == 0x7F || b >= 0xCC)
            return 0;
    }
    const auto clusterAt = [&](std::size_t index) {
        return std::lower_bound(clusters_.begin(), clusters_.end(), index,
                                [](const Cluster& c, std::size_t i) { return c.index < i; });
    };
    const auto first = clusterAt(from);
    if (first == clusters_.end() || first->index != from)
        return 0;
    // The width of the row's first n bytes, when a cluster starts after them.
    const auto widthTo = [&](std::size_t n, long long& width) {
        const auto next = clusterAt(from + n);
        if (next == first || (next != clusters_.end() && next->index != from + n) ||
            (next == clusters_.end() && from + n != stretchEnd_))
            return false;
        width = (next - 1)->right - first->left;
        return true;
    };
    const long long limit = static_cast<long long>(width_) * PANGO_SCALE;
    long long kept = 0;
    long long over = 0;
    // Up to the blank fits, and up to the next blank (or the end) does not: the longest
    // prefix that fits ends within the word between, and the row at the blank. A side the
    // stretch leaves in doubt is measured alone.
    if (!widthTo(blank + 1, kept) || !widthTo(end, over))
        return 0;
    const bool keptSure = kept <= limit - kMargin;
    const bool overSure = over > limit + kMargin;
    if (!keptSure && !overSure)
        return 0;
    if (!keptSure && !fits_(rest, blank + 1))
        return 0;
    if (!overSure && fits_(rest, end))
        return 0;
    return blank + 1;
}

std::size_t TextWrapper::visualLine_(std::string_view line, std::size_t from)
{
    const std::string_view rest = line.substr(from);
    const std::size_t size = rest.size();
    auto next = [&](std::size_t k) {
        ++k;
        while (k < size && isContinuation(rest[k]))
            ++k;
        return std::min(k, size);
    };
    auto startOf = [&](std::size_t k) {
        while (k > 0 && k < size && isContinuation(rest[k]))
            --k;
        return k;
    };
    const std::size_t first = next(0);
    // The first character stays even when it is too wide.
    auto fits = [&](std::size_t n) { return n <= first || fits_(rest, n); };

    // The answer is the longest prefix that fits: lo fits, hi (when at most size) does not.
    std::size_t c = std::clamp(startOf(std::min(guess_(line, from), size)), first, size);
    if (const std::size_t sure = fromStretch_(line, from, c); sure != 0)
        return sure;
    std::size_t lo = 0;
    std::size_t hi = size + 1;
    if (c < size && fits(next(c))) {
        lo = next(c);
        for (std::size_t step = 16; lo < size; step *= 2) {
            const std::size_t probe = startOf(std::min(size, lo + step));
            if (!fits(probe)) {
                hi = probe;
                break;
            }
            lo = probe;
        }
    } else {
        if (c < size)
            hi = next(c);
        else if (!fits(size))
            hi = size;
        else
            lo = size;
        if (lo != size) {
            lo = c;
            for (std::size_t step = 16; !fits(lo); step *= 2) {
                hi = lo;
                lo = lo <= first + step ? first : std::max(first, startOf(lo - step));
            }
        }
    }
    while (hi <= size) {
        std::size_t mid = startOf(lo + (hi - lo) / 2);
        if (mid <= lo)
            mid = next(lo);
        if (mid >= hi)
            break;
        if (fits(mid))
            lo = mid;
        else
            hi = mid;
    }
    std::size_t k = lo;
    if (k < size) {
        for (std::size_t j = k; j-- > 1;) {
            if (rest[j] == ' ' || rest[j] == '\t') {
                k = j + 1;
                break;
            }
        }
    }
    return k;
}

bool TextWrapper::wrap(std::string_view line, std::vector<std::uint64_t>& lengths)
{
    if (line.empty() || !measuresAsIs(line))
        return false;
    stretchBegin_ = stretchEnd_ = 0;
    clusters_.clear();
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t k = visualLine_(line, at);
        lengths.push_back(k);
        at += k;
    }
    return true;
}

} // namespace jx::detail
