// Opening and closing a combo box's popup window on a private Xvfb, against the bare Xlib
// calls such a window needs: create, map, both grabs, ungrab, destroy. Ours also reads
// the popup's style and shapes the window. Without Xvfb the benchmarks report an error.
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxComboBox.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace jx;

// box is a child of root and is not deleted here. ok turns true only as the constructor's last
// step, so while it is false box, root and window may still be null and must not be used.
struct PopupRig {
    std::unique_ptr<JxGuiApplication> app;
    std::unique_ptr<JxWidget> root;
    std::unique_ptr<JxPlatformWindow> window;
    JxComboBox* box = nullptr;
    bool ok = false;

    PopupRig()
    {
        if (!jx::test::startXvfb()) {
            return;
        }
        setenv("DISPLAY", jx::test::xvfbDisplay().c_str(), 1);
        const char* before = std::getenv("JX_PLATFORM");
        // Copied because the setenv below may invalidate the pointer getenv returned; afterwards
        // before serves only for its null test, which tells an unset variable from a set one.
        const std::string kept = before != nullptr ? before : "";
        setenv("JX_PLATFORM", "x11", 1);
        app = std::make_unique<JxGuiApplication>();
        // The other benchmarks choose their own platform.
        if (before != nullptr) {
            setenv("JX_PLATFORM", kept.c_str(), 1);
        } else {
            unsetenv("JX_PLATFORM");
        }
        root = std::make_unique<JxWidget>();
        root->resize(300, 200);
        box = new JxComboBox(root.get());
        box->move(10, 10);
        for (const char* item : {"All", "TCP", "UDP", "ICMP"}) {
            box->addItem(JxString(item));
        }
        window = app->platformIntegration()->createWindow("bench", 300, 200, {}, {});
        window->show();
        // root did not create this window and is only given its handle and display, so the window
        // has to exist before this call and outlive root.
        root->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
        ok = true;
    }
    ~PopupRig()
    {
        // root goes first because it holds the handles of window, and app last because its
        // platform integration made that window. Left to the members' own order, window would be
        // destroyed before root. After an early return each reset does nothing.
        root.reset();
        window.reset();
        app.reset();
    }
};

void BM_PopupOpenClose_Jx(benchmark::State& state)
{
    // Made and torn down in each run, not left to static destruction.
    PopupRig r;
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        r.box->showPopup();
        if (r.box->nativePopup() == nullptr) {
            state.SkipWithError("the popup window was refused");
            return;
        }
        r.box->hidePopup();
        // Inside the timed loop, so that the events of one popup do not pile up behind the next;
        // the raw loop drains its queue too.
        r.app->platformIntegration()->processEvents();
    }
}
BENCHMARK(BM_PopupOpenClose_Jx)->Unit(benchmark::kMicrosecond);

void BM_PopupOpenClose_RawXlib(benchmark::State& state)
{
    if (!jx::test::startXvfb()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    Display* dpy = XOpenDisplay(jx::test::xvfbDisplay().c_str());
    if (dpy == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    XSetWindowAttributes owner{};
    const Window ownerWindow = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, CopyFromParent,
                                             InputOutput, CopyFromParent, 0, &owner);
    XMapWindow(dpy, ownerWindow);
    XSync(dpy, False);
    const long mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                      PointerMotionMask | LeaveWindowMask | FocusChangeMask;
    for (auto _ : state) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = mask;
        const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 10, 44, 220, 128, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XSetTransientForHint(dpy, w, ownerWindow);
        XMapRaised(dpy, w);
        // A grab on a window that is not viewable fails with GrabNotViewable, so the create and
        // map are completed first. override_redirect keeps a window manager from holding up the
        // map.
        XSync(dpy, False);
        const bool grabbed = XGrabPointer(dpy, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                          GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess &&
                             XGrabKeyboard(dpy, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (!grabbed) {
            state.SkipWithError("a grab was refused");
            // Leaves by break, not return, so that the display is still closed below, which also
            // frees w and a pointer grab already taken.
            break;
        }
        XUngrabKeyboard(dpy, CurrentTime);
        XUngrabPointer(dpy, CurrentTime);
        XDestroyWindow(dpy, w);
        XFlush(dpy);
        // XNextEvent blocks on an empty queue, hence the XPending test before each call.
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
        }
    }
    XDestroyWindow(dpy, ownerWindow);
    XCloseDisplay(dpy);
}
BENCHMARK(BM_PopupOpenClose_RawXlib)->Unit(benchmark::kMicrosecond);

} // namespace
