/*
 * Turns the X events of one top-level window into callbacks, and its damage into pixels.
 * Invalidations, exposures and scrolls gather in a region and a list of rectangles until paint_
 * has the paint callback draw them, normally into a client-side image whose changed parts are then
 * sent to the server. Mouse, key and wheel callbacks are posted to the application, while paint,
 * resize and the close question run at once and may delete the window, so the code after them
 * looks the window up by id before touching a member. Pixels set aside during a paint can be shown
 * again later without painting; the area they cover is remembered because the image no longer
 * matches the window there. A window id of 0 means the native window is gone, and the methods then
 * do nothing.
 */
#include "core/gui/platform/JxX11PlatformWindow.h"

#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxScrollInput.h"
#include "core/gui/platform/JxX11Input.h"
#include "core/gui/platform/JxX11KeptPixels.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11WindowImage.h"
#include "core/gui/platform/JxX11WindowShape.h"
#include "core/os/LoopWait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cairo.h>
#include <cstring>
#include <stdexcept>

namespace jx {

namespace {
// ClientMessage and GraphicsExpose have no bit here: X delivers the first whatever the mask, and
// the second follows the graphics context of a copy.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | FocusChangeMask;

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: 0..10 and
// 10..20 give false. The cleared shownKept_, 0,0,0,0, overlaps nothing that starts at or after 0,
// so it needs no separate test.
bool overlaps(const detail::DirtyRect& a, const detail::DirtyRect& b) noexcept
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Equal edges count as inside, so a rectangle holds itself.
bool holds(const detail::DirtyRect& outer, const detail::DirtyRect& inner) noexcept
{
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Xlib takes format 32 property data as an array of long, even where long has 64 bits, so each
// field must stay long-sized and the five must keep this order.
struct MotifHints {
    // Says which of the other fields count; applyHints_ sets 3 for functions and decorations, so
    // inputMode and status stay 0 and are ignored.
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};

// Rectangles far apart (new rows at the bottom, a bar down the side) paint one at a time:
// a widget that paints what its rectangle reaches then skips the rows between. Apart: more
// than one, covering less than half of the box around them (region).
bool paintsApart(const detail::DirtyEntry& damage, const int region[4])
{
    // In a 400x300 window a bottom strip of 400x20 and a side bar of 10x300 add up to 11000;
    // doubled, 22000 is below the box's 120000, so they paint apart. Two 400x100 bands with a gap
    // of 50 rows add up to 80000 in a box of 100000 and paint together.
    std::int64_t areas = 0;
    for (int i = 0; i < damage.count; ++i) {
        const detail::DirtyRect& r = damage.rects[i];
        areas += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
    }
    const std::int64_t box = static_cast<std::int64_t>(region[2] - region[0]) * (region[3] - region[1]);
    return damage.count > 1 && areas * 2 < box;
}
} // namespace

// Creates the native window unmapped, at least 1x1 because X refuses a zero size. It enters
// owner_->windows_ as the last step, so a constructor that throws leaves no dangling pointer
// there.
JxX11PlatformWindow::JxX11PlatformWindow(JxX11PlatformIntegration* owner, const JxString& title, int width,
                                         int height, const JxPlatformWindowCallbacks& callbacks,
                                         const JxPlatformWindowFlags& flags)
    : owner_(owner), callbacks_(callbacks), flags_(flags), width_(std::max(width, 1)), height_(std::max(height, 1))
{
    Display* dpy = owner_->display();
    XSetWindowAttributes attributes{};
    attributes.bit_gravity = NorthWestGravity; // a resize exposes only the new strip
    attributes.background_pixmap = None;       // we paint every pixel; no erase
    attributes.event_mask = kEventMask;
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBitGravity | CWBackPixmap | CWEventMask, &attributes);
    if (window_ == 0) {
        throw std::runtime_error("Failed to create X11 platform window.");
    }
    // Without an input method inputContext_ stays null and onKey_ falls back to XLookupString.
    if (owner_->inputMethod_ != nullptr) {
        inputContext_ = XCreateIC(static_cast<XIM>(owner_->inputMethod_), XNInputStyle,
                                  XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_, XNFocusWindow,
                                  window_, nullptr);
    }
    applyHints_();
    setTitle(title);
    owner_->windows_[window_] = this;
}

JxX11PlatformWindow::~JxX11PlatformWindow() { destroyNative_(false); }

// Writes the properties a window manager reads when it first takes in the window, so this has to
// run before the map. The decorations, the fixed size and the task list entry come from the style
// bits windowStyleFor gives for the flags.
void JxX11PlatformWindow::applyHints_()
{
    Display* dpy = owner_->display();
    JxPlatformWindowStyle s = windowStyleFor(flags_);
    owner_->setIdentity(window_);
    // Without this protocol a window manager closes the window by cutting the client's connection;
    // with it, a ClientMessage arrives and onClientMessage_ can ask first.
    Atom protocols[] = {owner_->atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(dpy, window_, protocols, 1);
    writeSizeHints_();

    const char* type = flags_.kind == JxPlatformWindowKind::Main     ? "_NET_WM_WINDOW_TYPE_NORMAL"
                       : flags_.kind == JxPlatformWindowKind::Dialog ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                                                      : "_NET_WM_WINDOW_TYPE_UTILITY";
    Atom typeAtom = owner_->atom(type);
    XChangeProperty(dpy, window_, owner_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&typeAtom), 1);
    // One write of every state: a window manager reads the list when the window maps.
    Atom states[2];
    int stateCount = 0;
    // A dialog stays in the task list: the operator finds a box lost behind a window there.
    if ((s.exStyle & style::kExAppWindow) == 0 && flags_.kind != JxPlatformWindowKind::Dialog) {
        states[stateCount++] = owner_->atom("_NET_WM_STATE_SKIP_TASKBAR");
    }
    if (flags_.modal) {
        states[stateCount++] = owner_->atom("_NET_WM_STATE_MODAL");
    }
    if (stateCount > 0) {
        XChangeProperty(dpy, window_, owner_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states), stateCount);
    }
    if (flags_.owner != nullptr) {
        // The owner's handle is its X window id cast to a pointer, as nativeHandle() returns it.
        // The restating and raising done on MapNotify rely on this property.
        XSetTransientForHint(dpy, window_, reinterpret_cast<Window>(flags_.owner));
    }
    writeWmHints_();
    // Decorations and functions from the style bits (Motif hints: 1 functions, 2 decorations).
    MotifHints motif{3, 0, 0, 0, 0};
    // A fixed window with a minimize box ends with decorations 0x3A (0x2, 0x8, 0x10, 0x20) and
    // functions 0x2C (0x4, 0x20, 0x8). A popup keeps decorations 0, so it has no frame, but can
    // still be moved and closed.
    if ((s.style & style::kPopup) == 0) {
        motif.decorations = 0x2 | 0x8 | 0x10; // border, title, menu
        motif.functions = 0x4 | 0x20;         // move, close
        if (s.style & style::kThickFrame) {
            motif.decorations |= 0x4, motif.functions |= 0x2;
        }
        if (s.style & style::kMinimizeBox) {
            motif.decorations |= 0x20, motif.functions |= 0x8;
        }
        if (s.style & style::kMaximizeBox) {
            motif.decorations |= 0x40, motif.functions |= 0x10;
        }
    } else {
        motif.functions = 0x4 | 0x20;
    }
    Atom motifAtom = owner_->atom("_MOTIF_WM_HINTS");
    XChangeProperty(dpy, window_, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&motif),
                    5);
}

