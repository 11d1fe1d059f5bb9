#include "core/gui/platform/JxX11PlatformIntegration.h"

#include "core/gui/paint/JxCairoEngine.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/paint/JxCairoPlatformImage.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxScrollInput.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/platform/JxX11PopupWindow.h"
#include "core/gui/platform/JxX11TrayIcon.h"
#include "core/log/JxLog.h"
#include "core/os/Ascii.h"
#include "core/os/ExecutablePath.h"
#include "core/os/LoopWait.h"
#include "core/os/Process.h"

#include <cairo-xlib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/sync.h>
#include <algorithm>
#include <utility>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jx {

namespace {

int onXError(Display* dpy, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(dpy, error->error_code, text, sizeof text);
    JX_LOG_WARNING("jx.core.gui") << "X error: " << text << " (request " << static_cast<int>(error->request_code)
                                  << ", resource " << error->resourceid << ")";
    return 0;
}

// The program's file name, "jx" when it cannot be read.
std::string programName()
{
    const std::string path = os::executablePath();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.empty() ? std::string("jx") : name;
}

int onXIoError(Display*)
{
    JX_LOG_CRITICAL("jx.core.gui") << "lost the connection to the X server";
    std::fputs("jx: lost the connection to the X server\n", stderr);
    std::_Exit(1);
}

// cairo keeps the record of a shared-memory upload to a window until the server has
// caught up with it, and retires such records only when it makes its next one: the
// display's close frees the queue but not the records still in it. An exit right after
// a paint (a SIGTERM) lost one so. Catch up with the server, then make and drop one
// small shared image, so that cairo retires them before the close.
void retirePendingUploads(Display* dpy, Window window)
{
    XSync(dpy, False);
    cairo_surface_t* target = cairo_xlib_surface_create(dpy, window, DefaultVisual(dpy, DefaultScreen(dpy)), 1, 1);
    cairo_surface_t* scratch = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_surface_destroy(scratch);
    cairo_surface_destroy(target);
}

} // namespace

std::unique_ptr<JxX11PlatformIntegration> JxX11PlatformIntegration::open(std::string* reason)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        if (reason) {
            *reason = "DISPLAY is not set";
        }
        return nullptr;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        if (reason) {
            *reason = std::string("cannot open display \"") + name + "\"";
        }
        return nullptr;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIoError);
    return std::unique_ptr<JxX11PlatformIntegration>(new JxX11PlatformIntegration(dpy));
}

JxX11PlatformIntegration::JxX11PlatformIntegration(Display* display) : display_(display)
{
    resourceName_ = programName();
    resourceClass_ = resourceName_;
    resourceClass_[0] = os::asciiUpper(resourceClass_[0]); // never empty
    selectionWindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, selectionWindow_, PropertyChangeMask);
    readerWindow_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, readerWindow_, PropertyChangeMask);
    std::setlocale(LC_CTYPE, "");
    int event = 0, error = 0, major = 2, minor = 2;
    if (XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) &&
        XIQueryVersion(display_, &major, &minor) != Success) {
        xiOpcode_ = -1;
    }
    if (major < 2 || (major == 2 && minor < 2)) {
        xiOpcode_ = -1;
    }
    if (XSupportsLocale()) {
        XSetLocaleModifiers("");
        inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    }
}

JxX11PlatformIntegration::~JxX11PlatformIntegration()
{
    shutdown();
    if (inputMethod_ != nullptr) {
        XCloseIM(static_cast<XIM>(inputMethod_));
    }
    retirePendingUploads(display_, selectionWindow_);
    XDestroyWindow(display_, selectionWindow_);
    XDestroyWindow(display_, readerWindow_);
    for (unsigned long cursor : cursors_) {
        if (cursor != 0) {
            XFreeCursor(display_, cursor);
        }
    }
    XCloseDisplay(display_);
}

void JxX11PlatformIntegration::initialize(JxGuiApplication* application)
{
    if (!engineStarted_) {
        JxCairoEngine::instance().initialize();
        engineStarted_ = true;
    }
    application_ = application;
    readDpi_();
}

