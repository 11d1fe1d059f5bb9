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

bool TextWidthCache::preparePrefixes_(std::string_view text)
{
    if (prefixReady_ && text == prefixText_)
        return true;
    prefixReady_ = false;
    prefixText_.assign(text);
    ++layoutsMade_;
    if (!layoutCharacterUnits(font_.drawingHandle(), text, font_.underline(), prefixOffsets_)) {
        prefixOffsets_ = {};
        prefixBases_ = {};
        return false;
    }
    // In place: each byte's width becomes the units before it, from its block's base.
    prefixOffsets_.push_back(0);
    prefixBases_.assign(text.size() / kPrefixBlock + 1, 0);
    long long total = 0;
    for (std::size_t i = 0; i < prefixOffsets_.size(); ++i) {
        if (i % kPrefixBlock == 0)
            prefixBases_[i / kPrefixBlock] = total;
        const int w = prefixOffsets_[i];
        prefixOffsets_[i] = static_cast<int>(total - prefixBases_[i / kPrefixBlock]);
        total += w;
    }
    prefixReady_ = true;
    return true;
}

long long TextWidthCache::prefixUnits_(std::size_t bytes) const noexcept
{
    return prefixBases_[bytes / kPrefixBlock] + prefixOffsets_[bytes];
}

int TextWidthCache::prefixWidth(const JxFont& font, std::string_view text, std::size_t bytes)
{
    bytes = std::min(bytes, text.size());
    if (bytes == 0)
        return 0;
    useFont_(font);
    if (!preparePrefixes_(text))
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
    // The units grow with the offset: the first whose pixels reach x.
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if ((prefixUnits_(mid) + PANGO_SCALE - 1) / PANGO_SCALE >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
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