// XSetWMHints replaces the whole property, so each call states focus, initial state and icon
// together. setIconPixmaps_ comes back here whenever the icon changes.
void JxX11PlatformWindow::writeWmHints_()
{
    XWMHints* hints = XAllocWMHints();
    if (hints == nullptr) {
        return;
    }
    // Keys come through the window manager's focus: the window takes focus when given.
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    if (iconPixmap_ != 0) {
        hints->flags |= IconPixmapHint | IconMaskHint;
        hints->icon_pixmap = iconPixmap_;
        hints->icon_mask = iconMask_;
    }
    XSetWMHints(owner_->display(), window_, hints);
    XFree(hints);
}

// Takes ownership of both pixmaps and frees the pair held before. The new ones must stay alive
// while WM_HINTS names them, so they are freed only on the next change or once the window has been
// destroyed.
void JxX11PlatformWindow::setIconPixmaps_(unsigned long pixmap, unsigned long mask)
{
    freeIconPixmaps_();
    iconPixmap_ = pixmap;
    iconMask_ = mask;
    if (window_ != 0) {
        writeWmHints_();
    }
}

void JxX11PlatformWindow::freeIconPixmaps_()
{
    Display* dpy = owner_->display();
    if (iconPixmap_ != 0) {
        XFreePixmap(dpy, iconPixmap_);
    }
    if (iconMask_ != 0) {
        XFreePixmap(dpy, iconMask_);
    }
    iconPixmap_ = iconMask_ = 0;
}

// Three cases: a framed window without a thick frame is pinned by an equal minimum and maximum, a
// resizable one or a popup gets the minimum if one is set, and otherwise only the gravity is
// written.
void JxX11PlatformWindow::writeSizeHints_()
{
    const JxPlatformWindowStyle s = windowStyleFor(flags_);
    XSizeHints* size = XAllocSizeHints();
    size->flags = PWinGravity;
    size->win_gravity = NorthWestGravity;
    if ((s.style & style::kThickFrame) == 0 && (s.style & style::kPopup) == 0) {
        size->flags |= PMinSize | PMaxSize; // fixed: the size it has
        size->min_width = size->max_width = width_;
        size->min_height = size->max_height = height_;
    } else if (minWidth_ > 0 || minHeight_ > 0) {
        size->flags |= PMinSize;
        // A side without a minimum becomes 1: setMinimumSize(300, 0) writes 300x1.
        size->min_width = std::max(minWidth_, 1);
        size->min_height = std::max(minHeight_, 1);
    }
    XSetWMNormalHints(owner_->display(), window_, size);
    XFree(size);
}

