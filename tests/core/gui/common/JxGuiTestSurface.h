// JxGuiTestSurface.h: a small white RGB24 image surface with a painter begun on it, and
// pixel helpers for the painting tests.
#pragma once
#include "core/gui/paint/JxCairoPainter.h"

#include <cairo.h>

#include <cstdint>
#include <string>

namespace jx::test {

inline constexpr JxColor kWhite{255, 255, 255};
inline constexpr JxColor kRed{255, 0, 0};
inline constexpr JxColor kBlue{0, 0, 255};
inline constexpr JxColor kBlack{0, 0, 0};

class GuiSurface {
public:
    GuiSurface(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr_(cairo_create(surface_))
    {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        JxPlatformPaintEvent event;
        event.nativeContext = cr_;
        event.clientSize = {width, height};
        event.dirtyRect = {0, 0, width, height};
        painter.begin(event);
    }
    ~GuiSurface()
    {
        painter.present();
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    GuiSurface(const GuiSurface&) = delete;
    GuiSurface& operator=(const GuiSurface&) = delete;

    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // 0xRRGGBB of one pixel (flushes pending drawing first).
    std::uint32_t pixel(int x, int y) const
    {
        cairo_surface_flush(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    }
    bool isWhite(int x, int y) const { return pixel(x, y) == 0xFFFFFF; }
    // The pixels as a string of rows, '.' for white, '#' for anything else.
    std::string picture() const
    {
        std::string out;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x)
                out += isWhite(x, y) ? '.' : '#';
            out += '\n';
        }
        return out;
    }
    // Bytes of the whole surface, for comparing two drawings.
    std::string bytes() const
    {
        cairo_surface_flush(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        std::string out;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                out += std::to_string(pixel(x, y)) + ',';
        (void)data;
        return out;
    }
    // Smallest box of non-white pixels; empty when everything is white.
    JxRect inkBox() const
    {
        int minX = width(), minY = height(), maxX = -1, maxY = -1;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (!isWhite(x, y)) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        if (maxX < 0)
            return {};
        return {minX, minY, maxX - minX + 1, maxY - minY + 1};
    }
    cairo_surface_t* surface() const { return surface_; }

    JxCairoPainter painter;

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

} // namespace jx::test
