// JxDemoWindow.h: the callbacks that let a demo's root widget live in a native window:
// input goes to the root's entry points, paints render the tree, and closing the window
// ends the application's loop.
//   std::unique_ptr<JxPlatformWindow> window;
//   window = p->createWindow("Demo", w, h, jx::demo::rootCallbacks(root, p, window, app), {});
#pragma once
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <cstdint>
#include <memory>

namespace jx::demo {

// window is read at paint time, so it may be set after the callbacks are made.
inline JxPlatformWindowCallbacks rootCallbacks(JxWidget* r, JxPlatformIntegration* p,
                                               std::unique_ptr<JxPlatformWindow>& window, JxGuiApplication& app)
{
    JxPlatformWindowCallbacks c;
    c.resize = [r](const JxPlatformSize& s) { r->setGeometry(0, 0, s.width, s.height); };
    c.mousePress = [r](const JxMouseEvent& e) { (void)r->onNativeMousePress_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt); };
    c.mouseRelease = [r](const JxMouseEvent& e) {
        (void)r->onNativeMouseRelease_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
    };
    c.mouseDoubleClick = [r](const JxMouseEvent& e) {
        (void)r->onNativeMouseDoubleClick_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
    };
    c.mouseMove = [r](const JxMouseEvent& e) { (void)r->onNativeMouseMove_(e.x, e.y, e.ctrl, e.shift, e.alt); };
    c.mouseLeave = [r] { r->onNativeMouseLeave_(); };
    c.wheel = [r](const JxMouseEvent& e) { (void)r->onNativeWheel_(e.x, e.y, e.delta, e.ctrl, e.shift, e.alt); };
    c.keyPress = [r](const JxKeyEvent& e) {
        (void)r->onNativeKeyPress_(e.key, e.ctrl, e.shift, e.alt, static_cast<std::uint16_t>(e.character), e.pressed);
    };
    c.keyRelease = [r](const JxKeyEvent& e) { (void)r->onNativeKeyRelease_(e.key, e.ctrl, e.shift, e.alt); };
    c.paint = [&window, r, p](const JxPlatformPaintEvent& e) {
        if (window) {
            renderWidgetPaintEvent(r, p, e, {window->nativeHandle(), window->nativeDisplay()}, r->width(),
                                   r->height(), true, true, r);
        }
    };
    c.destroyed = [r, &app] {
        r->setNativeWindow({});
        app.exit(0);
    };
    return c;
}

} // namespace jx::demo
