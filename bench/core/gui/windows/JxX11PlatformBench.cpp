// The X11 integration against bare Xlib and Cairo on a private Xvfb: an XTest press to
// our callback, the pump over 1000 queued motions, presenting a 1260 x 820 region, and a
// native dialog from open to its first painted frame and back through done.
// Without Xvfb the benchmarks report an error and measure nothing.
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace jx;

// The GUI application, the peer display that injects input, and our window on top.
struct X11Rig {
    std::unique_ptr<JxGuiApplication> app;
    JxX11PlatformIntegration* x11 = nullptr;
    Display* peer = nullptr;
    bool ok = false;

    X11Rig()
    {
        if (!jx::test::startXvfb()) {
            return;
        }
        setenv("DISPLAY", jx::test::xvfbDisplay().c_str(), 1);
        setenv("JX_PLATFORM", "x11", 1);
        app = std::make_unique<JxGuiApplication>();
        x11 = static_cast<JxX11PlatformIntegration*>(app->platformIntegration());
        peer = XOpenDisplay(jx::test::xvfbDisplay().c_str());
        ok = peer != nullptr;
    }
    ~X11Rig()
    {
        if (peer != nullptr) {
            XCloseDisplay(peer);
        }
    }
    // The pump and the posted work, as the loop runs them.
    void turn()
    {
        x11->processEvents();
        while (app->processNextEvent(false) == 0) {
        }
    }
    void waitMapped(JxPlatformWindow* w)
    {
        auto* xw = static_cast<JxX11PlatformWindow*>(w);
        while (!xw->isMapped()) {
            turn();
            test::waitForGuiEvents(*app, 1000);
        }
        XRaiseWindow(x11->display(), xw->xid());
        XSync(x11->display(), False);
    }
};

X11Rig& rig()
{
    static X11Rig r;
    return r;
}

// A bare Xlib client: one window at the top left, the events it asks for.
struct BareClient {
    Display* dpy = XOpenDisplay(jx::test::xvfbDisplay().c_str());
    Window window = 0;
    explicit BareClient(long mask, int w = 200, int h = 100)
    {
        XSetWindowAttributes a{};
        a.event_mask = mask | StructureNotifyMask;
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask, &a);
        XMapRaised(dpy, window);
        XEvent e;
        do {
            XNextEvent(dpy, &e);
        } while (e.type != MapNotify);
    }
    ~BareClient()
    {
        XDestroyWindow(dpy, window);
        XCloseDisplay(dpy);
    }
};

void press(Display* peer)
{
    XTestFakeButtonEvent(peer, 1, True, 0);
    XTestFakeButtonEvent(peer, 1, False, 0);
    XFlush(peer);
}

void BM_PressToCallback_Jx(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    int presses = 0;
    JxPlatformWindowCallbacks cb;
    cb.mousePress = [&](const JxMouseEvent&) { ++presses; };
    cb.mouseDoubleClick = cb.mousePress; // every second press comes within the double-click time
    auto window = r.x11->createWindow("bench", 200, 100, cb, {});
    window->show();
    r.waitMapped(window.get());
    XTestFakeMotionEvent(r.peer, -1, 50, 50, 0);
    XSync(r.peer, False);
    for (auto _ : state) {
        const int before = presses;
        press(r.peer);
        while (presses == before) {
            r.turn();
            if (presses == before) {
                test::waitForGuiEvents(*r.app, 1000);
            }
        }
    }
    window.reset();
    r.turn();
}
BENCHMARK(BM_PressToCallback_Jx)->Unit(benchmark::kMicrosecond);

void BM_PressToCallback_BareXlib(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    BareClient client(ButtonPressMask | ButtonReleaseMask);
    XTestFakeMotionEvent(r.peer, -1, 50, 50, 0);
    XSync(r.peer, False);
    for (auto _ : state) {
        press(r.peer);
        XEvent e;
        do {
            XNextEvent(client.dpy, &e);
        } while (e.type != ButtonPress);
    }
}
BENCHMARK(BM_PressToCallback_BareXlib)->Unit(benchmark::kMicrosecond);