void JxX11PlatformIntegration::shutdown()
{
    while (!popups_.empty()) {
        popups_.back()->detach_(); // leaves the list
    }
    while (!trays_.empty()) {
        trays_.back()->detach_(); // leaves the list
    }
    // One at a time: a destroyed callback may delete other windows, which then leave the
    // map themselves.
    while (!windows_.empty()) {
        JxX11PlatformWindow* window = windows_.begin()->second;
        windows_.erase(windows_.begin());
        window->detach_(true);
    }
    read_.reset(); // nobody is left to give a pasted text to
    XSync(display_, False);
    if (engineStarted_) {
        engineStarted_ = false;
        JxCairoEngine::instance().shutdown();
    }
}

std::unique_ptr<JxPlatformWindow> JxX11PlatformIntegration::createWindow(const JxString& title, int width,
                                                                         int height,
                                                                         const JxPlatformWindowCallbacks& callbacks,
                                                                         const JxPlatformWindowFlags& flags)
{
    return std::make_unique<JxX11PlatformWindow>(this, title, width, height, callbacks, flags);
}

std::unique_ptr<JxPlatformPopupWindow> JxX11PlatformIntegration::createPopupWindow(
    void* owner, const JxRect& screenRect, const JxPopupWindowCallbacks& callbacks, const JxPopupWindowOptions& options)
{
    return JxX11PopupWindow::create(this, reinterpret_cast<unsigned long>(owner), screenRect, callbacks, options);
}

std::unique_ptr<JxPlatformTrayIcon> JxX11PlatformIntegration::createTrayIcon(const JxTrayIconCallbacks& callbacks)
{
    return std::make_unique<JxX11TrayIcon>(this, callbacks);
}

bool JxX11PlatformIntegration::dispatchTray_(XEvent& event)
{
    // A callback may destroy an icon (and so others may leave the list): each is looked
    // up again before it is offered the event.
    const std::vector<JxX11TrayIcon*> icons = trays_;
    bool taken = false;
    for (JxX11TrayIcon* icon : icons) {
        if (std::find(trays_.begin(), trays_.end(), icon) != trays_.end() && icon->handle_(event)) {
            taken = true;
            break;
        }
    }
    return taken;
}

JxX11PopupWindow* JxX11PlatformIntegration::findPopup_(unsigned long window) const
{
    for (JxX11PopupWindow* popup : popups_) {
        if (popup->xid() == window) {
            return popup;
        }
    }
    return nullptr;
}

std::unique_ptr<JxPlatformPainter> JxX11PlatformIntegration::createPainter()
{
    return std::make_unique<JxCairoPainter>();
}

std::unique_ptr<JxPlatformImage> JxX11PlatformIntegration::createImage(const JxSize& size, int format)
{
    return std::make_unique<JxCairoPlatformImage>(size, format);
}

unsigned long JxX11PlatformIntegration::atom(const char* name)
{
    auto it = atoms_.find(name);
    if (it != atoms_.end()) {
        return it->second;
    }
    Atom a = XInternAtom(display_, name, False);
    atoms_.emplace(name, a);
    return a;
}

void JxX11PlatformIntegration::setIdentity(unsigned long window)
{
    XClassHint classHint{resourceName_.data(), resourceClass_.data()};
    // Also writes WM_CLIENT_MACHINE, which gives _NET_WM_PID its meaning.
    XSetWMProperties(display_, window, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &classHint);
    const unsigned long pid = os::currentProcessId();
    XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

JxX11PlatformWindow* JxX11PlatformIntegration::find(unsigned long window) const
{
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second;
}

void JxX11PlatformIntegration::setWindowEnabled(void* handle, bool enabled)
{
    if (JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle))) {
        w->setEnabled(enabled);
    }
}

bool JxX11PlatformIntegration::isWindowEnabled(void* handle) const
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    return w != nullptr && w->isEnabled();
}

JxPoint JxX11PlatformIntegration::clientOrigin(void* handle)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr) {
        return {};
    }
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w->xid(), DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
        return {};
    }
    return {x, y};
}

