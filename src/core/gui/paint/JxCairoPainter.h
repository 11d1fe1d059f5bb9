// JxCairoPainter.h: the one platform painter: Cairo for shapes and images, Pango for text.
//   JxCairoPainter painter;
//   painter.begin(event);            // event.nativeContext is a cairo_t*
//   painter.fillRect({0, 0, 10, 10}, fill, border, 1);
//   painter.finish(); painter.flushGdi(); painter.present();
// GUI thread only; nothing here suspends or reports errors: bad input draws nothing.
//
// A target on an image surface is painted directly; any other target is drawn into the
// window's cached RGB24 back buffer and only the dirty rectangle, cut to the client area,
// is copied to it. Fills, plain rectangles and straight lines follow GDI's whole-pixel
// rules without antialiasing: fillRect covers [x, x + w) x [y, y + h); a pen of width n
// covers n pixels centred on the one-pixel outer ring (the odd pixel towards the top
// left); a straight line leaves out its last pixel. Rounded boxes, ellipses, slanted lines,
// polygons and images are antialiased; inset pens stroke a path inset by half their width.
//
// Coordinates may lie anywhere in int: rectangles, lines and clips are cut in 64 bits to
// the current clip before they reach Cairo (whose fixed point wraps past about 2^23 px),
// and a path or text whose box misses the clip is skipped.
#pragma once
#include "core/gui/paint/JxCairoClip.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"

#include <vector>

struct _cairo;
struct _cairo_surface;
struct _PangoLayout;

namespace jx {

class JxCairoPainter final : public JxPlatformPainter {
public:
    JxCairoPainter() = default;
    JxCairoPainter(const JxCairoPainter&) = delete;
    JxCairoPainter& operator=(const JxCairoPainter&) = delete;
    // Presents a pass still due, then releases everything.
    ~JxCairoPainter() override;

    void clear(const JxColor& color) override;
    void fillRect(const JxRect& rect, const JxColor& fill, const JxColor& border,
                  int borderWidth) override;
    void fillRoundedRectCorners(const JxRect& rect, int topLeft, int topRight, int bottomRight,
                                int bottomLeft, const JxColor& fill, const JxColor& border,
                                int borderWidth) override;
    void fillRoundedRect(const JxRect& rect, int radius, const JxColor& fill,
                         const JxColor& border, int borderWidth) override;
    void drawRect(const JxRect& rect, const JxColor& color, int width) override;
    // Dash and gap are ignored: one fixed dash pattern of the pen width, flat caps.
    void drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                        int gap) override;
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& color, int width) override;
    // Even-odd fill; nothing for a null array or fewer than 3 points.
    void fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                     const JxColor& border, int borderWidth) override;
    void pushClip(const JxRect& rect) override;
    // Nothing without a matching pushClip.
    void popClip() override;
    void fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                     int borderWidth) override;
    void drawEllipse(const JxRect& rect, const JxColor& color, int width) override;
    // Format 1 only, and only when the image holds width x height x 4 bytes.
    void drawImage(const JxRect& target, const JxImage& image, const JxRect* source) override;
    // Plain text (no markup, no '&' prefix); malformed UTF-8 draws U+FFFD and the text ends
    // at its first NUL. Never throws on text.
    void drawText(const JxRect& rect, const JxString& text, int flags, const JxColor& color,
                  const JxFont& font) override;
    void finish() override;
    // The drawing cairo_t* (the back buffer's when double-buffered), null outside a pass.
    void* nativeHandle() override;

    void begin(const JxPlatformPaintEvent& event) override;
    void present() override;
    void flushGdi() override;

    bool isDoubleBuffered() const noexcept { return doubleBuffered_; }
    // How many text font descriptions this painter has built; equal fonts share one.
    int textDescriptionsBuilt() const noexcept { return textDescriptionsBuilt_; }

private:
    // The current clip in user space: the target's clip, cut by every pushed rectangle.
    const detail::ClipBox& clip_() const noexcept;
    // Fills the box (already cut to the clip) without antialiasing.
    void fillBox_(const detail::ClipBox& box, const JxColor& color);
    void copyToWindow_();
    void endPass_() noexcept;
    void ring_(const JxRect& rect, int penWidth, const JxColor& color);
    void roundedPath_(double x, double y, double w, double h, const double radii[4]);
    void strokeRoundedInset_(const JxRect& rect, const double radii[4], const JxColor& color,
                             int width, bool roundCaps);

    _cairo* cr_ = nullptr;
    _cairo* windowCr_ = nullptr;
    _cairo_surface* buffer_ = nullptr;
    void* window_ = nullptr;
    int clipDepth_ = 0;
    std::vector<detail::ClipBox> clips_; // the target's clip, then one per pushClip
    bool doubleBuffered_ = false;
    bool finished_ = false;
    bool presented_ = false;
    JxSize client_;
    detail::WinRect dirty_;

    // Text state kept across passes: the layout and the description of the last font.
    _PangoLayout* layout_ = nullptr;
    JxFont textFont_;
    _PangoFontDescription* textDescription_ = nullptr;
    int textDescriptionsBuilt_ = 0;
};

} // namespace jx
