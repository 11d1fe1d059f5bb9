/*
 * Keeps an icon window docked in the screen's system tray and draws the icon and its tip. dock()
 * records the wish in wanted_, and request_() finds the tray, makes the window and sends the
 * request. The tray's answer comes later as events through handle_(), which hands those of the
 * icon window to iconEvent_(). Losing the tray destroys the windows but leaves wanted_ set, so the
 * next tray's announcement docks the icon again. A window id of 0 means there is no such window.
 * Once detach_() has cleared owner_, the public calls no longer reach the server.
 */
#include "core/gui/platform/JxX11TrayIcon.h"

#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxX11Input.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/log/JxLog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cmath>
#include <string>

namespace jx {

namespace {
// StructureNotifyMask brings the ConfigureNotify, ReparentNotify and DestroyNotify that
// iconEvent_() depends on. The tray's _XEMBED client messages need no bit here.
constexpr long kIconEvents = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                             KeyPressMask | EnterWindowMask | LeaveWindowMask;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr long kXembedMapped = 1;
// Counted on both sides of the text: a text 100 pixels wide gets a tip of 116 x 26.
constexpr int kTipPadX = 8;
constexpr int kTipPadY = 5;
const JxColor kTipBackground{255, 255, 255};
const JxColor kTipBorder{208, 214, 222};
const JxColor kTipText{24, 28, 36};

// The position is relative to the window that got the event, and Alt is read as Mod1.
JxMouseEvent mouseOf(const XButtonEvent& b)
{
    JxMouseEvent e;
    e.x = b.x, e.y = b.y;
    e.button = detail::meaningOfButton(b.button).button;
    e.ctrl = (b.state & ControlMask) != 0;
    e.shift = (b.state & ShiftMask) != 0;
    e.alt = (b.state & Mod1Mask) != 0;
    return e;
}
} // namespace

// Joins the integration's list by plain pointer, so every way out, the destructor or detach_(),
// has to take it off again. No window is made until a tray is found.
JxX11TrayIcon::JxX11TrayIcon(JxX11PlatformIntegration* owner, const JxTrayIconCallbacks& callbacks)
    : owner_(owner), callbacks_(callbacks)
{
    owner_->trays_.push_back(this);
    // MANAGER messages go to the root with StructureNotifyMask.
    Display* dpy = owner_->display();
    // A selection replaces the connection's earlier one on the same window, so code that selects
    // on the root elsewhere must keep this bit, or new trays go unheard.
    XSelectInput(dpy, DefaultRootWindow(dpy), StructureNotifyMask);
}

JxX11TrayIcon::~JxX11TrayIcon()
{
    // detach_() has already destroyed the windows and left the list.
    if (owner_ == nullptr) {
        return;
    }
    undock();
    auto& list = owner_->trays_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The object outlives this call. The windows go first because the destroy helpers need owner_ for
// the display, and owner_ is cleared last. It erases itself from trays_, so a caller must not be
// iterating over that list directly.
void JxX11TrayIcon::detach_()
{
    destroyTip_();
    destroyIcon_();
    wanted_ = false;
    auto& list = owner_->trays_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    owner_ = nullptr;
}

// Each screen has its own selection: screen 0 gives _NET_SYSTEM_TRAY_S0.
unsigned long JxX11TrayIcon::trayOwner_()
{
    Display* dpy = owner_->display();
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, owner_->atom(name.c_str()));
}

// True means that the request was sent or had been sent before, not that the icon is in the tray.
// That is known when the embed message arrives and the docked callback runs.
bool JxX11TrayIcon::dock()
{
    if (owner_ == nullptr) {
        return false;
    }
    if (wanted_ && tray_ != 0) {
        return true;
    }
    // Kept without a tray too: the MANAGER of one started later docks the icon.
    wanted_ = true;
    return request_();
}

// On either false return tray_ stays 0 and wanted_ stays set, so a later MANAGER message or dock()
// call tries again.
bool JxX11TrayIcon::request_()
{
    Display* dpy = owner_->display();
    const Window tray = trayOwner_();
    if (tray == None) {
        return false;
    }
    // Its destruction tells that the tray went. Selected before the owner is read again:
    // a tray that went in between is seen as gone here, never missed.
    XSelectInput(dpy, tray, StructureNotifyMask);
    // A round trip: the selection is in effect, and an error about a window already gone has come
    // in, before the owner is read again.
    XSync(dpy, False);
    if (trayOwner_() != tray) {
        JX_LOG_WARNING("jx.core.gui") << "the system tray went away while the icon was docking";
        return false;
    }
    tray_ = tray;
    if (window_ == 0) {
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = ParentRelative; // the tray's own background behind the icon
        attributes.event_mask = kIconEvents;
        // Made on the root and left unmapped: the tray reparents it and maps it, as the mapped
        // flag in _XEMBED_INFO asks.
        window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(size_.width),
                                static_cast<unsigned>(size_.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixmap | CWEventMask, &attributes);
        owner_->setIdentity(window_);
        // A tray sizes the icon from its hints; without them some give it 1 pixel across.
        XSizeHints* hints = XAllocSizeHints();
        // size_ is 24 x 24 at first. After a tray was lost it still holds what that tray gave, so
        // the next one is asked for the same size.
        hints->flags = PSize | PMinSize | PBaseSize;
        hints->width = hints->min_width = hints->base_width = size_.width;
        hints->height = hints->min_height = hints->base_height = size_.height;
        XSetWMNormalHints(dpy, window_, hints);
        XFree(hints);
        // Xlib takes format 32 data as an array of long, also where long has 64 bits, so an array
        // of int would be misread.
        const long info[2] = {0, kXembedMapped}; // version 0, mapped
        XChangeProperty(dpy, window_, owner_->atom("_XEMBED_INFO"), owner_->atom("_XEMBED_INFO"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
        // A tip set before the window existed could not be written then.
        writeName_();
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = tray;
    event.xclient.message_type = owner_->atom("_NET_SYSTEM_TRAY_OPCODE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kRequestDock;
    event.xclient.data.l[2] = static_cast<long>(window_);
    // With no event mask the message goes to the client that created the tray window, whatever
    // that client has selected.
    XSendEvent(dpy, tray, False, NoEventMask, &event);
    XFlush(dpy);
    return true;
}

// wanted_ is cleared here, unlike when a tray is lost, so a new tray does not bring the icon back.
void JxX11TrayIcon::undock()
{
    if (owner_ == nullptr || !wanted_) {
        return;
    }
    wanted_ = false;
    destroyTip_();
    destroyIcon_();
}

// Leaves wanted_ alone: the callers decide whether the icon is to return. It may be called when
// there is no window.
void JxX11TrayIcon::destroyIcon_()
{
    embedded_ = false;
    tray_ = 0; // its events are ignored from now on (it may be gone: no deselection)
    if (window_ == 0 || owner_ == nullptr) {
        window_ = 0;
        return;
    }
    // Destroying the window is what the tray sees as the icon leaving.
    XDestroyWindow(owner_->display(), window_);
    XFlush(owner_->display());
    // The DestroyNotify that follows no longer matches window_, so it is not mistaken for the loss
    // of a tray.
    window_ = 0;
}

void JxX11TrayIcon::lost_()
{
    destroyTip_();
    destroyIcon_();
}

// A tip on screen is made anew because its width and place depend on the text. With an empty text
// showTip() does nothing, so the tip just goes.
void JxX11TrayIcon::setTip(const JxString& tip)
{
    tip_ = tip;
    writeName_();
    if (tipWindow_ != 0) {
        destroyTip_();
        showTip();
    }
}

// Without a window the text waits in tip_ until request_() has made one.
void JxX11TrayIcon::writeName_()
{
    if (owner_ == nullptr || window_ == 0) {
        return;
    }
    Display* dpy = owner_->display();
    XChangeProperty(dpy, window_, owner_->atom("_NET_WM_NAME"), owner_->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tip_.data()), static_cast<int>(tip_.size()));
    XFlush(dpy);
}

// The image is kept because each Expose or change of size draws from it again. One that
// paintIcon_() refuses leaves the present drawing on the window.
void JxX11TrayIcon::setImage(const JxImage& image)
{
    image_ = image;
    paintIcon_();
}

JxPoint JxX11TrayIcon::pointerPosition()
{
    if (owner_ == nullptr) {
        return {};
    }
    Display* dpy = owner_->display();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // False means that the pointer is on another screen, where it has no position relative to this
    // root.
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        return {};
    }
    return {rootX, rootY};
}

// Only makes and maps the window. The text is drawn by paintTip_() when the Expose event arrives,
// so events must be pumped before it shows.
void JxX11TrayIcon::showTip()
{
    if (owner_ == nullptr || tipWindow_ != 0 || tip_.empty()) {
        return;
    }
    JxFont font;
    const int textWidth = std::max(font.textWidth(tip_), 1);
    tipSize_ = {std::min(textWidth, 600) + 2 * kTipPadX, 16 + 2 * kTipPadY};
    Display* dpy = owner_->display();
    const JxPoint at = pointerPosition();
    const int screenWidth = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
    // The inner max keeps the upper bound from falling below 0 when the tip is wider than the
    // screen. With the pointer at 1900 on a 1920 wide screen, a tip 116 wide starts at 1804
    // instead of 1912.
    int x = std::clamp(at.x + 12, 0, std::max(screenWidth - tipSize_.width, 0));
    int y = at.y + 20;
    if (y + tipSize_.height > screenHeight) {
        // With the pointer at 1070 on a screen 1080 high, a tip 26 high would end at 1116, so it
        // goes above the pointer, at 1036.
        y = std::max(at.y - 8 - tipSize_.height, 0); // trays sit at the bottom as often as at the top
    }
    XSetWindowAttributes attributes{};
    // The window manager neither places nor decorates the tip, so the position computed above
    // holds. Without a background the server does not clear the window before it is painted.
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    attributes.save_under = True;
    tipWindow_ = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(tipSize_.width),
                               static_cast<unsigned>(tipSize_.height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask | CWSaveUnder,
                               &attributes);
    XClassHint classHint{const_cast<char*>("jx"), const_cast<char*>("JxSystemTrayIconTip")};
    XSetClassHint(dpy, tipWindow_, &classHint);
    Atom type = owner_->atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    XChangeProperty(dpy, tipWindow_, owner_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XMapRaised(dpy, tipWindow_);
    XFlush(dpy);
}

void JxX11TrayIcon::hideTip() { destroyTip_(); }

// The back buffer is released first, under the same handle that paintTip_() gives the painter.
// Without an owner just the id is forgotten.
void JxX11TrayIcon::destroyTip_()
{
    if (tipWindow_ == 0 || owner_ == nullptr) {
        tipWindow_ = 0;
        return;
    }
    (void)detail::releaseBackBuffer(reinterpret_cast<void*>(tipWindow_));
    XDestroyWindow(owner_->display(), tipWindow_);
    XFlush(owner_->display());
    tipWindow_ = 0;
}

// The byte count must match the dimensions exactly, since cairo reads width x height x 4 bytes
// without a check of its own: 24 x 24 needs 2304.
void JxX11TrayIcon::paintIcon_()
{
    if (owner_ == nullptr || window_ == 0 || image_.format != 1 || image_.width <= 0 || image_.height <= 0 ||
        image_.bytes.size() != static_cast<std::size_t>(image_.width) * image_.height * 4) {
        return;
    }
    Display* dpy = owner_->display();
    XClearWindow(dpy, window_); // the tray's background under the icon's transparent pixels
    cairo_surface_t* target = cairo_xlib_surface_create(dpy, window_, DefaultVisual(dpy, DefaultScreen(dpy)),
                                                        size_.width, size_.height);
    // Cairo reads image_'s bytes in place, so this surface has to be gone before image_ can
    // change. It is released below, before returning.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        image_.bytes.data(), CAIRO_FORMAT_ARGB32, image_.width, image_.height, image_.width * 4);
    cairo_t* cr = cairo_create(target);
    // Whole and undistorted in whatever box the tray gives: centred at one scale.
    const double scale = std::min(static_cast<double>(size_.width) / image_.width,
                                  static_cast<double>(size_.height) / image_.height);
    // Moved before scaling, so the offset counts in window pixels, and floored to start on a whole
    // one. A 32 x 16 image in a 24 x 24 box gets scale 0.75, is drawn 24 x 12 and starts at (0,
    // 6).
    cairo_translate(cr, std::floor((size_.width - image_.width * scale) / 2),
                    std::floor((size_.height - image_.height * scale) / 2));
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    XFlush(dpy);
}

// Paints the whole tip whatever part was exposed.
void JxX11TrayIcon::paintTip_()
{
    if (owner_ == nullptr || tipWindow_ == 0) {
        return;
    }
    Display* dpy = owner_->display();
    cairo_surface_t* surface = cairo_xlib_surface_create(dpy, tipWindow_, DefaultVisual(dpy, DefaultScreen(dpy)),
                                                         tipSize_.width, tipSize_.height);
    cairo_t* cr = cairo_create(surface);
    JxPlatformPaintEvent event;
    event.dirtyRect = {0, 0, tipSize_.width, tipSize_.height};
    event.clientSize = tipSize_;
    event.nativeContext = cr;
    event.nativeWindow = reinterpret_cast<void*>(tipWindow_);
    event.nativeDisplay = dpy;
    if (std::unique_ptr<JxPlatformPainter> painter = owner_->createPainter()) {
        painter->begin(event);
        painter->fillRect({0, 0, tipSize_.width, tipSize_.height}, kTipBackground, kTipBorder, 1);
        painter->drawText({kTipPadX, 0, tipSize_.width - 2 * kTipPadX, tipSize_.height}, tip_, 4 | 32, kTipText,
                          JxFont());
        painter->finish();
        painter->flushGdi();
        painter->present();
    }
    // The painter was destroyed at the end of the if above, before the context it drew with.
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// owner_ is used unchecked, so no event may be fed in after detach_(). The tray, the tip and the
// icon are told apart by window id.
bool JxX11TrayIcon::handle_(XEvent& ev)
{
    Display* dpy = owner_->display();
    const Window root = DefaultRootWindow(dpy);
    // By the MANAGER convention l[1] holds the selection that was taken and l[2] its new owner's
    // window. Announcements of other selections are passed over.
    if (ev.type == ClientMessage && ev.xclient.window == root &&
        ev.xclient.message_type == owner_->atom("MANAGER")) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
        // The tray the icon asked already (its announcement read late) is no new one.
        if (static_cast<Atom>(ev.xclient.data.l[1]) == owner_->atom(name.c_str()) && wanted_ &&
            static_cast<unsigned long>(ev.xclient.data.l[2]) != tray_) {
            // A new tray: whatever the old one did with the icon, start over with this one.
            destroyIcon_();
            if (!request_()) {
                JX_LOG_WARNING("jx.core.gui") << "the new system tray did not take the icon";
            }
        }
        return false; // every icon hears it
    }
    if (tray_ != 0 && ev.xany.window == tray_) {
        if (ev.type == DestroyNotify && ev.xdestroywindow.window == tray_) {
            JX_LOG_WARNING("jx.core.gui") << "the system tray went away; the icon waits for the next one";
            tray_ = 0; // gone: nothing to deselect
            lost_();
        }
        return true;
    }
    if (tipWindow_ != 0 && ev.xany.window == tipWindow_) {
        // A count of 0 marks the last of a run of exposures. One full repaint then covers them
        // all.
        if (ev.type == Expose && ev.xexpose.count == 0) {
            paintTip_();
        }
        return true;
    }
    if (window_ == 0 || ev.xany.window != window_) {
        return false;
    }
    iconEvent_(ev, root);
    return true;
}

// Each callback is copied to a local before it is called, so it stays alive even if it changes or
// ends this icon. Nothing may touch a member after such a call.
void JxX11TrayIcon::iconEvent_(XEvent& ev, unsigned long root)
{
    switch (ev.type) {
    case Expose:
        if (ev.xexpose.count == 0) {
            paintIcon_();
        }
        break;
    case ConfigureNotify:
        // A mere move needs no repaint. The size is kept at 1 or more, as window creation and the
        // scaling need.
        if (ev.xconfigure.width != size_.width || ev.xconfigure.height != size_.height) {
            size_ = {std::max(ev.xconfigure.width, 1), std::max(ev.xconfigure.height, 1)};
            paintIcon_();
        }
        break;
    case ReparentNotify:
        // Before the embed message the window may still be on the root, so only a return after
        // embedding counts as a loss.
        if (ev.xreparent.parent == root && embedded_) {
            lost_(); // a tray that quit hands its icons back to the root
        }
        break;
    case DestroyNotify:
        if (ev.xdestroywindow.window == window_) {
            // Cleared first, so that destroyIcon_() does not ask the server to destroy a window
            // that is gone.
            window_ = 0; // went with the tray's window
            lost_();
        }
        break;
    case ClientMessage:
        // In an _XEMBED message l[1] is the message code. This one is the tray's word that it has
        // taken the icon in.
        if (ev.xclient.message_type == owner_->atom("_XEMBED") && ev.xclient.data.l[1] == kEmbeddedNotify) {
            embedded_ = true;
            paintIcon_();
            if (auto cb = callbacks_.docked) {
                cb();
            }
        }
        break;
    case ButtonPress: {
        // Wheel steps arrive as buttons too, with a non-zero delta. They are reported neither as
        // presses nor as releases.
        if (detail::meaningOfButton(ev.xbutton.button).delta != 0) {
            break;
        }
        const JxMouseEvent e = mouseOf(ev.xbutton);
        const bool twice = owner_->clicks_.press(static_cast<std::uintptr_t>(window_), e.button, ev.xbutton.x_root,
                                                 ev.xbutton.y_root, static_cast<std::uint32_t>(ev.xbutton.time));
        // A double click takes the place of the second press: press, release, double click,
        // release.
        if (auto cb = twice ? callbacks_.mouseDoubleClick : callbacks_.mousePress) {
            cb(e);
        }
        break;
    }
    case ButtonRelease:
        if (detail::meaningOfButton(ev.xbutton.button).delta == 0) {
            if (auto cb = callbacks_.mouseRelease) {
                cb(mouseOf(ev.xbutton));
            }
        }
        break;
    case KeyPress: {
        JxKeyEvent k;
        // Index 0 is the key's unshifted symbol, so Shift changes only the flag, not the key
        // reported. A symbol with no counterpart gives 0 and is dropped.
        k.key = detail::virtualKeyFromKeySym(XLookupKeysym(&ev.xkey, 0));
        k.ctrl = (ev.xkey.state & ControlMask) != 0;
        k.shift = (ev.xkey.state & ShiftMask) != 0;
        k.alt = (ev.xkey.state & Mod1Mask) != 0;
        if (auto cb = callbacks_.keyPress; cb && k.key != 0) {
            cb(k);
        }
        break;
    }
    case EnterNotify:
        // Grabs and ungrabs send crossing events as well, though the pointer has not moved. Only
        // real crossings are passed on.
        if (ev.xcrossing.mode == NotifyNormal) {
            if (auto cb = callbacks_.mouseEnter) {
                cb();
            }
        }
        break;
    case LeaveNotify:
        if (ev.xcrossing.mode == NotifyNormal) {
            if (auto cb = callbacks_.mouseLeave) {
                cb();
            }
        }
        break;
    default:
        break;
    }
}

} // namespace jx
