/*
 * Draws a card's two text lines, passing each through drawClipped so that a long one cannot spill
 * out of its own rectangle.
 */
#include "vpn-console/views/VpnCardText.h"

#include "core/gui/paint/JxPainter.h"

namespace jx {
namespace {

constexpr int kLeftCentred = 36;

void drawClipped(JxPainter* painter, const JxRect& rect, const JxString& text, const JxColor& color,
                 const JxFont& font)
{
    // Returning before pushClip keeps every push matched by a pop.
    if (text.empty())
        return;
    painter->pushClip(rect);
    painter->drawText(rect, text, kLeftCentred, color, font);
    painter->popClip();
}

} // namespace

void paintVpnCardTexts(JxPainter* painter, const VpnCardFonts& fonts, const JxRect& item, int left, int width,
                       const JxString& title, const JxString& detail, const JxColor& titleColor,
                       const JxColor& detailColor)
{
    if (width <= 0)
        return;
    // The two bands meet without overlapping: the title takes item.y + 12 to 34, the detail 34 to
    // 48.
    drawClipped(painter, {left, item.y + 12, width, 22}, title, titleColor, fonts.title);
    drawClipped(painter, {left, item.y + 34, width, 14}, detail, detailColor, fonts.detail);
}

} // namespace jx