// Negative values count as 0, and 0 for both removes the limit. The same pair again returns early,
// so layout code can call this often without traffic to the server.
void JxX11PlatformWindow::setMinimumSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (window_ == 0 || (width == minWidth_ && height == minHeight_)) {
        return;
    }
    minWidth_ = width, minHeight_ = height;
    writeSizeHints_();
}

void JxX11PlatformWindow::show()
{
    if (window_ == 0) {
        return;
    }
    // The map goes with the next pump, so the place and size set after show() in the
    // same turn are where the window first appears: mapped at once, it would flash at
    // the origin until the move arrived, whenever a round trip flushed the map first.
    // The Expose that mapping brings asks for the first paint: an invalidation here
    // as well would paint twice whenever the two arrive in different pumps.
    mapPending_ = true;
}

// Clearing the flag first makes this a single map per show(); calling it again in the same pump
// does nothing.
void JxX11PlatformWindow::mapIfShown_()
{
    if (mapPending_ && window_ != 0) {
        mapPending_ = false;
        XMapWindow(owner_->display(), window_);
    }
}

void JxX11PlatformWindow::hide()
{
    // Cancels a show() whose map has not gone out yet, so show() then hide() in one turn never
    // puts the window on screen.
    mapPending_ = false;
    if (window_ != 0) {
        XUnmapWindow(owner_->display(), window_);
    }
}

