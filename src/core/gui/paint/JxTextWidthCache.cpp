#include "core/gui/paint/JxTextWidthCache.h"

#include "core/gui/paint/JxPangoText.h"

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
    if (widths_.size() >= kEntries)
        widths_.clear();
    widths_.emplace(std::move(key), w);
    return w;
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
