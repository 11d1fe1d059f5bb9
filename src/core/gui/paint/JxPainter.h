// JxPainter.h: the drawing contract every widget paints against, the frame operations of
// a platform painter, and the offset painter that lets a child paint in its own
// coordinates.
//   JxOffsetPainter child(&windowPainter, 10, 20);
//   child.fillRect({0, 0, 50, 20}, fill, border, 1);   // reaches the window at (10, 20)
// GUI thread only; nothing here suspends. Painting reports no errors: bad input (empty
// rectangles, null or short point arrays) draws nothing.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

namespace jx {

class JxPainter {
public:
    virtual ~JxPainter() = default;

    virtual void clear(const JxColor& color) = 0;
    virtual void fillRect(const JxRect& rect, const JxColor& fill, const JxColor& border,
                          int borderWidth) = 0;
    // Base: fillRoundedRect with the largest of the four radii.
    virtual void fillRoundedRectCorners(const JxRect& rect, int topLeft, int topRight,
                                        int bottomRight, int bottomLeft, const JxColor& fill,
                                        const JxColor& border, int borderWidth);
    virtual void fillRoundedRect(const JxRect& rect, int radius, const JxColor& fill,
                                 const JxColor& border, int borderWidth) = 0;
    virtual void drawRect(const JxRect& rect, const JxColor& color, int width) = 0;
    // Base: dashes of drawLine along the four sides; a dash + gap of 0 or less draws the
    // sides solid.
    virtual void drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                                int gap);
    virtual void drawLine(int x1, int y1, int x2, int y2, const JxColor& color, int width) = 0;
    // Base: fillRect of the points' bounding box; nothing for a null array or count <= 0.
    virtual void fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                             const JxColor& border, int borderWidth);
    virtual void pushClip(const JxRect& rect) { (void)rect; }
    virtual void popClip() {}
    // Base: fillRect with the same arguments.
    virtual void fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                             int borderWidth);
    // Base: drawRect with the same arguments.
    virtual void drawEllipse(const JxRect& rect, const JxColor& color, int width);
    // source is in image pixels; null draws the whole image.
    virtual void drawImage(const JxRect& target, const JxImage& image, const JxRect* source)
    {
        (void)target, (void)image, (void)source;
    }
    // text is UTF-8; flags are the DrawText format bits (centre 1, right 2, vertical
    // centre 4, bottom 8, word break 16, single line 32).
    virtual void drawText(const JxRect& rect, const JxString& text, int flags,
                          const JxColor& color, const JxFont& font) = 0;
    virtual void finish() {}
    virtual JxPoint mapPoint(const JxPoint& point) { return point; }
    virtual JxRect mapRect(const JxRect& rect) { return rect; }
    // The native drawing handle (a cairo_t*), null when there is none.
    virtual void* nativeHandle() { return nullptr; }
};

// A painter of one window's paint request: begin, the drawing, then finish, flushGdi and
// present in this order. begin on a painter mid-pass first presents that pass.
class JxPlatformPainter : public JxPainter {
public:
    virtual void begin(const JxPlatformPaintEvent& event) = 0;
    virtual void present() = 0;
    virtual void flushGdi() = 0;
};

// Translates every call by (dx, dy) and forwards it; a null inner painter draws nothing.
// Coordinates saturate at the ends of int.
class JxOffsetPainter final : public JxPainter {
public:
    JxOffsetPainter(JxPainter* inner, int dx, int dy) noexcept : inner_(inner), dx_(dx), dy_(dy) {}

    void clear(const JxColor& color) override;
    void fillRect(const JxRect& rect, const JxColor& fill, const JxColor& border,
                  int borderWidth) override;
    // Forwarded as it is, so the inner painter keeps each corner's own radius.
    void fillRoundedRectCorners(const JxRect& rect, int topLeft, int topRight, int bottomRight,
                                int bottomLeft, const JxColor& fill, const JxColor& border,
                                int borderWidth) override;
    void fillRoundedRect(const JxRect& rect, int radius, const JxColor& fill,
                         const JxColor& border, int borderWidth) override;
    void drawRect(const JxRect& rect, const JxColor& color, int width) override;
    void drawDashedRect(const JxRect& rect, const JxColor& color, int width, int dash,
                        int gap) override;
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& color, int width) override;
    void fillPolygon(const JxPoint* points, int count, const JxColor& fill,
                     const JxColor& border, int borderWidth) override;
    void pushClip(const JxRect& rect) override;
    void popClip() override;
    void fillEllipse(const JxRect& rect, const JxColor& fill, const JxColor& border,
                     int borderWidth) override;
    void drawEllipse(const JxRect& rect, const JxColor& color, int width) override;
    // Only the target moves; the source stays in image coordinates.
    void drawImage(const JxRect& target, const JxImage& image, const JxRect* source) override;
    void drawText(const JxRect& rect, const JxString& text, int flags, const JxColor& color,
                  const JxFont& font) override;
    void finish() override;
    JxPoint mapPoint(const JxPoint& point) override;
    JxRect mapRect(const JxRect& rect) override;
    void* nativeHandle() override;

private:
    // Saturates at the ends of int instead of overflowing.
    JxRect moved_(const JxRect& r) const noexcept;

    JxPainter* inner_;
    int dx_;
    int dy_;
};

// Per-corner rounding for any painter from fillRoundedRect, squares for the sharp corners
// and drawLine for the straight edges. Mixed non-zero radii are all drawn with the largest.
void fillRoundedRectPerCorner(JxPainter* painter, const JxRect& rect, int topLeft, int topRight,
                              int bottomRight, int bottomLeft, const JxColor& fill,
                              const JxColor& border, int borderWidth);

} // namespace jx
