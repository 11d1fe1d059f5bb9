#include "core/gui/paint/JxTextWidthCache.h"

#include "core/gui/paint/JxPangoText.h"

#include <algorithm>
#include <climits>

namespace jx::detail {

TextWidthCache::~TextWidthCache() { dropHitLayout_(); }

void TextWidthCache::dropHitLayout_() noexcept
{
    if (hitLayout_ != nullptr)
        g_object_unref(hitLayout_);
    if (hitContext_ != nullptr)
        g_object_unref(hitContext_);
    hitLayout_ = nullptr;
    hitContext_ = nullptr;
    hitReady_ = false;
    hitText_.clear();
}

void TextWidthCache::useFont_(const JxFont& font)
{
    if (haveFont_ && font_ == font)
        return;
    font_ = font;
    haveFont_ = true;
    widths_.clear();
    hitReady_ = false;
    hitText_.clear();
    prefixReady_ = false;
    prefixText_.clear();
}

bool TextWidthCache::prepareHitLayout_(std::string_view text)
{
    PangoContext* context = textContext();
    if (context != hitContext_) {
        dropHitLayout_();
        hitContext_ = static_cast<PangoContext*>(g_object_ref(context));
        hitLayout_ = pango_layout_new(context);
        pango_layout_set_single_paragraph_mode(hitLayout_, TRUE);
    }
    if (hitReady_ && text == hitText_)
        return true;
    hitReady_ = false;
    hitText_.assign(text);
    if (text.find('\0') != std::string_view::npos ||
        !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    pango_layout_set_font_description(hitLayout_, font_.drawingHandle());
    setLayoutText(hitLayout_, text, font_.underline());
    ++layoutsMade_;
    PangoRectangle logical;
    pango_layout_get_extents(hitLayout_, nullptr, &logical);
    // Past about 2^20 px Pango's int units could wrap: the general path cuts in pieces.
    if (logical.width > (1 << 30))
        return false;
    hitReady_ = true;
    return true;
}

int TextWidthCache::width(const JxFont& font, std::string_view text)
{
    if (text.empty())
        return 0;
    useFont_(font);
    std::string key(text);
    if (auto it = widths_.find(key); it != widths_.end())
        return it->second;
    const PlainText plain(text);
    const int w = layoutTextWidth(font_.drawingHandle(), plain.view(), font_.underline());
    ++layoutsMade_;
    if (widths_.size() >= kEntries)
        widths_.clear();
    widths_.emplace(std::move(key), w);
    return w;
}

namespace {

// Bytes of context measured on each side of a change, and how far a cut is looked for.
constexpr std::size_t kChangeContext = 32;
constexpr std::size_t kCutSearch = 512;

bool asciiPair(std::string_view text, std::size_t i) noexcept
{
    const auto a = static_cast<unsigned char>(text[i - 1]), b = static_cast<unsigned char>(text[i]);
    return a < 0x80 && b < 0x80 && !(a == '\r' && b == '\n');
}

// A cut at most kCutSearch bytes from `from` (down when `down`) where shaping does not
// reach across: after a space, else between two ASCII characters (where the whole text's
// own pieces are cut); npos when there is none. The text's ends are cuts.
std::size_t shapingCut(std::string_view text, std::size_t from, bool down) noexcept
{
    std::size_t pair = std::string_view::npos;
    for (std::size_t n = 0; n <= kCutSearch; ++n) {
        if (down ? n > from : from + n > text.size())
            break;
        const std::size_t i = down ? from - n : from + n;
        if (i == 0 || i == text.size())
            return i;
        if (text[i - 1] == ' ' && static_cast<unsigned char>(text[i]) < 0x80)
            return i;
        if (pair == std::string_view::npos && asciiPair(text, i))
            pair = i;
    }
    return pair;
}

} // namespace

void TextWidthCache::rebaseFrom_(std::size_t block) noexcept
{
    prefixBases_.resize(prefixWidths_.size() / kPrefixBlock + 1);
    long long total = block == 0 ? 0 : prefixBases_[block - 1];
    std::size_t i = block == 0 ? 0 : (block - 1) * kPrefixBlock;
    for (std::size_t k = block; k < prefixBases_.size(); ++k) {
        if (k > 0)
            for (const std::size_t stop = k * kPrefixBlock; i < stop; ++i)
                total += prefixWidths_[i];
        prefixBases_[k] = total;
    }
}

bool TextWidthCache::updatePrefixes_(std::string_view text)
{
    const std::string_view old = prefixText_;
    const std::size_t shorter = std::min(old.size(), text.size());
    std::size_t head = static_cast<std::size_t>(
        std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(shorter), text.begin()).first - old.begin());
    std::size_t tail = 0;
    while (tail < shorter - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    // The changed bytes, widened to cuts that hold in both texts (they share the bytes
    // outside the change).
    const std::size_t from = shapingCut(text, head > kChangeContext ? head - kChangeContext : 0, true);
    const std::size_t newEnd = text.size() - tail;
    const std::size_t to = shapingCut(text, std::min(text.size(), newEnd + kChangeContext), false);
    if (from == std::string_view::npos || to == std::string_view::npos)
        return false;
    const std::size_t oldTo = to - text.size() + old.size();
    if (to - from > std::max<std::size_t>(4 * kCutSearch, text.size() / 4))
        return false;
    std::vector<int> widths;
    ++layoutsMade_;
    bytesMeasured_ += to - from;
    if (!layoutCharacterUnits(font_.drawingHandle(), text.substr(from, to - from), font_.underline(), widths))
        return false;
    const auto at = prefixWidths_.begin() + static_cast<std::ptrdiff_t>(from);
    const std::size_t common = std::min(widths.size(), oldTo - from);
    std::copy_n(widths.begin(), common, at);
    if (widths.size() > common)
        prefixWidths_.insert(at + static_cast<std::ptrdiff_t>(common), widths.begin() + static_cast<std::ptrdiff_t>(common),
                             widths.end());
    else
        prefixWidths_.erase(at + static_cast<std::ptrdiff_t>(common), prefixWidths_.begin() + static_cast<std::ptrdiff_t>(oldTo));
    prefixText_.assign(text);
    rebaseFrom_(from / kPrefixBlock);
    if (lazy_)
        shiftMeasured_(from, oldTo, to);
    return true;
}

void TextWidthCache::shiftMeasured_(std::size_t from, std::size_t oldTo, std::size_t newTo)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(measured_.size() + 2);
    for (const auto& [a, b] : measured_) {
        if (a < from)
            out.emplace_back(a, std::min(b, from)); // the part before the edit
        if (b > oldTo)
            out.emplace_back(std::max(a, oldTo) - oldTo + newTo, b - oldTo + newTo); // after it, moved
    }
    out.emplace_back(from, newTo);
    std::sort(out.begin(), out.end());
    measured_.clear();
    for (const auto& r : out) {
        if (r.first >= r.second)
            continue;
        if (!measured_.empty() && r.first <= measured_.back().second)
            measured_.back().second = std::max(measured_.back().second, r.second);
        else
            measured_.push_back(r);
    }
}

bool TextWidthCache::measureAround_(std::size_t bytes)
{
    if (!lazy_ || prefixText_.empty())
        return true;
    const std::string_view text = prefixText_;
    const std::size_t t = std::min(bytes == 0 ? 0 : bytes - 1, text.size() - 1);
    // The gap between measured ranges that holds t, if any.
    const auto after = std::upper_bound(measured_.begin(), measured_.end(), t,
                                        [](std::size_t v, const auto& r) { return v < r.first; });
    std::size_t gapStart = 0;
    if (after != measured_.begin()) {
        if (t < (after - 1)->second)
            return true;
        gapStart = (after - 1)->second;
    }
    const std::size_t gapEnd = after != measured_.end() ? after->first : text.size();
    std::size_t a = std::max(gapStart, t > kLazyWindow / 2 ? t - kLazyWindow / 2 : 0);
    if (a != gapStart) {
        const std::size_t cut = shapingCut(text, a, true);
        a = cut == std::string_view::npos || cut < gapStart ? gapStart : cut;
    }
    std::size_t b = std::min(gapEnd, t + kLazyWindow / 2);
    if (b != gapEnd) {
        const std::size_t cut = shapingCut(text, b, false);
        b = cut == std::string_view::npos || cut > gapEnd ? gapEnd : cut;
    }
    std::vector<int> widths;
    ++layoutsMade_;
    bytesMeasured_ += b - a;
    if (!layoutCharacterUnits(font_.drawingHandle(), text.substr(a, b - a), font_.underline(), widths))
        return false;
    long long delta = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        delta += widths[i] - prefixWidths_[a + i];
        prefixWidths_[a + i] = widths[i];
    }
    // Bases of blocks that hold measured bytes are summed again; the later ones move.
    const std::size_t first = a / kPrefixBlock + 1;
    const std::size_t last = std::min(prefixBases_.size(), b / kPrefixBlock + 1);
    for (std::size_t k = first; k < last; ++k) {
        long long units = prefixBases_[k - 1];
        for (std::size_t i = (k - 1) * kPrefixBlock; i < k * kPrefixBlock; ++i)
            units += prefixWidths_[i];
        prefixBases_[k] = units;
    }
    for (std::size_t k = std::max(first, last); k < prefixBases_.size(); ++k)
        prefixBases_[k] += delta;
    shiftMeasured_(a, b, b);
    return true;
}

