#include "core/gui/common/JxFakeTrayManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <poll.h>
#include <unistd.h>

namespace jx::test {

namespace {
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr unsigned kSide = 96;
constexpr unsigned long kBackground = 0x304050; // no icon pixel is this
} // namespace

FakeTrayManager::~FakeTrayManager() { stop(); }

bool FakeTrayManager::start(const std::string& display, int x, int y)
{
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) {
        return false;
    }
    const Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = kBackground;
    attributes.event_mask = SubstructureNotifyMask | StructureNotifyMask;
    const Window window = XCreateWindow(dpy, root, x, y, kSide, FakeTrayManager::kIconSide, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                        &attributes);
    XMapRaised(dpy, window);
    const Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(dpy, selection, window, CurrentTime);
    if (XGetSelectionOwner(dpy, selection) != window || pipe(wake_) != 0) {
        XCloseDisplay(dpy);
        return false;
    }
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(dpy, root, False, StructureNotifyMask, &manager);
    XSync(dpy, False);
    display_ = dpy;
    window_ = window;
    thread_ = std::thread([this] { run_(); });
    return true;
}

void FakeTrayManager::stop()
{
    if (thread_.joinable()) {
        const char byte = 1;
        (void)!write(wake_[1], &byte, 1);
        thread_.join();
    }
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_)); // the window and the selection go with it
        display_ = nullptr;
    }
    for (int& fd : wake_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

std::vector<std::pair<long, long>> FakeTrayManager::infos() const
{
    std::lock_guard lock(mutex_);
    return infos_;
}

void FakeTrayManager::run_()
{
    Display* dpy = static_cast<Display*>(display_);
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            serve_(&event);
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
    }
}

void FakeTrayManager::serve_(void* raw)
{
    Display* dpy = static_cast<Display*>(display_);
    XEvent& event = *static_cast<XEvent*>(raw);
    if (event.type == ClientMessage && event.xclient.message_type == XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False) &&
        event.xclient.data.l[1] == kRequestDock) {
        dock_(static_cast<unsigned long>(event.xclient.data.l[2]));
        return;
    }
    // An icon that leaves: destroyed, or taken out of the window by its owner.
    Window gone = 0;
    if (event.type == DestroyNotify) {
        gone = event.xdestroywindow.window;
    } else if (event.type == ReparentNotify && event.xreparent.parent != window_) {
        gone = event.xreparent.window;
    }
    if (gone != 0) {
        auto it = std::find(icons_.begin(), icons_.end(), gone);
        if (it != icons_.end()) {
            icons_.erase(it);
            left_ += 1;
        }
    }
}

void FakeTrayManager::dock_(unsigned long icon)
{
    Display* dpy = static_cast<Display*>(display_);
    // The owner may destroy the icon at any moment, even while it docks: with the server
    // held, the icon is alive or gone for the whole embedding and its notice, and a live
    // one is watched before it is let go, so its leaving is always seen.
    XGrabServer(dpy);
    // Icons ask from the root; one already in the window is not there either.
    const bool alive = isTopLevel_(icon);
    std::pair<long, long> info{-1, -1};
    if (alive) {
        const Atom xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, icon, xembedInfo, 0, 2, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            format == 32 && items == 2 && data != nullptr) {
            const long* values = reinterpret_cast<const long*>(data);
            info = {values[0], values[1]};
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    {
        std::lock_guard lock(mutex_);
        infos_.push_back(info);
    }
    requests_ += 1;
    if (!alive) {
        XUngrabServer(dpy);
        XSync(dpy, False);
        return;
    }
    XSelectInput(dpy, icon, StructureNotifyMask);
    XAddToSaveSet(dpy, icon);
    XReparentWindow(dpy, icon, window_, 0, 0);
    // As a tray panel lays out its sockets: as wide as the icon's minimum (1 without
    // one), as high as the panel.
    XSizeHints hints{};
    long supplied = 0;
    const bool hinted = XGetWMNormalHints(dpy, icon, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0;
    XResizeWindow(dpy, icon, hinted ? static_cast<unsigned>(std::max(hints.min_width, 1)) : 1u, kIconSide);
    if ((info.second & 1) != 0) {
        XMapRaised(dpy, icon);
    }
    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = XInternAtom(dpy, "_XEMBED", False);
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kEmbeddedNotify;
    notify.xclient.data.l[3] = static_cast<long>(window_);
    notify.xclient.data.l[4] = 0;
    // Counted before the icon can know: a test that saw it embedded sees the count.
    icons_.push_back(icon);
    lastIcon_ = icon;
    embedded_ += 1;
    XSendEvent(dpy, icon, False, NoEventMask, &notify);
    XUngrabServer(dpy);
    XSync(dpy, False);
}

bool FakeTrayManager::isTopLevel_(unsigned long window)
{
    // The root's children, not the window itself: asking about a window that is gone
    // would be an X error.
    Display* dpy = static_cast<Display*>(display_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) == 0) {
        return false;
    }
    const bool found = std::find(children, children + count, window) != children + count;
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace jx::test