JxRect JxX11PlatformIntegration::windowRect(void* handle)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr) {
        return {};
    }
    const JxPoint origin = clientOrigin(handle);
    long extents[4] = {0, 0, 0, 0}; // left, right, top, bottom
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, w->xid(), atom("_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && items == 4 && data != nullptr) {
        const long* values = reinterpret_cast<const long*>(data); // format 32 comes as longs
        for (int i = 0; i < 4; ++i) {
            extents[i] = std::clamp<long>(values[i], 0, 10000);
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    const JxSize size = w->clientSize();
    return {origin.x - static_cast<int>(extents[0]), origin.y - static_cast<int>(extents[2]),
            size.width + static_cast<int>(extents[0] + extents[1]),
            size.height + static_cast<int>(extents[2] + extents[3])};
}

bool JxX11PlatformIntegration::activateWindow(void* handle)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w->xid();
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XRaiseWindow(display_, w->xid());
    raiseTransientsOf_(w->xid());
    XFlush(display_);
    return true;
}

void JxX11PlatformIntegration::raiseTransientsOf_(unsigned long owner)
{
    for (const auto& [id, window] : windows_) {
        if (window->transientOwner() == owner && owner != 0 && window->isMapped()) {
            XRaiseWindow(display_, id);
        }
    }
}

void JxX11PlatformIntegration::restateTransientsOf_(unsigned long owner)
{
    for (const auto& [id, window] : windows_) {
        if (window->transientOwner() == owner && owner != 0 && window->isMapped()) {
            XSetTransientForHint(display_, id, owner);
        }
    }
}

bool JxX11PlatformIntegration::setWindowIcon(void* handle, const JxImage* icon)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr) {
        return false;
    }
    if (icon == nullptr) {
        XDeleteProperty(display_, w->xid(), atom("_NET_WM_ICON"));
        w->setIconPixmaps_(0, 0);
        return true;
    }
    if (!detail::isWholeIconImage(*icon)) {
        return false;
    }
    // Format 32 properties go as longs, whatever their width.
    std::vector<unsigned long> cardinals;
    cardinals.reserve(2 + static_cast<std::size_t>(icon->width) * icon->height);
    cardinals.push_back(static_cast<unsigned long>(icon->width));
    cardinals.push_back(static_cast<unsigned long>(icon->height));
    for (std::size_t i = 0; i + 3 < icon->bytes.size(); i += 4) {
        const std::uint8_t* p = &icon->bytes[i]; // B, G, R, A
        cardinals.push_back((static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[2]) << 16) |
                            (static_cast<unsigned long>(p[1]) << 8) | p[0]);
    }
    XChangeProperty(display_, w->xid(), atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
    setIconPixmaps_(*w, *icon);
    return true;
}

void JxX11PlatformIntegration::setIconPixmaps_(JxX11PlatformWindow& window, const JxImage& icon)
{
    // WM_HINTS' icon for window managers that read no _NET_WM_ICON: the pixels on black
    // in the screen's depth, and a mask of the ones at least half opaque.
    const int screen = DefaultScreen(display_);
    const unsigned depth = static_cast<unsigned>(DefaultDepth(display_, screen));
    const unsigned w = static_cast<unsigned>(icon.width), h = static_cast<unsigned>(icon.height);
    if (depth != 24 && depth != 32) {
        window.setIconPixmaps_(0, 0);
        return;
    }
    const Window root = RootWindow(display_, screen);
    const Pixmap pixmap = XCreatePixmap(display_, root, w, h, depth);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(w) * h);
    std::vector<char> bits(static_cast<std::size_t>((w + 7) / 8) * h, 0);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::uint8_t* p = &icon.bytes[(static_cast<std::size_t>(y) * w + x) * 4]; // B, G, R, A
            const unsigned a = p[3];
            const auto over = [a](unsigned c) { return c * a / 255; };
            colours[static_cast<std::size_t>(y) * w + x] = (over(p[2]) << 16) | (over(p[1]) << 8) | over(p[0]);
            if (a >= 128) {
                bits[static_cast<std::size_t>(y) * ((w + 7) / 8) + x / 8] |= static_cast<char>(1 << (x % 8));
            }
        }
    }
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(colours.data()), w, h, 32, 0);
    const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    if (image != nullptr) {
        XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, w, h);
        image->data = nullptr; // the vector's
        XDestroyImage(image);
    }
    XFreeGC(display_, gc);
    window.setIconPixmaps_(pixmap, XCreateBitmapFromData(display_, root, bits.data(), w, h));
}