bool TextWidthCache::preparePrefixes_(std::string_view text)
{
    if (prefixReady_ && text == prefixText_)
        return true;
    if (prefixReady_ && !prefixText_.empty() && !text.empty() && updatePrefixes_(text))
        return true;
    prefixReady_ = false;
    prefixText_.assign(text);
    lazy_ = false;
    measured_.clear();
    if (text.size() > kLazyBytes) {
        if (text.find('\0') != std::string_view::npos ||
            !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            prefixWidths_ = {};
            prefixBases_ = {};
            return false;
        }
        // Every character at the first window's average until its own window is measured.
        std::size_t first = shapingCut(text, kLazyWindow, false);
        if (first == std::string_view::npos)
            first = std::min(text.size(), 4 * kLazyWindow);
        std::vector<int> widths;
        ++layoutsMade_;
        bytesMeasured_ += first;
        if (!layoutCharacterUnits(font_.drawingHandle(), text.substr(0, first), font_.underline(), widths))
            return false;
        long long units = 0, characters = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            units += widths[i];
            characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
        }
        const int estimate = static_cast<int>(units / std::max<long long>(1, characters));
        prefixWidths_.assign(text.size() + 1, 0);
        std::copy(widths.begin(), widths.end(), prefixWidths_.begin());
        for (std::size_t i = first; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                prefixWidths_[i] = estimate;
        lazy_ = true;
        measured_.emplace_back(0, first);
        prefixBases_.clear();
        rebaseFrom_(0);
        prefixReady_ = true;
        return true;
    }
    ++layoutsMade_;
    bytesMeasured_ += text.size();
    if (!layoutCharacterUnits(font_.drawingHandle(), text, font_.underline(), prefixWidths_)) {
        prefixWidths_ = {};
        prefixBases_ = {};
        return false;
    }
    prefixWidths_.push_back(0); // the end's own slot, so every offset has one
    prefixBases_.clear();
    rebaseFrom_(0);
    prefixReady_ = true;
    return true;
}

