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
    r->connectNativeInput(c);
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