// The same text goes to two properties: _NET_WM_NAME for managers that follow the newer hints, and
// WM_NAME for those that read just the old one.
void JxX11PlatformWindow::setTitle(const JxString& title)
{
    if (window_ == 0) {
        return;
    }
    Display* dpy = owner_->display();
    JxString clean = detail::cleanWindowText(title);
    XChangeProperty(dpy, window_, owner_->atom("_NET_WM_NAME"), owner_->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    XChangeProperty(dpy, window_, XA_WM_NAME, owner_->atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
}

void JxX11PlatformWindow::setCornerRadii(const int radii[4])
{
    if (window_ != 0) {
        detail::shapeWindowCorners(owner_->display(), window_, width_, height_, radii);
    }
}

// Only asks: width_ and height_ keep the old size until the ConfigureNotify arrives and
// onConfigure_ takes over the size really given.
void JxX11PlatformWindow::resize(int width, int height)
{
    if (window_ == 0) {
        return;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    Display* dpy = owner_->display();
    // A fixed window is pinned to its old size, and a manager may hold it to that, so the limits
    // must move before the resize request. They are written here from the new size because
    // writeSizeHints_ would use width_ and height_, which are still the old ones.
    if ((windowStyleFor(flags_).style & style::kThickFrame) == 0) {
        XSizeHints* size = XAllocSizeHints();
        size->flags = PWinGravity | PMinSize | PMaxSize;
        size->win_gravity = NorthWestGravity;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
        XSetWMNormalHints(dpy, window_, size);
        XFree(size);
    }
    XResizeWindow(dpy, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void JxX11PlatformWindow::move(int x, int y)
{
    if (window_ != 0) {
        XMoveWindow(owner_->display(), window_, x, y);
    }
}

// Marks the whole client area and returns; the painting waits for paint_.
void JxX11PlatformWindow::update()
{
    const int all[4] = {0, 0, width_, height_};
    invalidate_(all);
}

// The id itself is the handle, not an address to follow; it becomes null once the native window is
// gone.
void* JxX11PlatformWindow::nativeHandle() { return reinterpret_cast<void*>(window_); }

void* JxX11PlatformWindow::nativeDisplay() { return window_ == 0 ? nullptr : owner_->display(); }

// Keeps two records in step: region_, one box around all the damage, and damage_, the separate
// rectangles. paint_ clips and sends by the second and uses the first for the event's rectangle
// when it paints in one pass.
void JxX11PlatformWindow::invalidate_(const int rect[4])
{
    if (window_ == 0) {
        return;
    }
    const bool was = dirty_;
    detail::growUpdateRegion(dirty_, region_, rect, width_, height_);
    if (!dirty_) {
        return;
    }
    // The first damage after a paint starts a new list, so nothing left from an earlier one is
    // painted again.
    if (!was) {
        damage_ = {};
    }
    // Cut to the window: in 400x300 the rectangle -10,280,50,320 becomes 0,280,50,300. One wholly
    // outside comes out empty and is not merged.
    const detail::DirtyRect cut{std::clamp(rect[0], 0, width_), std::clamp(rect[1], 0, height_),
                                std::clamp(rect[2], 0, width_), std::clamp(rect[3], 0, height_)};
    if (cut.left < cut.right && cut.top < cut.bottom) {
        detail::mergeDirtyRect(damage_, cut);
    }
}

// Records a move of pixels by dy for the next paint_, so that just the rows it uncovers need
// painting. Nothing moves yet, on the image or on the window.
void JxX11PlatformWindow::scroll_(const int rect[4], int dy)
{
    if (window_ == 0) {
        return;
    }
    // A move needs pixels to copy: before the first paint, without a kept image or while unmapped,
    // the rectangle is simply painted anew.
    if (!image_ || !image_->keepsPixels() || !mapped_) {
        invalidate_(rect);
        return;
    }
    const detail::DirtyRect cut{std::clamp(rect[0], 0, width_), std::clamp(rect[1], 0, height_),
                                std::clamp(rect[2], 0, width_), std::clamp(rect[3], 0, height_)};
    if (cut.left >= cut.right || cut.top >= cut.bottom) {
        return;
    }
    if (overlaps(shownKept_, cut)) {
        // The image's pixels there are not the window's: repainted where they are and
        // where the move takes them.
        const int kept[4] = {shownKept_.left, shownKept_.top, shownKept_.right, shownKept_.bottom};
        // Done before the move is recorded, so that scrollDirtyEntry finds this damage and can
        // account for it.
        shownKept_ = {};
        invalidate_(kept);
    }
    if (!dirty_) {
        damage_ = {};
    }
    detail::scrollDirtyEntry(damage_, cut, dy);
    // The move may have changed the list, so the flag and the box are derived from it again rather
    // than grown.
    dirty_ = damage_.count > 0;
    const detail::DirtyRect box = detail::boundingBox(damage_);
    region_[0] = box.left, region_[1] = box.top, region_[2] = box.right, region_[3] = box.bottom;
}

void JxX11PlatformWindow::exposed_(int x, int y, int width, int height)
{
    const int r[4] = {x, y, x + width, y + height};
    invalidate_(r);
    // A move still to be sent carries what the server lost along with it.
    if (damage_.scroll.active) {
        // With a pending move of -20 over 0,0,400,300, an exposure of rows 100 to 150 also damages
        // rows 80 to 130, where the lost pixels will be copied. The result is cut to the scrolled
        // rectangle, since nothing is moved outside it.
        const detail::DirtyRect& s = damage_.scroll.rect;
        const int dy = damage_.scroll.dy;
        const int moved[4] = {std::max(r[0], s.left), std::max(r[1] + dy, s.top), std::min(r[2], s.right),
                              std::min(r[3] + dy, s.bottom)};
        if (moved[0] < moved[2] && moved[1] < moved[3]) {
            invalidate_(moved);
        }
    }
}

// Paints the gathered damage and sends it. The order is fixed: move the image's pixels, draw the
// damaged parts over them, then repeat the move and the drawing on the window. While the window is
// unmapped the damage just waits.
void JxX11PlatformWindow::paint_()
{
    if (!dirty_ || !mapped_ || window_ == 0) {
        return;
    }
    // Runs before the damage is taken, so whatever it invalidates joins this paint instead of
    // causing another.
    detail::flushPendingRepaintsOf(nativeHandle());
    if (overlaps(shownKept_, {region_[0], region_[1], region_[2], region_[3]})) {
        // Kept pixels the image does not hold: what is painted there is painted whole.
        const int kept[4] = {shownKept_.left, shownKept_.top, shownKept_.right, shownKept_.bottom};
        shownKept_ = {};
        invalidate_(kept);
    }
    // Flag and list are emptied before the callback, so an invalidation made while painting counts
    // as new damage and is kept for the next paint.
    dirty_ = false;
    const detail::DirtyEntry damage = damage_;
    damage_ = {};
    Display* dpy = owner_->display();
    if (!image_) {
        image_ = std::make_unique<detail::JxX11WindowImage>(dpy, window_);
    }
    // The kept image when the visual allows it: drawn where damaged, sent where damaged.
    // Else straight onto the window through Cairo's Xlib surface.
    cairo_surface_t* pixels = image_->surface(width_, height_);
    void* handle = nativeHandle();
    // The extra reference lets the same release code serve both kinds of surface, and keeps the
    // pixels alive if the callback ends the window and image_ with it.
    cairo_surface_t* surface =
        pixels != nullptr ? cairo_surface_reference(pixels)
                          : cairo_xlib_surface_create(dpy, window_, DefaultVisual(dpy, DefaultScreen(dpy)), width_, height_);
    if (pixels != nullptr) {
        detail::adoptBackBuffer(handle, pixels); // what the painter's readers see is what the window shows
        if (damage.scroll.active) {
            const detail::DirtyRect& r = damage.scroll.rect;
            image_->scroll(r.left, r.top, r.right, r.bottom, damage.scroll.dy);
        }
    }
    cairo_t* cr = cairo_create(surface);
    // Releases on each way out, the early return included. The context goes before its surface,
    // and an Xlib surface is finished so that it lets go of the window even if someone still holds
    // a reference.
    struct Release {
        cairo_t* cr;
        cairo_surface_t* surface;
        bool xlib;
        ~Release()
        {
            cairo_destroy(cr);
            if (xlib) {
                cairo_surface_finish(surface);
            }
            cairo_surface_destroy(surface);
        }
    } release{cr, surface, pixels == nullptr};
    if (pixels == nullptr && damage.scroll.active) {
        // The recorded move was meant for the image, and here there is none to move, so the whole
        // window is painted.
        region_[0] = region_[1] = 0, region_[2] = width_, region_[3] = height_; // nothing was moved
    }
    const bool apart = pixels != nullptr && paintsApart(damage, region_);
    JxPlatformPaintEvent event;
    event.clientSize = {width_, height_};
    event.nativeContext = cr;
    event.nativeWindow = handle;
    event.nativeDisplay = dpy;
    JxX11PlatformIntegration* owner = owner_;
    const unsigned long id = window_;
    // Both pointers are valid only during the callbacks; keepPainted_ uses them to tell that it is
    // called from inside a paint. paintSurface_ is null when drawing straight onto the window,
    // which makes keepPainted_ refuse.
    paintSurface_ = pixels;
    paintDamage_ = &damage;
    for (int pass = 0; pass < (apart ? damage.count : 1); ++pass) {
        // The index of the one rectangle this pass is clipped to, or -1 when a single pass is
        // clipped to all of them.
        paintPass_ = apart ? pass : -1;
        cairo_save(cr);
        for (int i = apart ? pass : 0; pixels != nullptr && i < (apart ? pass + 1 : damage.count); ++i) {
            const detail::DirtyRect& r = damage.rects[i];
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        if (pixels != nullptr) {
            cairo_clip(cr);
        }
        const detail::DirtyRect one =
            apart ? damage.rects[pass] : detail::DirtyRect{region_[0], region_[1], region_[2], region_[3]};
        event.dirtyRect = {one.left, one.top, one.right - one.left, one.bottom - one.top};
        if (auto paint = callbacks_.paint) { // a copy: the callback may delete this window
            paint(event);
        }
        // The window was ended by its callback, so no member may be read from here on; the locals
        // owner and id were copied for this test.
        if (owner->find(id) != this) {
            return;
        }
        cairo_restore(cr);
    }
    paintSurface_ = nullptr;
    paintDamage_ = nullptr;
    detail::recordPaintTime(handle, jx::os::LoopWait::now());
    if (pixels == nullptr) {
        return;
    }
    // After the last pass, when the image holds the finished pixels.
    if (kept_) {
        kept_->take(*image_);
    }
    // The move goes first: sent after the rectangles, it would shift the freshly painted pixels as
    // well.
    image_->sendMove();
    for (int i = 0; i < damage.count; ++i) {
        const detail::DirtyRect& r = damage.rects[i];
        (void)image_->send(r.left, r.top, r.right, r.bottom);
    }
}

// Sets aside a rectangle painted in the running pass and returns its id, or 0 when it cannot be
// done. It works only from within the paint callback, on the image itself and in window
// coordinates.
std::uint32_t JxX11PlatformWindow::keepPainted_(void* cairoContext, const JxRect& rect)
{
    auto* cr = static_cast<cairo_t*>(cairoContext);
    // Inside a pushed Cairo group the target is a temporary surface, not the image, and the call
    // is refused.
    if (paintSurface_ == nullptr || paintDamage_ == nullptr || cr == nullptr ||
        cairo_get_group_target(cr) != paintSurface_) {
        return 0;
    }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Any offset, scale or translation would make rect name other pixels than those drawn, so only
    // the identity matrix is accepted.
    if (ox != 0.0 || oy != 0.0 || m.xx != 1.0 || m.yy != 1.0 || m.xy != 0.0 || m.yx != 0.0 || m.x0 != 0.0 ||
        m.y0 != 0.0) {
        return 0;
    }
    const detail::DirtyRect r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    if (rect.isEmpty() || r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_) {
        return 0;
    }
    // Painted in this pass: inside one of the rectangles it is clipped to.
    bool inside = false;
    // The rectangle must lie within a single damaged one: with damage 0,0,200,100, columns 10 to
    // 50 can be kept but 150 to 250 cannot, as the clip stopped part of it. Spanning two
    // neighbours is refused too.
    for (int i = 0; i < paintDamage_->count && !inside; ++i) {
        inside = (paintPass_ < 0 || i == paintPass_) && holds(paintDamage_->rects[i], r);
    }
    if (!inside) {
        return 0;
    }
    if (!kept_) {
        kept_ = std::make_unique<detail::JxX11KeptPixels>(owner_->display(), window_,
                                                          DefaultDepth(owner_->display(), DefaultScreen(owner_->display())));
    }
    // 0 means failure, so when the counter wraps round to 0 it is stepped once more.
    const std::uint32_t keptId = ++owner_->lastKeptPixels_ == 0 ? ++owner_->lastKeptPixels_ : owner_->lastKeptPixels_;
    return kept_->keep(keptId, r) ? keptId : 0;
}

bool JxX11PlatformWindow::showKept_(std::uint32_t id)
{
    return showKeptAfter_(id, 0, 0);
}

// Puts kept pixels on the window without touching the image. It refuses while damage waits or a
// paint is running, and the caller then has to paint the usual way.
bool JxX11PlatformWindow::showKeptAfter_(std::uint32_t id, unsigned long timeCounter, int afterMs)
{
    if (!kept_ || window_ == 0 || !mapped_ || dirty_ || paintSurface_ != nullptr || !image_ || !image_->keepsPixels()) {
        return false;
    }
    const detail::DirtyRect r = kept_->showAfter(id, timeCounter, afterMs);
    if (r.left >= r.right) {
        return false;
    }
    // Grows one box around what has been shown: 0,0,100,20 and then 0,50,80,70 give 0,0,100,70.
    // The rows between are included too, which at worst repaints more than needed when paint_ or
    // scroll_ meets the box.
    shownKept_ = shownKept_.left < shownKept_.right
                     ? detail::DirtyRect{std::min(shownKept_.left, r.left), std::min(shownKept_.top, r.top),
                                         std::max(shownKept_.right, r.right), std::max(shownKept_.bottom, r.bottom)}
                     : r;
    return true;
}

void JxX11PlatformWindow::forgetKept_(std::uint32_t id)
{
    if (kept_) {
        kept_->forget(id);
    }
}

// The tasks given here carry copies of the callback and the event, not the window, so they can
// still run after it has been destroyed. Without an application the task is dropped.
void JxX11PlatformWindow::post_(std::function<void()> task)
{
    if (JxCoreApplication* app = JxCoreApplication::instance(true)) {
        app->postOnLane(std::move(task), 1);
    }
}

JxMouseEvent JxX11PlatformWindow::mouse_(int x, int y, unsigned int state, JxMouseButton button) const
{
    JxMouseEvent e;
    e.x = x, e.y = y, e.button = button;
    e.ctrl = (state & ControlMask) != 0;
    e.shift = (state & ShiftMask) != 0;
    e.alt = (state & Mod1Mask) != 0;
    if (state & Mod5Mask) { // AltGr reports ctrl and alt, as on Windows
        e.ctrl = e.alt = true;
    }
    return e;
}

bool JxX11PlatformWindow::imageAwaitsServer_() const noexcept { return image_ && image_->awaitsServer(); }

void JxX11PlatformWindow::imageCaughtUp_() noexcept
{
    if (image_) {
        image_->serverCaughtUp();
    }
}

// Entry point for the events of this window. Input to a disabled window is dropped, but exposures,
// maps and resizes still pass, or the window would go stale on screen.
void JxX11PlatformWindow::handle_(XEvent& ev)
{
    const bool input = ev.type == KeyPress || ev.type == KeyRelease || ev.type == ButtonPress ||
                       ev.type == ButtonRelease || ev.type == MotionNotify || ev.type == LeaveNotify;
    if (input && !enabled_) {
        return;
    }
    switch (ev.type) {
    case Expose: {
        exposed_(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
        break;
    }
    case GraphicsExpose: { // what a scroll could not copy on the window
        exposed_(ev.xgraphicsexpose.x, ev.xgraphicsexpose.y, ev.xgraphicsexpose.width, ev.xgraphicsexpose.height);
        break;
    }
    case MapNotify:
        mapped_ = true;
        // A window manager that took a dialog in before its owner found no owner then.
        owner_->restateTransientsOf_(window_);
        // Without a window manager a window mapped later covers its dialogs.
        owner_->raiseTransientsOf_(window_);
        break;
    case UnmapNotify:
        mapped_ = false;
        break;
    case ConfigureNotify:
        onConfigure_(ev);
        break;
    case ClientMessage:
        onClientMessage_(ev);
        break;
    case ButtonPress:
        onButtonPress_(ev);
        break;
    case ButtonRelease: {
        // Wheel turns arrive as buttons too; their press has already reported the turn, so the
        // release is ignored.
        detail::ButtonMeaning m = detail::meaningOfButton(ev.xbutton.button);
        if (m.delta == 0 && m.button != detail::kNoButton) {
            JxMouseEvent e = mouse_(ev.xbutton.x, ev.xbutton.y, ev.xbutton.state, m.button);
            if (auto cb = callbacks_.mouseRelease) {
                post_([cb, e] { cb(e); });
            }
        }
        break;
    }
    case MotionNotify:
        if (auto cb = callbacks_.mouseMove) {
            JxMouseEvent e = mouse_(ev.xmotion.x, ev.xmotion.y, ev.xmotion.state, detail::kNoButton);
            post_([cb, e] { cb(e); });
        }
        break;
    case LeaveNotify:
        // Grabs and their release also send LeaveNotify, with other modes, although the pointer
        // has not moved; those are not reported.
        if (ev.xcrossing.mode == NotifyNormal) {
            if (auto cb = callbacks_.mouseLeave) {
                post_(cb);
            }
        }
        break;
    case KeyPress:
    case KeyRelease:
        onKey_(ev);
        break;
    default:
        break;
    }
}

// Takes over the size the server reports. A pure move stops at the comparison; a new size calls
// resize synchronously, so that the content is laid out before it is painted below.
void JxX11PlatformWindow::onConfigure_(XEvent& ev)
{
    int w = std::max(ev.xconfigure.width, 1), h = std::max(ev.xconfigure.height, 1);
    if (w == width_ && h == height_) {
        return;
    }
    width_ = w, height_ = h;
    JxX11PlatformIntegration* owner = owner_;
    unsigned long id = window_;
    if (auto resize = callbacks_.resize) {
        resize({w, h});
        if (owner->find(id) != this) {
            return;
        }
    }
    detail::flushPendingRepaints(true);
    const int all[4] = {0, 0, width_, height_};
    invalidate_(all);
    // The whole window paints now: exposures already queued (of this size or of
    // the sizes folded away) would only paint it again.
    for (XEvent exposure; XCheckTypedWindowEvent(owner_->display(), window_, Expose, &exposure);) {
    }
    paint_(); // a resize paints at once
}

// The window is destroyed when there is no closeRequested or when it returns true. On false it
// stays, and if the callback has already ended it there is nothing left to do.
void JxX11PlatformWindow::onClientMessage_(XEvent& ev)
{
    if (static_cast<Atom>(ev.xclient.data.l[0]) != owner_->atom("WM_DELETE_WINDOW")) {
        return;
    }
    JxX11PlatformIntegration* owner = owner_;
    unsigned long id = window_;
    if (auto close = callbacks_.closeRequested) {
        if (!close() || owner->find(id) != this) {
            return;
        }
    }
    destroyNative_(true);
}

void JxX11PlatformWindow::onButtonPress_(XEvent& ev)
{
    detail::ButtonMeaning m = detail::meaningOfButton(ev.xbutton.button);
    JxMouseEvent e = mouse_(ev.xbutton.x, ev.xbutton.y, ev.xbutton.state, m.button);
    if (m.delta != 0) {
        e.delta = m.delta;
        // A sideways turn is reported as a wheel turn with shift held, so receivers need no
        // separate horizontal event.
        e.shift = e.shift || m.horizontal;
        e.button = detail::kNoButton;
        if (auto cb = callbacks_.wheel) {
            detail::logScrollInput("dispatch", e.shift ? "wheel-horizontal" : "wheel-vertical", e.x, e.y, e.delta,
                                   e.ctrl, e.shift, e.alt, "");
            post_([cb, e] { cb(e); });
        }
    } else if (m.button != detail::kNoButton) {
        // The second press of a double click goes to mouseDoubleClick instead of mousePress, with
        // clickCount 2; its release is reported as usual.
        if (owner_->clicks_.press(window_, m.button, e.x, e.y, static_cast<std::uint32_t>(ev.xbutton.time))) {
            e.clickCount = 2;
            if (auto cb = callbacks_.mouseDoubleClick) {
                post_([cb, e] { cb(e); });
            }
        } else if (auto cb = callbacks_.mousePress) {
            post_([cb, e] { cb(e); });
        }
    }
}

// One press can post two kinds of event: first the key with its modifiers, then one event per
// UTF-16 unit of the text it types, with key 0. Releases post the key alone.
void JxX11PlatformWindow::onKey_(XEvent& ev)
{
    // Index 0 is the keysym without modifiers, so A and Shift+A report the same key; the
    // difference shows in shift and in the character.
    KeySym keysym = XLookupKeysym(&ev.xkey, 0);
    JxKeyEvent k;
    k.key = detail::virtualKeyFromKeySym(keysym);
    JxMouseEvent mods = mouse_(0, 0, ev.xkey.state, detail::kNoButton);
    k.ctrl = mods.ctrl, k.shift = mods.shift, k.alt = mods.alt;
    k.pressed = ev.type == KeyPress;
    // X reports the modifiers from before the event: pressing Shift alone comes without ShiftMask,
    // and the comparison with 0x10 adds it.
    if (k.pressed) { // a modifier key is held in its own press
        k.shift = k.shift || k.key == 0x10;
        k.ctrl = k.ctrl || k.key == 0x11;
        k.alt = k.alt || k.key == 0x12;
        if (keysym == XK_ISO_Level3_Shift) {
            k.ctrl = k.alt = true;
        }
    }
    auto cb = k.pressed ? callbacks_.keyPress : callbacks_.keyRelease;
    // A key without a virtual code posts no key event, but the text lookup below still runs for
    // it.
    if (cb && k.key != 0) {
        post_([cb, k] { cb(k); });
    }
    if (!k.pressed || !callbacks_.keyPress) {
        return;
    }
    char text[64];
    int length = 0;
    KeySym ignored = 0;
    if (inputContext_ != nullptr) {
        Status status = 0;
        length = Xutf8LookupString(inputContext_, &ev.xkey, text, sizeof text, &ignored, &status);
        // With any other status the buffer holds no usable text, for example while a dead key
        // waits for its letter, so nothing is typed.
        if (status != XLookupChars && status != XLookupBoth) {
            length = 0;
        }
    } else {
        length = XLookupString(&ev.xkey, text, sizeof text, &ignored, nullptr);
    }
    std::u16string units;
    detail::appendCharacterUnits(text, length, units);
    for (char16_t unit : units) {
        JxKeyEvent c = k;
        c.key = 0;
        c.character = static_cast<wchar_t>(unit);
        post_([cb = callbacks_.keyPress, c] { cb(c); });
    }
}

// Turns the drag of one finger into wheel events. Phase 0 claims the pan if it is free and phase 2
// releases it after a last report.
void JxX11PlatformWindow::handleTouch_(int phase, int touchId, int x, int y, unsigned int state)
{
    if (!enabled_ || window_ == 0) {
        return;
    }
    if (phase == 0 && panTouch_ < 0) {
        panTouch_ = touchId;
    }
    // If touch 5 goes down and then touch 6, only 5 pans. After 5 is lifted, 6 is still ignored,
    // because a touch can claim the pan only as it goes down.
    if (touchId != panTouch_) {
        return;
    }
    if (phase == 2) {
        panTouch_ = -1;
    }
    JxPlatformWindowCallbacks posting;
    if (auto cb = callbacks_.wheel) {
        // The posted task holds cb and e alone; this is used just for the call to post_.
        posting.wheel = [this, cb](const JxMouseEvent& e) { post_([cb, e] { cb(e); }); };
    }
    const JxMouseEvent mods = mouse_(x, y, state, detail::kNoButton);
    (void)detail::handlePanGesture_(window_, posting, x, y, phase == 2, mods.ctrl, mods.shift, mods.alt);
}

// Ends the native window; a second call finds window_ at 0 and returns, so the destructor can
// follow a close. With notify, destroyed is posted and runs later, not from inside this call.
void JxX11PlatformWindow::destroyNative_(bool notify)
{
    if (window_ == 0) {
        return;
    }
    Display* dpy = owner_->display();
    if (inputContext_ != nullptr) {
        XDestroyIC(inputContext_);
        inputContext_ = nullptr;
    }
    // From here owner_->find no longer returns this window, which is what the checks after
    // callbacks look for.
    owner_->windows_.erase(window_);
    // These records go by window id, which X may give to a later window, so they are dropped along
    // with it.
    detail::forgetRepaintWindow(nativeHandle());
    detail::panGestures().forget(window_);
    kept_.reset();
    shownKept_ = {};
    paintSurface_ = nullptr; // a paint callback may end the window
    paintDamage_ = nullptr;
    image_.reset();
    XDestroyWindow(dpy, window_);
    // After the window, whose WM_HINTS name the pixmaps, and before window_ is cleared.
    freeIconPixmaps_();
    window_ = 0;
    mapped_ = mapPending_ = false;
    dirty_ = false;
    if (notify && callbacks_.destroyed) {
        post_(callbacks_.destroyed);
    }
}

// Like destroyNative_, but the entry in owner_->windows_ is left to the caller and destroyed is
// called directly instead of being posted.
void JxX11PlatformWindow::detach_(bool notify)
{
    if (window_ == 0) {
        return;
    }
    if (inputContext_ != nullptr) {
        XDestroyIC(inputContext_);
        inputContext_ = nullptr;
    }
    detail::forgetRepaintWindow(nativeHandle());
    kept_.reset();
    shownKept_ = {};
    paintSurface_ = nullptr; // a paint callback may end the window
    paintDamage_ = nullptr;
    image_.reset();
    XDestroyWindow(owner_->display(), window_);
    freeIconPixmaps_();
    window_ = 0;
    mapped_ = mapPending_ = false;
    // The callback is copied and called last, so nothing of this object is used once it may be
    // gone.
    if (auto destroyed = callbacks_.destroyed; notify && destroyed) { // may delete this window
        destroyed();
    }
}

} // namespace jx
