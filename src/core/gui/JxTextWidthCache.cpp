/*
 * Remembers the measured widths of texts in one font at a time, so that a repeated text skips
 * layout; a request in another font drops the stored widths first.
 */
#include "core/gui/JxTextWidthCache.h"

#include "core/gui/JxPangoText.h"

namespace jx::detail {

void TextWidthCache::useFont_(const JxFont& font)
{
    if (haveFont_ && font_ == font)
        return;
    font_ = font;
    haveFont_ = true;
    widths_.clear();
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
    // A full table is emptied whole, so the width added next keeps it within kEntries.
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
    return layoutTextOffsetAt(font_.drawingHandle(), text, font_.underline(), x);
}

} // namespace jx::detail