void JxX11PlatformIntegration::setCursorShape(void* handle, int shape)
{
    // Arrow, hand, I-beam, cross, wait, four-way, north-south, west-east, NW-SE, NE-SW.
    static constexpr unsigned int kFontCursors[10] = {
        XC_left_ptr, XC_hand2, XC_xterm, XC_crosshair, XC_watch, XC_fleur, XC_sb_v_double_arrow,
        XC_sb_h_double_arrow, XC_bottom_right_corner, XC_bottom_left_corner};
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (shape < 0 || shape > 9) {
        shape = 0;
    }
    if (w == nullptr || w->cursorShape() == shape) {
        return;
    }
    if (cursors_[shape] == 0) {
        cursors_[shape] = XCreateFontCursor(display_, kFontCursors[shape]);
    }
    XDefineCursor(display_, w->xid(), cursors_[shape]);
    w->setCursorShape(shape);
}

JxRect JxX11PlatformIntegration::primaryScreenRect()
{
    JxRect first, primary;
    bool havePrimary = false;
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count)) {
        for (int i = 0; i < count; ++i) {
            const JxRect r{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
            if (i == 0) {
                first = r;
            }
            if (monitors[i].primary != 0 && !havePrimary) {
                primary = r, havePrimary = true;
            }
        }
        XRRFreeMonitors(monitors);
    }
    if (havePrimary) {
        return primary;
    }
    if (count > 0) {
        return first;
    }
    const int screen = DefaultScreen(display_);
    return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

void JxX11PlatformIntegration::mapShownWindows()
{
    for (auto& [id, window] : windows_) {
        window->mapIfShown_();
    }
}

void JxX11PlatformIntegration::processEvents()
{
    mapShownWindows();
    finishStaleRead_();
    // One read of the connection (with the flush that must go first), then what it
    // queued: what comes later wakes the loop's wait, or hasQueuedEvents sees it.
    if (!std::exchange(nothingToRead_, false) && QLength(display_) == 0) {
        (void)XEventsQueued(display_, QueuedAfterFlush);
    }
    while (QLength(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (XFilterEvent(&event, None)) {
            continue;
        }
        if (event.type == MotionNotify) {
            compressMotion_(event);
        } else if (event.type == ConfigureNotify) {
            foldConfigure_(event);
        }
        dispatch_(event);
        if (std::exchange(readChunkTaken_, false)) {
            break; // the windows paint before the next chunk is read
        }
    }
    // A copy of the ids (a paint may delete another window), taken from the member so
    // that a nested pump in a paint has its own.
    std::vector<unsigned long> ids = std::move(paintIds_);
    ids.clear();
    for (auto& [id, window] : windows_) {
        ids.push_back(id);
    }
    for (unsigned long id : ids) {
        if (JxX11PlatformWindow* w = find(id)) {
            w->paint_();
        }
    }
    ids.clear();
    for (JxX11PopupWindow* popup : popups_) {
        ids.push_back(popup->xid());
    }
    for (unsigned long id : ids) {
        if (JxX11PopupWindow* popup = findPopup_(id)) {
            popup->paint_();
        }
    }
    paintIds_ = std::move(ids);
    mapShownWindows(); // shown by a callback of this pump: the loop flushes before it sleeps
}

bool JxX11PlatformIntegration::enableGestures(void* handle)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr || xiOpcode_ < 0) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    return XISelectEvents(display_, w->xid(), &mask, 1) == Success;
}

void JxX11PlatformIntegration::dispatchTouch_(XEvent& event)
{
    if (!XGetEventData(display_, &event.xcookie)) {
        return;
    }
    const auto* touch = static_cast<const XIDeviceEvent*>(event.xcookie.data);
    const int type = event.xcookie.evtype;
    if (type == XI_TouchBegin || type == XI_TouchUpdate || type == XI_TouchEnd) {
        if (JxX11PlatformWindow* w = find(touch->event)) {
            w->handleTouch_(type == XI_TouchBegin ? 0 : type == XI_TouchUpdate ? 1 : 2, touch->detail,
                            static_cast<int>(touch->event_x), static_cast<int>(touch->event_y),
                            static_cast<unsigned>(touch->mods.effective));
        }
    }
    XFreeEventData(display_, &event.xcookie);
}