constexpr int kMotions = 1000;

constexpr int kLastX = 60;

// Rounds per row, fixed. Xvfb takes 5 to 15 ms to deliver a round's motions, against
// some 0.1 ms of timed pumping, so rounds picked by timed time (0.5 s of it) ran for a
// minute or more per row, most of it inside XSync: what looked like a hang there.
constexpr int kMotionRounds = 300;

// 999 moves to and fro, the last one to x 60, all read into the receiver's Xlib queue and
// none taken out, so the timed part only pumps. False when the last one is not there
// (another window is under the pointer).
bool queueMotions(Display* peer, Display* receiver)
{
    for (int i = 0; i < kMotions - 1; ++i) {
        XTestFakeMotionEvent(peer, -1, 40 + (i & 1), 40, 0);
    }
    XTestFakeMotionEvent(peer, -1, kLastX, 40, 0);
    XSync(peer, False);     // every motion delivered
    XSync(receiver, False); // and read
    bool queued = false;
    const auto notice = [](Display*, XEvent* e, XPointer seen) -> Bool {
        if (e->type == MotionNotify && e->xmotion.x == kLastX) {
            *reinterpret_cast<bool*>(seen) = true;
        }
        return False; // leave every event in the queue
    };
    XEvent unused;
    (void)XCheckIfEvent(receiver, &unused, notice, reinterpret_cast<XPointer>(&queued));
    return queued;
}

void BM_ThousandMotions_Jx(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    int lastX = 0;
    JxPlatformWindowCallbacks cb;
    cb.mouseMove = [&](const JxMouseEvent& e) { lastX = e.x; };
    auto window = r.x11->createWindow("bench", 200, 100, cb, {});
    window->show();
    r.waitMapped(window.get());
    for (auto _ : state) {
        state.PauseTiming();
        lastX = 0;
        const bool queued = queueMotions(r.peer, r.x11->display());
        state.ResumeTiming();
        if (!queued) {
            state.SkipWithError("the last motion did not reach the window");
            break;
        }
        // Everything is queued: one turn moves to the last place. The deadline only
        // stops a pump that fails to.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lastX != kLastX && std::chrono::steady_clock::now() < deadline) {
            r.turn();
        }
        if (lastX != kLastX) {
            state.SkipWithError("the pump never moved to the last place within 10 s");
            break;
        }
    }
    window.reset();
    r.turn();
}
BENCHMARK(BM_ThousandMotions_Jx)->Unit(benchmark::kMicrosecond)->Iterations(kMotionRounds);

void BM_ThousandMotions_BareXlib(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    BareClient client(PointerMotionMask);
    for (auto _ : state) {
        state.PauseTiming();
        const bool queued = queueMotions(r.peer, client.dpy);
        state.ResumeTiming();
        if (!queued) {
            state.SkipWithError("the last motion did not reach the window");
            break;
        }
        XEvent e;
        do {
            XNextEvent(client.dpy, &e); // queued: never waits
        } while (!(e.type == MotionNotify && e.xmotion.x == kLastX));
    }
}
BENCHMARK(BM_ThousandMotions_BareXlib)->Unit(benchmark::kMicrosecond)->Iterations(kMotionRounds);

constexpr int kPresentW = 1260;
constexpr int kPresentH = 820;

