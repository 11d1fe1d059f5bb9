/*
 * Runs a popup as an override-redirect X window that holds the pointer and keyboard grabs for as
 * long as it is open. create() builds the window and takes both grabs, or gives back null with
 * everything undone. X events then enter through handle_, which passes input to the callbacks
 * until the first lost grab, lost focus or unmap, reported once as deactivated. Exposes and
 * update() just set dirty_, and paint_ later redraws the whole client area. window_ being nonzero
 * marks the native side as alive, and destroyNative_ is the one place that clears it after the
 * window was made.
 */
#include "core/gui/platform/JxX11PopupWindow.h"

#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/paint/JxCairoPath.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11Input.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11WindowImage.h"
#include "core/gui/platform/JxX11WindowShape.h"
#include "core/log/JxLog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>

namespace jx {

namespace {
// handle_ depends on these: without LeaveWindowMask, FocusChangeMask or StructureNotifyMask the
// matching sign that the popup lost its hold (LeaveNotify, FocusOut, UnmapNotify) would not
// arrive.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | FocusChangeMask;
// XGrabPointer accepts pointer event bits only; a key or exposure bit here would make the request
// fail with BadValue.
constexpr unsigned int kPointerMask =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

// Takes Alt from Mod1. Button and wheel delta are left for the caller to fill in, and the KeyPress
// case uses it for the modifiers alone.
JxMouseEvent mouseAt(int x, int y, unsigned int state)
{
    JxMouseEvent e;
    e.x = x, e.y = y;
    e.ctrl = (state & ControlMask) != 0;
    e.shift = (state & ShiftMask) != 0;
    e.alt = (state & Mod1Mask) != 0;
    return e;
}
} // namespace

std::unique_ptr<JxX11PopupWindow> JxX11PopupWindow::create(JxX11PlatformIntegration* owner,
                                                            unsigned long ownerWindow, const JxRect& screenRect,
                                                            const JxPopupWindowCallbacks& callbacks,
                                                            const JxPopupWindowOptions& options)
{
    if (owner == nullptr) {
        return nullptr;
    }
    JxRect rect = screenRect;
    // X refuses a window with a zero side, and a negative one would turn huge in build_'s cast to
    // unsigned: a 0 by -5 rectangle becomes 1 by 1.
    rect.width = std::max(rect.width, 1);
    rect.height = std::max(rect.height, 1);
    std::unique_ptr<JxX11PopupWindow> popup(new JxX11PopupWindow(owner, rect, callbacks));
    if (!popup->build_(ownerWindow, options)) {
        return nullptr; // the destructor released what was taken
    }
    return popup;
}

JxX11PopupWindow::JxX11PopupWindow(JxX11PlatformIntegration* owner, const JxRect& rect,
                                   const JxPopupWindowCallbacks& callbacks)
    : owner_(owner), rect_(rect), callbacks_(callbacks)
{
}

JxX11PopupWindow::~JxX11PopupWindow() { destroyNative_(); }

// Once the window exists, each failure must go through destroyNative_, which gives back a pointer
// grab already held when the keyboard is refused and takes the popup off the owner's list.
bool JxX11PopupWindow::build_(unsigned long ownerWindow, const JxPopupWindowOptions& options)
{
    Display* dpy = owner_->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True; // placed and stacked by us, never by a manager
    attributes.background_pixmap = None;  // every pixel is painted
    attributes.event_mask = kEventMask;
    attributes.save_under = True;
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), rect_.x, rect_.y, static_cast<unsigned>(rect_.width),
                            static_cast<unsigned>(rect_.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixmap | CWEventMask | CWSaveUnder, &attributes);
    if (window_ == 0) {
        return false;
    }
    owner_->popups_.push_back(this);
    // The casts are there because XClassHint has non-const members; XSetClassHint only reads the
    // strings.
    XClassHint classHint{const_cast<char*>("jx"), const_cast<char*>(options.windowClass)};
    XSetClassHint(dpy, window_, &classHint);
    if (ownerWindow != 0) {
        XSetTransientForHint(dpy, window_, ownerWindow);
    }
    Atom type = owner_->atom("_NET_WM_WINDOW_TYPE_COMBO");
    // Xlib reads format 32 data as an array of longs, whatever their size in memory, so an Atom
    // can be passed directly.
    XChangeProperty(dpy, window_, owner_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    applyShape_(options.cornerRadii);
    XMapRaised(dpy, window_);
    // A grab on a window that is not yet viewable is refused with GrabNotViewable, so the map has
    // to be processed before the grabs are tried.
    XSync(dpy, False); // override-redirect: viewable once the server has the map
    // With owner_events True, events over this client's other windows still go to those windows,
    // and the rest are reported relative to the popup. Coordinates can therefore lie outside it,
    // which is why presses and moves are bounds-checked.
    pointerGrabbed_ = XGrabPointer(dpy, window_, True, kPointerMask, GrabModeAsync, GrabModeAsync, 0, 0,
                                   CurrentTime) == GrabSuccess;
    if (pointerGrabbed_) {
        // Here owner_events is False, so keys reach the popup whichever window of this client has
        // the focus.
        keyboardGrabbed_ = XGrabKeyboard(dpy, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                           GrabSuccess;
    }
    if (!pointerGrabbed_ || !keyboardGrabbed_) {
        JX_LOG_DEBUG("jx.core.gui") << "popup window refused: another client holds the "
                                   << (pointerGrabbed_ ? "keyboard" : "pointer");
        destroyNative_();
        return false;
    }
    return true;
}

void JxX11PopupWindow::applyShape_(const int radii[4])
{
    // One positive radius is enough to shape the window: {0, 0, 8, 8} has the maximum 8 and goes
    // on, while all zeros leave it a plain rectangle.
    if (std::max({radii[0], radii[1], radii[2], radii[3]}) <= 0) {
        return;
    }
    detail::shapeWindowCorners(owner_->display(), window_, rect_.width, rect_.height, radii);
}

// Safe to repeat: build_'s failure path, detach_ and the destructor may each call it, and later
// calls stop at the window_ test.
void JxX11PopupWindow::destroyNative_()
{
    if (window_ == 0) {
        return;
    }
    Display* dpy = owner_->display();
    if (keyboardGrabbed_) {
        XUngrabKeyboard(dpy, CurrentTime);
    }
    if (pointerGrabbed_) {
        XUngrabPointer(dpy, CurrentTime);
    }
    keyboardGrabbed_ = pointerGrabbed_ = false;
    auto& list = owner_->popups_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    detail::forgetRepaintWindow(nativeHandle());
    (void)detail::releaseBackBuffer(nativeHandle());
    // The image was made for this window and display, so it goes while both still exist.
    image_.reset();
    XDestroyWindow(dpy, window_);
    XFlush(dpy);
    window_ = 0;
}

// The destructor may run after this with owner_ null; it gets no further than destroyNative_'s
// window_ test, so owner_ is not dereferenced.
void JxX11PopupWindow::detach_()
{
    destroyNative_();
    owner_ = nullptr;
}

void JxX11PopupWindow::update()
{
    if (window_ != 0) {
        dirty_ = true;
        owner_->wakeUp();
    }
}

// The right and bottom edges are exclusive: in a popup 200 wide, x = 199 is inside and x = 200 is
// not.
bool JxX11PopupWindow::pressLandsInside_(const XEvent& event) const
{
    const XButtonEvent& b = event.xbutton;
    return b.window == window_ && b.x >= 0 && b.y >= 0 && b.x < rect_.width && b.y < rect_.height;
}

void JxX11PopupWindow::deactivate_()
{
    if (deactivated_ || window_ == 0) {
        return;
    }
    // Set before the callback, because closing down one grab tends to bring several of the
    // triggering events, and the callback must run once. From here on input is dropped, though
    // painting continues.
    deactivated_ = true;
    if (auto cb = callbacks_.deactivated) {
        cb();
    }
}

void JxX11PopupWindow::wheel_(const XEvent& event)
{
    const detail::ButtonMeaning m = detail::meaningOfButton(event.xbutton.button);
    if (m.delta == 0 || deactivated_) {
        return;
    }
    JxMouseEvent e = mouseAt(event.xbutton.x, event.xbutton.y, event.xbutton.state);
    e.delta = m.delta;
    // A horizontal step is delivered as a wheel step with Shift held, so the callback sees shift
    // set even when the key is up.
    e.shift = e.shift || m.horizontal;
    if (auto cb = callbacks_.wheel) {
        cb(e);
    }
}

// False until the first paint, which is what creates image_.
bool JxX11PopupWindow::imageAwaitsServer_() const noexcept { return image_ && image_->awaitsServer(); }

void JxX11PopupWindow::imageCaughtUp_() noexcept
{
    if (image_) {
        image_->serverCaughtUp();
    }
}

void JxX11PopupWindow::handle_(XEvent& ev)
{
    // Each callback is called from a copy and is the last use of this object: the rules
    // say a callback never destroys the popup, but a careless one must not crash.
    switch (ev.type) {
    case Expose:
        dirty_ = true;
        break;
    case ButtonPress:
        if (detail::meaningOfButton(ev.xbutton.button).delta != 0) {
            wheel_(ev);
        } else if (pressLandsInside_(ev) && !deactivated_) {
            if (auto cb = callbacks_.mousePress) {
                JxMouseEvent e = mouseAt(ev.xbutton.x, ev.xbutton.y, ev.xbutton.state);
                e.button = detail::meaningOfButton(ev.xbutton.button).button;
                cb(e);
            }
        }
        break;
    case MotionNotify: {
        const XMotionEvent& m = ev.xmotion;
        if (m.x >= 0 && m.y >= 0 && m.x < rect_.width && m.y < rect_.height && !deactivated_) {
            if (auto cb = callbacks_.mouseMove) {
                cb(mouseAt(m.x, m.y, m.state));
            }
        }
        break;
    }
    case KeyPress: {
        JxKeyEvent k;
        // Index 0 is the unshifted keysym, so Shift+A and A give the same key and differ only in
        // k.shift.
        k.key = detail::virtualKeyFromKeySym(XLookupKeysym(&ev.xkey, 0));
        const JxMouseEvent mods = mouseAt(0, 0, ev.xkey.state);
        k.ctrl = mods.ctrl, k.shift = mods.shift, k.alt = mods.alt;
        if (k.key != 0 && !deactivated_) {
            if (auto cb = callbacks_.keyPress) {
                cb(k);
            }
        }
        break;
    }
    case FocusOut:
        // The keyboard grab ended (NotifyUngrab) or the focus went elsewhere.
        if (ev.xfocus.mode == NotifyUngrab || (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyInferior)) {
            // Taking the keyboard grab itself can send a FocusOut with mode NotifyGrab, which must
            // not close the popup; neither must focus moving to a child window (NotifyInferior).
            deactivate_();
        }
        break;
    case LeaveNotify:
        // An ordinary leave, with the pointer simply moving out of the popup, is ignored.
        if (ev.xcrossing.mode == NotifyUngrab) { // the pointer grab ended
            deactivate_();
        }
        break;
    case UnmapNotify:
        deactivate_();
        break;
    default:
        break;
    }
}

void JxX11PopupWindow::paint_()
{
    if (!dirty_ || window_ == 0) {
        return;
    }
    // Cleared before the callback, so an update() made while painting leaves dirty_ set for
    // another paint.
    dirty_ = false;
    Display* dpy = owner_->display();
    if (!image_) {
        image_ = std::make_unique<detail::JxX11WindowImage>(dpy, window_);
    }
    cairo_surface_t* pixels = image_->surface(rect_.width, rect_.height);
    cairo_surface_t* surface =
        pixels != nullptr
            ? cairo_surface_reference(pixels)
            : cairo_xlib_surface_create(dpy, window_, DefaultVisual(dpy, DefaultScreen(dpy)), rect_.width, rect_.height);
    if (pixels != nullptr) {
        detail::adoptBackBuffer(nativeHandle(), pixels);
    }
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.dirtyRect = {0, 0, rect_.width, rect_.height};
    event.clientSize = {rect_.width, rect_.height};
    event.nativeContext = cr;
    event.nativeWindow = nativeHandle();
    event.nativeDisplay = dpy;
    // Copied to locals because the callback may destroy the popup; afterwards findPopup_ is asked
    // with them before image_ or rect_ is touched again.
    JxX11PlatformIntegration* owner = owner_;
    const unsigned long id = window_;
    if (auto paint = callbacks_.paint) {
        paint(event);
    }
    cairo_destroy(cr);
    if (pixels == nullptr) {
        cairo_surface_finish(surface);
    } else if (owner->findPopup_(id) == this) {
        (void)image_->send(0, 0, rect_.width, rect_.height);
    }
    cairo_surface_destroy(surface);
}

} // namespace jx
