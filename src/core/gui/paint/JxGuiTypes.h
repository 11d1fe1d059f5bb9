// JxGuiTypes.h: the GUI value types: colours, rectangles, points, sizes, images and the
// paint request a window hands to its painter.
//   JxRect r{0, 0, 10, 10};
//   bool hit = r.contains(3, 4) && JxRect::intersects(r, JxRect{10, 10, 5, 5});
// Plain values; any thread.
#pragma once
#include "core/gui/paint/Forward.h"

#include <cstdint>
#include <vector>

namespace jx {

// Opaque red, green and blue, 0..255 each.
struct JxColor {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const JxColor&, const JxColor&) = default;
};

// A side of 0 or less makes the rectangle empty.
struct JxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
    // x <= px < x + width and y <= py < y + height.
    bool contains(int px, int py) const noexcept;
    // The far edges included: x <= px <= x + width and y <= py <= y + height.
    bool containsInclusive(int px, int py) const noexcept;
    // Whether the rectangles overlap or touch (shared edges and corners count).
    static bool intersects(const JxRect& a, const JxRect& b) noexcept;
    friend bool operator==(const JxRect&, const JxRect&) = default;
};

struct JxPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const JxPoint&, const JxPoint&) = default;
};

struct JxSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const JxSize&, const JxSize&) = default;
};

// Pixels for drawImage. Format 1 is 4 bytes per pixel in the order B, G, R, A (straight
// alpha), rows of width x 4 bytes without padding, top row first.
struct JxImage {
    int width = 0;
    int height = 0;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> bytes;

    // Null when there are no pixel bytes.
    const std::uint8_t* constBits() const noexcept { return bytes.empty() ? nullptr : bytes.data(); }
    std::uint8_t* bits() noexcept { return bytes.empty() ? nullptr : bytes.data(); }
};

// One paint request of a window. On Linux the native context is a cairo_t*, the native
// window the X window id (also the key of the back-buffer cache), the display a Display*.
struct JxPlatformPaintEvent {
    JxRect dirtyRect;
    JxSize clientSize;
    void* nativeContext = nullptr;
    void* nativeWindow = nullptr;
    void* nativeDisplay = nullptr;
};

// The request completed from fallbacks: a missing context takes the fallback context,
// else the fallback window; a missing window takes the fallback window, else the context
// just chosen; a missing display its fallback; a client size with a side <= 0 the fallback
// size; an empty dirty rectangle the whole client area.
JxPlatformPaintEvent completePaintEvent(const JxPlatformPaintEvent& event, void* fallbackContext,
                                        void* fallbackWindow, void* fallbackDisplay,
                                        const JxSize& fallbackSize);

namespace detail {

// A rectangle by its edges, as the window system's dirty regions keep them.
struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const WinRect&, const WinRect&) = default;
};

// Edges inclusive, like JxRect::intersects.
bool winRectsOverlap(const WinRect& a, const WinRect& b) noexcept;
// right = x + width, bottom = y + height, summed in 64 bits; a sum beyond int saturates.
WinRect toWinRect(const JxRect& r) noexcept;

} // namespace detail
} // namespace jx
