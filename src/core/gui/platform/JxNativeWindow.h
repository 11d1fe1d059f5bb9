// JxNativeWindow.h: what the dialog and widget code asks of a native window by its handle,
// through the GUI application's integration: enabling, the outer and client rectangles,
// activation, the icon, the cursor, and repainting a rectangle.
//   jx::detail::setNativeWindowEnabled(owner, false);   // input to owner is dropped
//   JxRect frame = jx::detail::nativeWindowRect(dialogWindow);
// GUI thread only. Without a GUI application or for an unknown handle each does nothing
// and answers the empty value.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxWidgetEnums.h"

#include <cstdint>

namespace jx::detail {

// The window registry's flag; input to a disabled window is dropped.
void setNativeWindowEnabled(void* window, bool enabled);
[[nodiscard]] bool isNativeWindowEnabled(void* window);
// The outer rectangle on screen: the client area grown by _NET_FRAME_EXTENTS.
[[nodiscard]] JxRect nativeWindowRect(void* window);
// Asks for the foreground (_NET_ACTIVE_WINDOW) and raises; a window manager may refuse.
// False for an unknown window.
bool activateNativeWindow(void* window);
// A 32 x 32 format-1 image as _NET_WM_ICON; null removes the icon. False when the window
// is unknown or the image is not a whole format-1 image.
bool setNativeWindowIcon(void* window, const JxImage* icon);
// The arrow pointer over the window, set only when it shows another one.
void setArrowCursor(void* window);
// The pointer of a CursorType over the window (Default: the arrow), set only when it
// shows another one.
void setNativeCursor(void* window, CursorType shape);
// The primary monitor's rectangle (the flagged one, else the first); 1920 x 1080
// off-screen; empty without a GUI application.
[[nodiscard]] JxRect primaryScreenRect();
// Pan gestures reach the window's wheel callback; false without touch events.
bool enableGestures(void* window);
// {0, 0, client width, client height}; all 0 without a window.
[[nodiscard]] JxRect clientRect(void* window);
// The client area's top-left corner on screen; (0, 0) without a window.
[[nodiscard]] JxPoint clientOrigin(void* window);
// {0, 0, 0, 0} unless the rectangles share an area of positive width and height.
[[nodiscard]] JxRect intersectRect(const JxRect& a, const JxRect& b) noexcept;
// A window that exists and shows nothing (unmapped, hidden, minimised): an animation in it
// has nothing to change. False for an unknown window.
[[nodiscard]] bool isNativeWindowHidden(void* window);
// Adds rect {x, y, w, h} to the window's update region at once.
void invalidateWindowRect(void* window, const JxRect& rect);
// A format-1 image of 1 to 256 pixels a side holding all its bytes: what a window icon
// may be.
[[nodiscard]] bool isWholeIconImage(const JxImage& image) noexcept;
// The window system's copy of what the current paint of the window leaves in rect
// (device pixels of cairoContext), and putting it back later in place of a repaint (see
// JxPlatformIntegration::keepPaintedPixels): 0 and false where there is none.
[[nodiscard]] std::uint32_t keepPaintedPixels(void* window, void* cairoContext, const JxRect& rect);
[[nodiscard]] bool showKeptPixels(void* window, std::uint32_t id);
// Shown afterMs after what the window system was asked before (see
// JxPlatformIntegration::showKeptPixelsAfter); false where it cannot time it.
[[nodiscard]] bool showKeptPixelsAfter(void* window, std::uint32_t id, int afterMs);
void forgetKeptPixels(void* window, std::uint32_t id);
// Turns a GUI loop that sleeps in its wait; nothing on the loop's own thread while its
// turn still flushes the repaints asked for before it sleeps.
void wakeGuiLoop();

} // namespace jx::detail
