/*
 * Forwards questions and requests about a native window to the platform integration of the running
 * GUI application. A call that names a window first goes through one shared lookup, and without a
 * handle or an integration it does nothing or answers an empty value. Whether a non-null handle
 * still belongs to a window is left to the integration. Two helpers, the rectangle intersection
 * and the icon check, are plain calculations that need no application.
 */
#include "core/gui/platform/JxNativeWindow.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"

#include <algorithm>

namespace jx::detail {

namespace {
// Asks for the application without the create flag, so a late or early question about a window
// never makes one. The result is also null when the application holds no integration, which is why
// callers test just this pointer.
JxPlatformIntegration* integrationFor(void* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    JxGuiApplication* app = JxGuiApplication::instance();
    return app == nullptr ? nullptr : app->platformIntegration();
}
} // namespace

void setNativeWindowEnabled(void* window, bool enabled)
{
    if (JxPlatformIntegration* p = integrationFor(window)) {
        p->setWindowEnabled(window, enabled);
    }
}

bool isNativeWindowEnabled(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && p->isWindowEnabled(window);
}

JxRect nativeWindowRect(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p == nullptr ? JxRect{} : p->windowRect(window);
}

bool activateNativeWindow(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && p->activateWindow(window);
}

bool setNativeWindowIcon(void* window, const JxImage* icon)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && p->setWindowIcon(window, icon);
}

void setArrowCursor(void* window)
{
    if (JxPlatformIntegration* p = integrationFor(window)) {
        p->setArrowCursor(window);
    }
}

void setNativeCursor(void* window, CursorType shape)
{
    if (JxPlatformIntegration* p = integrationFor(window)) {
        p->setCursorShape(window, static_cast<int>(shape));
    }
}

JxRect primaryScreenRect()
{
    // There is no handle to pass here, and integrationFor answers null for a null handle, so the
    // application and its integration are tested directly.
    JxGuiApplication* app = JxGuiApplication::instance();
    return app == nullptr || app->platformIntegration() == nullptr ? JxRect{}
                                                                   : app->platformIntegration()->primaryScreenRect();
}

bool enableGestures(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && p->enableGestures(window);
}

JxRect clientRect(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    if (p == nullptr) {
        return {};
    }
    const JxPlatformIntegration::WindowState state = p->windowState(window);
    if (!state.exists) {
        return {};
    }
    // The origin is 0, 0 because the rectangle is in the window's own coordinates; clientOrigin
    // gives its place on screen. A negative size counts as 0.
    return {0, 0, std::max(state.width, 0), std::max(state.height, 0)};
}

JxPoint clientOrigin(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p == nullptr ? JxPoint{} : p->clientOrigin(window);
}

JxRect intersectRect(const JxRect& a, const JxRect& b) noexcept
{
    // The edges are 64-bit because x + width can exceed an int. {0, 0, 10, 10} and {6, 4, 10, 10}
    // give left 6, top 4, right 10, bottom 10, so {6, 4, 4, 6}. Rectangles that merely touch have
    // right == left and count as apart. The casts back fit, since the shared width is no larger
    // than either input's.
    const long long left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const long long right = std::min(static_cast<long long>(a.x) + a.width, static_cast<long long>(b.x) + b.width);
    const long long bottom =
        std::min(static_cast<long long>(a.y) + a.height, static_cast<long long>(b.y) + b.height);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

bool isNativeWindowHidden(void* window)
{
    JxPlatformIntegration* p = integrationFor(window);
    if (p == nullptr) {
        return false;
    }
    const JxPlatformIntegration::WindowState state = p->windowState(window);
    // Minimised is tested apart from visible, because a window can be reported visible and
    // minimised at once.
    return state.exists && (!state.visible || state.minimized);
}

std::uint32_t keepPaintedPixels(void* window, void* cairoContext, const JxRect& rect)
{
    JxPlatformIntegration* p = integrationFor(window);
    // Id 0 means that nothing was kept; the three calls below refuse it before asking the
    // integration.
    return p == nullptr || cairoContext == nullptr || rect.isEmpty() ? 0 : p->keepPaintedPixels(window, cairoContext, rect);
}

bool showKeptPixels(void* window, std::uint32_t id)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && id != 0 && p->showKeptPixels(window, id);
}

bool showKeptPixelsAfter(void* window, std::uint32_t id, int afterMs)
{
    JxPlatformIntegration* p = integrationFor(window);
    return p != nullptr && id != 0 && afterMs > 0 && p->showKeptPixelsAfter(window, id, afterMs);
}

void forgetKeptPixels(void* window, std::uint32_t id)
{
    if (JxPlatformIntegration* p = integrationFor(window); p != nullptr && id != 0) {
        p->forgetKeptPixels(window, id);
    }
}

void invalidateWindowRect(void* window, const JxRect& rect)
{
    JxPlatformIntegration* p = integrationFor(window);
    if (p == nullptr || rect.isEmpty()) {
        return;
    }
    // Noted with the repaint scheduler before the integration hears of it. An empty rectangle has
    // returned by now, so it leaves no note.
    noteRepaintRequest(window);
    const WinRect r = toWinRect(rect);
    const int edges[4] = {r.left, r.top, r.right, r.bottom};
    p->invalidateNative(window, edges);
}

bool isWholeIconImage(const JxImage& image) noexcept
{
    // The byte count must match exactly: 32 x 32 needs 4096 bytes, and a shorter or longer buffer
    // is refused. The cast makes the product a size_t.
    return image.format == 1 && image.width >= 1 && image.width <= 256 && image.height >= 1 &&
           image.height <= 256 && image.bytes.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

void wakeGuiLoop()
{
    JxGuiApplication* app = JxGuiApplication::instance();
    if (app != nullptr && app->platformIntegration() != nullptr && !app->flushesRepaintsBeforeSleep()) {
        app->platformIntegration()->wakeUp();
    }
}

} // namespace jx::detail