void JxX11PlatformIntegration::compressMotion_(XEvent& event)
{
    // As a window system that makes moves when the queue is read: a run of moves over one
    // window with the same buttons and keys held is one move, to the last place. Each
    // would otherwise post a task, and a burst must not crowd out the presses. Only what
    // Xlib already holds is read (no system call per move), each move taken off once; the
    // event that ends the run goes back to the head (a peek first would copy every move
    // twice, and take as long as the move itself).
    XEvent next;
    while (QLength(display_) > 0) {
        XNextEvent(display_, &next);
        if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window ||
            next.xmotion.state != event.xmotion.state) {
            XPutBackEvent(display_, &next);
            break;
        }
        event.xmotion = next.xmotion;
    }
}

void JxX11PlatformIntegration::foldConfigure_(XEvent& event)
{
    // A resize storm: of the sizes queued for one window only the last counts, so it
    // lays out and paints once. Other events keep their order around it.
    XEvent next;
    while (XCheckTypedWindowEvent(display_, event.xconfigure.window, ConfigureNotify, &next)) {
        event = next;
    }
}

void JxX11PlatformIntegration::dispatch_(XEvent& event)
{
    if (event.type == MappingNotify) {
        // Xlib caches the keymap: a client that remaps a key (xdotool typing a character
        // the layout lacks, setxkbmap) would otherwise be decoded with the old one.
        XRefreshKeyboardMapping(&event.xmapping);
        return;
    }
    if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
        dispatchTouch_(event);
        return;
    }
    if (event.type == PropertyNotify && continueIncr_(event)) {
        return;
    }
    if (event.xany.window == readerWindow_) {
        continueRead_(event);
        return;
    }
    if (event.xany.window == selectionWindow_) {
        if (event.type == SelectionRequest) {
            serveSelectionRequest_(event);
        } else if (event.type == SelectionClear) {
            ownsClipboard_ = false;
        }
        return;
    }
    if (!popups_.empty() && event.type == ButtonPress) {
        // While a popup holds the pointer: every wheel turn is its own, as the focus
        // window's; any other press off it first deactivates it, then goes where it
        // landed, so its owner sees the deactivation before its own press.
        JxX11PopupWindow* grabbing = popups_.back();
        if (detail::meaningOfButton(event.xbutton.button).delta != 0) {
            grabbing->wheel_(event);
            return;
        }
        if (!grabbing->pressLandsInside_(event)) {
            grabbing->deactivate_();
        }
    }
    if (JxX11PopupWindow* popup = findPopup_(event.xany.window)) {
        popup->handle_(event);
        return;
    }
    if (!trays_.empty() && dispatchTray_(event)) {
        return;
    }
    if (JxX11PlatformWindow* w = find(event.xany.window)) {
        noteInputState_(event);
        w->handle_(event);
    }
}

void JxX11PlatformIntegration::noteInputState_(const XEvent& event)
{
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        inputState_ = event.xkey.state;
        XKeyEvent key = event.xkey;
        const KeySym sym = XLookupKeysym(&key, 0);
        if (sym == XK_Shift_L || sym == XK_Shift_R) {
            inputState_ = event.type == KeyPress ? (inputState_ | ShiftMask) : (inputState_ & ~ShiftMask);
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        inputState_ = event.xbutton.state;
        break;
    case MotionNotify:
        inputState_ = event.xmotion.state;
        break;
    case EnterNotify:
    case LeaveNotify:
        inputState_ = event.xcrossing.state;
        break;
    default:
        return;
    }
    haveInputState_ = true;
}

bool JxX11PlatformIntegration::shiftDown()
{
    if (!haveInputState_) {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
            return (mask & ShiftMask) != 0;
        }
        return false;
    }
    return (inputState_ & ShiftMask) != 0;
}

void JxX11PlatformIntegration::wakeUp()
{
    if (application_ != nullptr) {
        application_->wakeUp();
    }
}

