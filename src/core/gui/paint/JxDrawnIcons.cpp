/*
 * Paints message-box glyph icons through a painter and renders 32 x 32 window icons into memory
 * images with Cairo. The functions for the four icon kinds all end in paintGlyph, which fills a
 * disc and writes one glyph over it. The image makers hand a drawing callback to drawIcon, which
 * owns the Cairo surface, runs the callback on it and converts the pixels. createSystemIcon joins
 * the two halves by running paintIcon inside drawIcon.
 */
#include "core/gui/paint/JxDrawnIcons.h"

#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/paint/JxFont.h"

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <functional>

namespace jx {

namespace {
constexpr JxColor kAmber{245, 158, 11};
constexpr int kCentredLine = 37; // centre, vertical centre, single line
constexpr int kIconSide = 32;

void paintGlyph(JxPainter* painter, const JxRect& square, const JxRect& textRect, int side, const JxColor& color,
                const char* glyph, int percent)
{
    // The one null check for the painting functions below, which pass the painter on without
    // touching it.
    if (painter == nullptr) {
        return;
    }
    painter->fillEllipse(square, color, color, 0);
    const JxFont font(u"Segoe UI", iconGlyphPointSize(side, percent), 700);
    painter->drawText(textRect, JxString(glyph), kCentredLine, detail::kDrawnWhite, font);
}

// Draws on a transparent 32 x 32 ARGB32 surface and returns its pixels as straight B, G,
// R, A (Cairo keeps them premultiplied).
std::unique_ptr<JxImage> drawIcon(const std::function<void(JxCairoPainter&, cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSide, kIconSide);
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    {
        // The inner scope destroys the painter before cairo_destroy drops the context it draws on.
        JxCairoPainter painter;
        JxPlatformPaintEvent event;
        event.dirtyRect = {0, 0, kIconSide, kIconSide};
        event.clientSize = {kIconSide, kIconSide};
        event.nativeContext = cr;
        painter.begin(event);
        draw(painter, cr);
        painter.finish();
        painter.flushGdi();
        painter.present();
    }
    cairo_destroy(cr);
    // Cairo requires a flush before the surface memory is read directly, or pending drawing could
    // be missing.
    cairo_surface_flush(surface);
    auto image = std::make_unique<JxImage>();
    image->width = kIconSide;
    image->height = kIconSide;
    image->format = 1;
    image->bytes.resize(static_cast<std::size_t>(kIconSide) * kIconSide * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo's rows may be padded, so the source advances by stride while the output is packed at
    // width x 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kIconSide; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < kIconSide; ++x) {
            // An ARGB32 pixel is a native-endian word with alpha in the top byte; reading it whole
            // makes the shifts below independent of byte order.
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero, so it
            // yields 0.
            auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            std::uint8_t* out = &image->bytes[(static_cast<std::size_t>(y) * kIconSide + x) * 4];
            out[0] = static_cast<std::uint8_t>(straight(p & 0xFF));
            out[1] = static_cast<std::uint8_t>(straight((p >> 8) & 0xFF));
            out[2] = static_cast<std::uint8_t>(straight((p >> 16) & 0xFF));
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}
} // namespace

JxRect iconSquare(int width, int height) noexcept
{
    const int side = std::max(0, std::min(width, height));
    // Each half is truncated separately, so a leftover pixel can make the margins differ: 10 x 7
    // gives x = 5 - 3 = 2, leaving 1 pixel at the right.
    return {width / 2 - side / 2, height / 2 - side / 2, side, side};
}

int iconGlyphPointSize(int side, int percent) noexcept
{
    // For side 32 at 55 percent: 1760 / 100 = 17. Side 10 at 45 percent gives 4, raised to 8.
    return std::max(8, static_cast<int>(static_cast<long long>(side) * percent / 100));
}

void paintInformationIcon(JxPainter* painter, const JxRect& square, int side)
{
    // Moves the top down and shortens the height by the same tenth, keeping the bottom edge: at
    // side 32 the text starts 3 lower and is 29 high.
    const JxRect text{square.x, square.y + side / 10, square.width, square.height - side / 10};
    paintGlyph(painter, square, text, side, detail::kDrawnBlue, "i", 55);
}

void paintWarningIcon(JxPainter* painter, const JxRect& square, int side)
{
    paintGlyph(painter, square, square, side, kAmber, "!", 55);
}

void paintErrorIcon(JxPainter* painter, const JxRect& square, int side)
{
    paintGlyph(painter, square, square, side, detail::kDrawnRed, "\u2715", 45);
}

void paintQuestionIcon(JxPainter* painter, const JxRect& square, int side)
{
    paintGlyph(painter, square, square, side, detail::kDrawnBlue, "?", 55);
}

void paintIcon(int kind, JxPainter* painter, const JxRect& square, int side)
{
    switch (kind) {
    case kIconInformation:
        paintInformationIcon(painter, square, side);
        break;
    case kIconWarning:
        paintWarningIcon(painter, square, side);
        break;
    case kIconError:
        paintErrorIcon(painter, square, side);
        break;
    case kIconQuestion:
        paintQuestionIcon(painter, square, side);
        break;
    default:
        break;
    }
}

std::unique_ptr<JxImage> createGlyphIcon(const std::u16string& text, int r, int g, int b)
{
    JxString utf8;
    try {
        // Cuts the text at its first NUL; without one, find returns npos and substr keeps
        // everything.
        utf8 = JxString::fromStdWString(text.substr(0, text.find(u'\0')));
    } catch (const std::exception&) {
        // A failed conversion leaves the text empty, and the disc is still drawn.
        utf8 = JxString();
    }
    const JxColor color{std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    // drawIcon runs the callback before returning, so the captured references to locals stay
    // valid.
    return drawIcon([&](JxCairoPainter& painter, cairo_t*) {
        painter.fillEllipse({1, 1, 30, 30}, color, color, 0);
        JxFont font(u"Segoe UI", 9, 700);
        // Replaces the 9 points given above, since a positive pixel size takes precedence.
        font.setPixelSize(18);
        painter.drawText({0, 0, kIconSide, kIconSide}, utf8, kCentredLine, detail::kDrawnWhite, font);
    });
}

std::unique_ptr<JxImage> createDefaultIcon()
{
    return drawIcon([](JxCairoPainter&, cairo_t* cr) {
        // Antialiased strokes with a round join: Cairo directly.
        cairo_rectangle(cr, 2, 6, 28, 20);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Keeps the rectangle as the current path so the stroke below outlines the same shape.
        cairo_fill_preserve(cr);
        const JxColor& blue = detail::kDrawnBlue;
        cairo_set_source_rgb(cr, blue.r / 255.0, blue.g / 255.0, blue.b / 255.0);
        // The stroke straddles the path, one pixel each side, so the outline spans 1 to 31 across
        // and 5 to 27 down, inside the surface.
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, 2, 6);
        cairo_line_to(cr, 16, 17);
        cairo_line_to(cr, 30, 6);
        // Cairo reads the join when stroking, so setting it here affects the flap's point and not
        // the outline already drawn.
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    });
}

std::unique_ptr<JxImage> createSystemIcon(int kind)
{
    // Tested before drawing, because paintIcon ignores unknown kinds and the result would be a
    // fully transparent image. The question kind is refused too, although paintIcon can draw it.
    if (kind != kIconInformation && kind != kIconWarning && kind != kIconError) {
        return nullptr;
    }
    return drawIcon([kind](JxCairoPainter& painter, cairo_t*) {
        paintIcon(kind, &painter, {0, 0, kIconSide, kIconSide}, kIconSide);
    });
}

} // namespace jx
