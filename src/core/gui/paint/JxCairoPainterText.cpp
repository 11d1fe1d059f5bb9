// drawText of JxCairoPainter: one Pango layout per painter, the format flags as alignment,
// vertical placement and wrapping.
#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/paint/JxCairoColor.h"
#include "core/gui/paint/JxPangoText.h"

#include <algorithm>
#include <cmath>

namespace jx {
namespace {

constexpr int kCenter = 1;
constexpr int kRight = 2;
constexpr int kVCenter = 4;
constexpr int kBottom = 8;
constexpr int kSingleLine = 32;

} // namespace

void JxCairoPainter::drawText(const JxRect& rect, const JxString& text, int flags,
                              const JxColor& color, const JxFont& font)
{
    if (!cr_ || rect.isEmpty())
        return;
    const detail::PlainText plain(text);
    if (plain.view().empty())
        return;
    if (!layout_)
        layout_ = pango_layout_new(detail::textContext());
    if (!textDescription_ || !(textFont_ == font)) {
        if (textDescription_)
            pango_font_description_free(textDescription_);
        textDescription_ = detail::newFontDescription(font, detail::drawingPixelSize(font));
        textFont_ = font;
        ++textDescriptionsBuilt_;
    }
    pango_layout_set_font_description(layout_, textDescription_);
    detail::setLayoutText(layout_, plain.view(), font.underline());

    const bool singleLine = (flags & kSingleLine) != 0;
    // Shared with drawnTextRows, so what a widget measures is what it paints.
    const bool wraps = detail::setLayoutFormat(layout_, flags, rect.width);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout_, &ink, &logical);

    double x = rect.x;
    if (!wraps) {
        // Aligned by the logical width: a centred line too long overflows on both sides.
        x -= logical.x;
        if (flags & kCenter)
            x += std::floor((rect.width - logical.width) / 2.0);
        else if (flags & kRight)
            x += rect.width - logical.width;
    }
    double y = rect.y;
    if (singleLine) {
        y -= logical.y;
        if (flags & kVCenter)
            y += std::floor((rect.height - logical.height) / 2.0);
        else if (flags & kBottom)
            y += rect.height - logical.height;
    }
    // Far off the clip the move would wrap in Cairo's fixed point: skip what cannot show.
    const detail::ClipBox drawn{static_cast<long long>(std::floor(x)) + std::min(ink.x, logical.x),
                                static_cast<long long>(std::floor(y)) + std::min(ink.y, logical.y),
                                static_cast<long long>(std::ceil(x)) + std::max(ink.x + ink.width, logical.x + logical.width),
                                static_cast<long long>(std::ceil(y)) + std::max(ink.y + ink.height, logical.y + logical.height)};
    if (!drawn.grown(1).meets(clip_()))
        return;
    detail::setSourceColor(cr_, color);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
}

} // namespace jx
