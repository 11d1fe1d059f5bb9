/*
 * Runs the native window behind a top-level widget and turns its callbacks into geometry changes,
 * routed input events and paints. The constructors set the title and then share one construction
 * step, which needs a platform integration and hands the native handle to the widget. The
 * callbacks find the window through a guarded pointer and do nothing once it is deleted. Showing
 * and resizing request a full repaint, which the next completed paint satisfies, and successive
 * mouse moves share a position and time for the velocity. The platform's destruction and the
 * destructor both report the deletion; the first report counts, and only the platform's ends the
 * loop.
 */
#include "core/gui/windows/JxMainWindow.h"

#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/windows/JxDialog.h"
#include "core/object/JxPointer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace jx {

namespace {

std::int64_t steadyNowNs()
{
    // The steady clock never runs backwards, so elapsed times are not negative. Its starting point
    // is arbitrary: only differences between two readings mean anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

JxMainWindow::JxMainWindow(const std::u16string& title, int width, int height)
    : title_(JxString::fromStdWString(title))
{
    construct_(width, height);
}

JxMainWindow::JxMainWindow(const char* title, int width, int height)
    : title_(title == nullptr ? JxString() : JxString(title))
{
    construct_(width, height);
}

JxMainWindow::JxMainWindow(const char16_t* title, int width, int height)
    : title_(JxString::fromWideCString(title))
{
    construct_(width, height);
}

void JxMainWindow::construct_(int width, int height)
{
    // clock_ is still empty here, so this is the steady clock. The nonzero stamp means that the
    // first mouse move already carries a movement, measured from (0, 0).
    lastMoveNs_ = now_();
    JxPlatformIntegration* p = detail::platformIntegration();
    if (p == nullptr) {
        // Leaving a constructor by an exception means that the destructor does not run, so no
        // deletion message is printed for a window that was never made.
        throw std::runtime_error("JxGuiApplication instance must exist before creating JxMainWindow.");
    }
    platformWindow_ = p->createWindow(detail::cleanWindowText(title_), width, height, callbacks_(), {});
    void* handle = platformWindow_->nativeHandle();
    setNativeWindow({handle, platformWindow_->nativeDisplay()});
    const JxRect client = detail::clientRect(handle);
    const JxPoint at = absolutePosition();
    // Each dimension is replaced on its own: the client size reported by the platform wins when it
    // is at least 1, otherwise the requested one stands. A client of 0 x 600 for a requested 800 x
    // 600 gives 800 x 600.
    setGeometry(at.x, at.y, client.width >= 1 ? client.width : width, client.height >= 1 ? client.height : height);
    applyTitle_();
}

JxMainWindow::~JxMainWindow()
{
    // Deleting the object leaves the loop running, hence false. After the platform has already
    // destroyed the window this prints nothing.
    reportDeletion_(false);
    // An About dialog in its own window has no parent, so no child deletion would reach
    // it; it goes first, while the owner window it re-enables still exists.
    delete aboutDialog_.data();
    platformWindow_.reset(); // a deleted platform window calls no destroyed callback
    // The base class destructor still runs after this, and must not find the handles of a window
    // that is gone.
    setNativeWindow({});
}

JxPlatformWindowCallbacks JxMainWindow::callbacks_()
{
    // The X window posts most callbacks onto the loop, so one may run after this window
    // is gone: each looks it up first.
    const JxPointer<JxMainWindow> self(this);
    JxPlatformWindowCallbacks c;
    c.resize = [self](const JxPlatformSize& size) {
        if (JxMainWindow* w = self.data()) {
            w->onPlatformResize_(size);
        }
    };
    c.mousePress = [self](const JxMouseEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeMousePress_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseDoubleClick = [self](const JxMouseEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeMouseDoubleClick_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseRelease = [self](const JxMouseEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeMouseRelease_(e.x, e.y, e.button, e.ctrl, e.shift, e.alt);
        }
    };
    c.mouseMove = [self](const JxMouseEvent& e) {
        if (JxMainWindow* w = self.data()) {
            w->onPlatformMouseMove_(e);
        }
    };
    c.mouseLeave = [self] {
        if (JxMainWindow* w = self.data()) {
            w->onPlatformMouseLeave_();
        }
    };
    c.wheel = [self](const JxMouseEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeWheel_(e.x, e.y, e.delta, e.ctrl, e.shift, e.alt);
        }
    };
    c.keyPress = [self](const JxKeyEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeKeyPress_(e.key, e.ctrl, e.shift, e.alt, static_cast<std::uint16_t>(e.character),
                                       e.pressed);
        }
    };
    c.keyRelease = [self](const JxKeyEvent& e) {
        if (JxMainWindow* w = self.data()) {
            (void)w->onNativeKeyRelease_(e.key, e.ctrl, e.shift, e.alt);
        }
    };
    c.destroyed = [self] {
        if (JxMainWindow* w = self.data()) {
            w->onPlatformDestroyed_();
        }
    };
    c.paint = [self](const JxPlatformPaintEvent& e) {
        if (JxMainWindow* w = self.data()) {
            w->onPlatformPaint_(e);
        }
    };
    c.closeRequested = [self] {
        JxMainWindow* w = self.data();
        // A window already deleted has nobody to object, so the close is allowed. The null test
        // must stand first, as it keeps the call from a dead object.
        return w == nullptr || w->onPlatformCloseRequested_();
    };
    return c;
}

void JxMainWindow::setWindowTitle(const std::u16string& title) { setWindowTitle(JxString::fromStdWString(title)); }

void JxMainWindow::setWindowTitle(const JxString& title)
{
    title_ = title;
    applyTitle_();
}

void JxMainWindow::applyTitle_()
{
    if (platformWindow_) {
        platformWindow_->setTitle(title_);
    }
}

void JxMainWindow::setWindowIcon(std::unique_ptr<JxImage> icon)
{
    // The assignment frees the previous image, so a pointer obtained earlier from windowIcon() is
    // dead from here on. The window stays the owner; the native call gets only a plain pointer.
    windowIcon_ = std::move(icon);
    if (platformWindow_) {
        // One _NET_WM_ICON stands for both the small and the big icon.
        (void)detail::setNativeWindowIcon(platformWindow_->nativeHandle(), windowIcon_.get());
    }
}

void JxMainWindow::show()
{
    if (platformWindow_) {
        // Read again at each show and passed on first, so that the native window already has its
        // limit when it appears.
        const JxSize minimum = minimumSize();
        platformWindow_->setMinimumSize(minimum.width, minimum.height);
        platformWindow_->show();
    }
    // The first paint after a show covers the whole client area, whatever dirty rectangle comes
    // with it.
    fullRepaintPending_ = true;
    setVisible(true);
}

void JxMainWindow::hide()
{
    if (platformWindow_) {
        platformWindow_->hide();
    }
    setVisible(false);
}

void JxMainWindow::setMoveClock_(std::function<std::int64_t()> nowNs)
{
    clock_ = std::move(nowNs);
    // The old stamp came from another clock; without a new one the next move would subtract times
    // that have nothing in common.
    lastMoveNs_ = now_();
}

// Calling an empty std::function throws, so the steady clock steps in until a clock is set.
std::int64_t JxMainWindow::now_() const { return clock_ ? clock_() : steadyNowNs(); }

void JxMainWindow::reportDeletion_(bool endLoop)
{
    if (deletionReported_) {
        return;
    }
    // Set for good by the first caller, which thereby also decides about the loop: once the
    // destructor has reported with false, a later report with true no longer ends it.
    deletionReported_ = true;
    std::fputs("MainWindow is being deleted.\n", stdout);
    // Pushes the line out at once, also when stdout is a file or pipe and would hold it back.
    std::fflush(stdout);
    if (JxGuiApplication* app = JxGuiApplication::instance(); endLoop && app != nullptr) {
        app->exit(0);
    }
}

// --- Callbacks -------------------------------------------------------------------------------

void JxMainWindow::onPlatformResize_(const JxPlatformSize& size)
{
    // Set before the geometry changes, so the next paint covers the whole client area and not just
    // the strip a larger window has uncovered.
    fullRepaintPending_ = true;
    const JxPoint at = absolutePosition();
    setGeometry(at.x, at.y, size.width, size.height);
}

void JxMainWindow::onPlatformMouseMove_(const JxMouseEvent& record)
{
    MouseEvent e(Event::MouseMove, record.x, record.y, record.button, record.ctrl, record.shift, record.alt);
    const std::int64_t now = now_();
    // A stamp of 0 follows a mouse leave: the first move after it goes out without a movement, as
    // the old position tells nothing about it.
    if (lastMoveNs_ != 0) {
        const std::int64_t elapsedMs = (now - lastMoveNs_) / 1'000'000;
        const int dx = record.x - lastMouseX_, dy = record.y - lastMouseY_;
        // Pixels per second from whole milliseconds: 10 pixels in 20 ms give 500. Two moves within
        // the same millisecond give 0, which also avoids a division by zero.
        const double vx = elapsedMs >= 1 ? dx / static_cast<double>(elapsedMs) * 1000.0 : 0.0;
        const double vy = elapsedMs >= 1 ? dy / static_cast<double>(elapsedMs) * 1000.0 : 0.0;
        e.setMovement(dx, dy, vx, vy);
    }
    // Stored before the event is sent, because a handler may delete this window and its members
    // cannot be touched afterwards.
    lastMoveNs_ = now;
    lastMouseX_ = record.x, lastMouseY_ = record.y;
    const JxPoint at = absolutePosition(), origin = nativeClientOrigin_();
    e.setGlobalPos(record.x + at.x + origin.x, record.y + at.y + origin.y);
    // Read while the window surely exists: the check after the dispatch needs it to tell whether a
    // handler deleted the window. Everything below that check uses members.
    const std::uint64_t serial = this->serial();
    const bool accepted = dispatchMouseEvent_(&e);
    if (!JxObject::isAlive(this, serial)) {
        return;
    }
    // When no widget accepted the move, the arrow replaces whatever cursor was set before. A
    // handler may also have cost the window its native handle, hence the null test.
    if (!accepted && nativeWindow().window != nullptr) {
        detail::setArrowCursor(nativeWindow().window);
    }
    JxToolTip::instance().trackMouse_(detail::WidgetRouteKey(), this, hoveredWidget(), record.x, record.y);
}

void JxMainWindow::onPlatformMouseLeave_()
{
    // Without this, a pointer that comes back at another edge would report the jump across the
    // window as a movement. It comes first because the leave handlers may delete the window.
    lastMoveNs_ = 0;
    onNativeMouseLeave_();
}

void JxMainWindow::onPlatformDestroyed_()
{
    // The handles go before the report, since the native window behind them no longer exists.
    setNativeWindow({});
    reportDeletion_(true);
}

bool JxMainWindow::onPlatformCloseRequested_()
{
    CloseEvent e;
    closeEvent(&e);
    // Only the local event is read after closeEvent, not a member. An ignored event returns false,
    // and the window stays.
    return e.isAccepted();
}

void JxMainWindow::onPlatformPaint_(const JxPlatformPaintEvent& event)
{
    JxPlatformIntegration* p = detail::platformIntegration();
    if (p == nullptr || !platformWindow_) {
        return;
    }
    void* handle = platformWindow_->nativeHandle();
    const JxRect client = detail::clientRect(handle);
    // The platform's current client size comes first, then the size sent with the event, then the
    // widget's own, separately for width and height. The lower limit of 1 below keeps the paint
    // area from being empty.
    int w = client.width >= 1 ? client.width : (event.clientSize.width >= 1 ? event.clientSize.width : width());
    int h = client.height >= 1 ? client.height : (event.clientSize.height >= 1 ? event.clientSize.height : height());
    w = std::max(w, 1), h = std::max(h, 1);
    bool sizeChanged = false;
    // The widget takes the real size before it is painted, so its content is laid out for the area
    // it is about to fill. The whole area is then painted too.
    if (w != width() || h != height()) {
        resize(w, h);
        sizeChanged = true;
    }
    JxRect area{0, 0, w, h};
    const JxRect& r = event.dirtyRect;
    if (!fullRepaintPending_ && !sizeChanged && r.width >= 1 && r.height >= 1) {
        // Clips the dirty rectangle to the client area, adding in 64 bits so that position plus
        // size cannot overflow. In a 100 x 100 client {-5, 10, 30, 20} becomes {0, 10, 25, 20};
        // {120, 0, 10, 10} lies outside, gives a width of -20 and leaves the whole area to be
        // painted.
        const long long x = std::max(r.x, 0), y = std::max(r.y, 0);
        const long long cw = std::min<long long>(static_cast<long long>(r.x) + r.width, w) - x;
        const long long ch = std::min<long long>(static_cast<long long>(r.y) + r.height, h) - y;
        if (cw >= 1 && ch >= 1) {
            area = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(cw), static_cast<int>(ch)};
        }
    }
    JxPlatformPaintEvent request = event;
    request.dirtyRect = area;
    // The clear stands in for the window class's background brush.
    renderWidgetPaintEvent(this, p, request, nativeWindow(), w, h, true, true, this);
    // Reached only after a paint. The early return above leaves the request standing for the next
    // one.
    fullRepaintPending_ = false;
}

} // namespace jx