std::vector<JxString> JxX11PlatformIntegration::screens()
{
    std::vector<detail::ScreenInfo> list;
    int count = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count)) {
        for (int i = 0; i < count; ++i) {
            char* name = XGetAtomName(display_, monitors[i].name);
            list.push_back({name ? name : "", monitors[i].width, monitors[i].height, monitors[i].primary != 0});
            if (name) {
                XFree(name);
            }
        }
        XRRFreeMonitors(monitors);
    }
    return detail::formatScreens(list);
}

JxPlatformIntegration::WindowState JxX11PlatformIntegration::windowState(void* handle)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    if (w == nullptr) {
        return {};
    }
    return {true, w->isMapped(), false, w->clientSize().width, w->clientSize().height};
}

void JxX11PlatformIntegration::invalidateNative(void* handle, const int rect[4])
{
    if (JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle))) {
        w->invalidate_(rect);
    }
}

void JxX11PlatformIntegration::scrollNative(void* handle, const int rect[4], int dy)
{
    if (JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle))) {
        w->scroll_(rect, dy);
    }
}

std::uint32_t JxX11PlatformIntegration::keepPaintedPixels(void* handle, void* cairoContext, const JxRect& rect)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    return w == nullptr ? 0 : w->keepPainted_(cairoContext, rect);
}

bool JxX11PlatformIntegration::showKeptPixels(void* handle, std::uint32_t id)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    return w != nullptr && w->showKept_(id);
}

bool JxX11PlatformIntegration::showKeptPixelsAfter(void* handle, std::uint32_t id, int afterMs)
{
    JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle));
    const unsigned long counter = w != nullptr && afterMs > 0 ? serverTimeCounter_() : 0;
    return counter != 0 && w->showKeptAfter_(id, counter, afterMs);
}

unsigned long JxX11PlatformIntegration::serverTimeCounter_()
{
    if (std::exchange(serverTimeLooked_, true)) {
        return serverTime_;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XSyncQueryExtension(display_, &eventBase, &errorBase) || !XSyncInitialize(display_, &major, &minor)) {
        return 0;
    }
    int count = 0;
    if (XSyncSystemCounter* counters = XSyncListSystemCounters(display_, &count)) {
        for (int i = 0; i < count; ++i) {
            if (counters[i].name != nullptr && std::strcmp(counters[i].name, "SERVERTIME") == 0) {
                serverTime_ = counters[i].counter;
            }
        }
        XSyncFreeSystemCounterList(counters);
    }
    return serverTime_;
}

void JxX11PlatformIntegration::forgetKeptPixels(void* handle, std::uint32_t id)
{
    if (JxX11PlatformWindow* w = find(reinterpret_cast<unsigned long>(handle))) {
        w->forgetKept_(id);
    }
}

int JxX11PlatformIntegration::eventDescriptor() { return ConnectionNumber(display_); }

bool JxX11PlatformIntegration::hasQueuedEvents()
{
    bool awaited = false;
    for (const auto& [id, window] : windows_) {
        awaited = window->imageAwaitsServer_() || awaited;
    }
    for (const JxX11PopupWindow* popup : popups_) {
        awaited = popup->imageAwaitsServer_() || awaited;
    }
    if (awaited) {
        // The frames just sent from shared images: once the server answers it has read
        // them, and the next frame may draw there. One round trip for all the windows,
        // and no event that would wake the loop for a turn of its own.
        XSync(display_, False);
        for (const auto& [id, window] : windows_) {
            window->imageCaughtUp_();
        }
        for (JxX11PopupWindow* popup : popups_) {
            popup->imageCaughtUp_();
        }
        (void)XEventsQueued(display_, QueuedAfterReading); // what came in with the answer
    } else if (QLength(display_) > 0) {
        XFlush(display_);
    } else {
        // Flushes, then reads once (events a reply brought along included).
        (void)XEventsQueued(display_, QueuedAfterFlush);
    }
    return QLength(display_) > 0;
}

void JxX11PlatformIntegration::readDpi_()
{
    int dpi = detail::dpiFromResources(XResourceManagerString(display_));
    detail::setScreenDpi(dpi > 0 ? dpi : 96);
}

} // namespace jx