void BM_Present1260x820_Jx(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    auto window = r.x11->createWindow("bench", kPresentW, kPresentH, {}, {});
    window->show();
    r.waitMapped(window.get());
    Display* dpy = r.x11->display();
    const Window xid = reinterpret_cast<Window>(window->nativeHandle());
    cairo_surface_t* target =
        cairo_xlib_surface_create(dpy, xid, DefaultVisual(dpy, DefaultScreen(dpy)), kPresentW, kPresentH);
    cairo_t* cr = cairo_create(target);
    JxCairoPainter painter;
    const JxPlatformPaintEvent event{{0, 0, kPresentW, kPresentH}, {kPresentW, kPresentH}, cr, window->nativeHandle(),
                                     dpy};
    for (auto _ : state) {
        painter.begin(event);
        painter.finish();
        painter.flushGdi();
        painter.present();
        XSync(dpy, False);
    }
    cairo_destroy(cr);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    window.reset();
    r.turn();
}
BENCHMARK(BM_Present1260x820_Jx)->Unit(benchmark::kMicrosecond);

void BM_Present1260x820_RawCairo(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    BareClient client(ExposureMask, kPresentW, kPresentH);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPresentW, kPresentH);
    cairo_surface_t* target = cairo_xlib_surface_create(client.dpy, client.window,
                                                        DefaultVisual(client.dpy, DefaultScreen(client.dpy)),
                                                        kPresentW, kPresentH);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target);
        XSync(client.dpy, False);
    }
    cairo_destroy(cr);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(image);
}
BENCHMARK(BM_Present1260x820_RawCairo)->Unit(benchmark::kMicrosecond);

// A modal dialog over a main window: open, the dialog's first frame painted, done (its
// window destroyed, the owner enabled again).
constexpr int kDialogW = 520, kDialogH = 260;

class PaintCounter : public JxWidget {
public:
    using JxWidget::JxWidget;
    int paints = 0;
    void paintEvent(PaintEvent* e) override
    {
        ++paints;
        JxWidget::paintEvent(e);
    }
};

void BM_DialogOpenPaintDone_Jx(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    std::fflush(stdout);
    JxMainWindow owner(u"owner", 800, 600);
    owner.show();
    r.waitMapped(owner.platformWindow());
    JxDialog dialog(&owner);
    dialog.hide();
    auto* probe = new PaintCounter(dialog.contentWidget());
    probe->setGeometry(0, 0, 40, 20);
    for (auto _ : state) {
        const int before = probe->paints;
        dialog.open();
        while (probe->paints == before) {
            r.turn();
            if (probe->paints == before) {
                test::waitForGuiEvents(*r.app, 1000);
            }
        }
        dialog.done(0);
        XSync(r.x11->display(), False);
    }
    r.turn();
}
BENCHMARK(BM_DialogOpenPaintDone_Jx)->Unit(benchmark::kMicrosecond);

void BM_DialogOpenPaintDone_RawXlib(benchmark::State& state)
{
    X11Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no Xvfb");
        return;
    }
    BareClient owner(ExposureMask, 800, 600);
    Display* dpy = owner.dpy;
    for (auto _ : state) {
        XSetWindowAttributes a{};
        a.event_mask = ExposureMask | StructureNotifyMask;
        a.background_pixmap = None;
        const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 140, 170, kDialogW, kDialogH, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWEventMask | CWBackPixmap, &a);
        XSetTransientForHint(dpy, w, owner.window);
        XMapWindow(dpy, w);
        XEvent e;
        do {
            XNextEvent(dpy, &e);
        } while (!(e.type == Expose && e.xexpose.window == w));
        cairo_surface_t* surface =
            cairo_xlib_surface_create(dpy, w, DefaultVisual(dpy, DefaultScreen(dpy)), kDialogW, kDialogH);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 241 / 255.0, 245 / 255.0, 249 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 18, 18, kDialogW - 36, kDialogH - 74);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        XDestroyWindow(dpy, w);
        XSync(dpy, False);
        while (XPending(dpy) > 0) { // the unmap and destroy notices
            XNextEvent(dpy, &e);
        }
    }
}
BENCHMARK(BM_DialogOpenPaintDone_RawXlib)->Unit(benchmark::kMicrosecond);

} // namespace