long long TextWidthCache::prefixUnits_(std::size_t bytes) const noexcept
{
    const std::size_t block = bytes / kPrefixBlock;
    long long units = prefixBases_[block];
    for (std::size_t i = block * kPrefixBlock; i < bytes; ++i)
        units += prefixWidths_[i];
    return units;
}

int TextWidthCache::prefixWidth(const JxFont& font, std::string_view text, std::size_t bytes)
{
    bytes = std::min(bytes, text.size());
    if (bytes == 0)
        return 0;
    useFont_(font);
    if (!preparePrefixes_(text) || !measureAround_(bytes))
        return width(font, text.substr(0, bytes));
    const long long units = prefixUnits_(bytes);
    return static_cast<int>(std::min<long long>((units + PANGO_SCALE - 1) / PANGO_SCALE, INT_MAX));
}

std::size_t TextWidthCache::prefixEndAt(const JxFont& font, std::string_view text, long long x)
{
    if (x <= 0 || text.empty())
        return 0;
    useFont_(font);
    if (!preparePrefixes_(text))
        return text.size();
    // The units grow with the offset: the first whose pixels reach x. A long text is
    // searched on its estimate, measured there, and searched again.
    auto search = [&] {
        std::size_t lo = 0, hi = text.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if ((prefixUnits_(mid) + PANGO_SCALE - 1) / PANGO_SCALE >= x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    std::size_t lo = search();
    if (lazy_ && measureAround_(lo) && measureAround_(std::min(text.size(), lo + 1)))
        lo = search();
    while (lo < text.size() && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80)
        ++lo;
    return lo;
}

int TextWidthCache::offsetAt(const JxFont& font, std::string_view text, int x)
{
    if (text.empty())
        return 0;
    useFont_(font);
    if (x <= 0)
        return 0;
    if (!prepareHitLayout_(text))
        return layoutTextOffsetAt(font_.drawingHandle(), text, font_.underline(), x);
    const long long target = static_cast<long long>(x) * PANGO_SCALE;
    PangoRectangle logical;
    pango_layout_get_extents(hitLayout_, nullptr, &logical);
    if (target >= logical.width)
        return static_cast<int>(text.size());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(hitLayout_, static_cast<int>(target), 0, &index, &trailing);
    if (trailing > 0) {
        PangoRectangle pos;
        pango_layout_index_to_pos(hitLayout_, index, &pos);
        // At or left of a grapheme's middle is still its start.
        if (!(pos.width > 0 && target <= pos.x + pos.width / 2)) {
            const char* p = text.data() + index;
            for (int k = 0; k < trailing && p < text.data() + text.size(); ++k)
                p = g_utf8_next_char(p);
            index = static_cast<int>(p - text.data());
        }
    }
    return index;
}

} // namespace jx::detail
