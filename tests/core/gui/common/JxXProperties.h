// JxXProperties.h: a window's properties as another X client reads them, for the window
// tests (include it after GoogleTest and the widget headers: Xlib's macros clash).
//   EXPECT_EQ(test::windowClass(peer, window).first, "jx_gui_platform_tests");
//   EXPECT_EQ(test::firstItem(peer, window, "_NET_WM_PID"), unsigned(getpid()));
//   EXPECT_TRUE(test::hasItem(peer, window, "_NET_WM_STATE", modalAtom));
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <utility>

namespace jx::test {

// The first item of a 32-bit property (a CARDINAL, an ATOM, a WINDOW), 0 when there is
// none.
inline unsigned long firstItem(Display* dpy, Window window, const char* property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, property, False), 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32 && items == 1) {
        value = *reinterpret_cast<const unsigned long*>(data); // format 32 comes as longs
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

// Whether a 32-bit list property (an ATOM list such as _NET_WM_STATE) holds the item.
inline bool hasItem(Display* dpy, Window window, const char* property, unsigned long item)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, property, False), 0, 64, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < items && !found; ++i)
            found = values[i] == item;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

// WM_CLASS as {instance, class}; both empty when it is not set.
inline std::pair<std::string, std::string> windowClass(Display* dpy, Window window)
{
    XClassHint hint{};
    if (XGetClassHint(dpy, window, &hint) == 0) {
        return {};
    }
    std::pair<std::string, std::string> out{hint.res_name != nullptr ? hint.res_name : "",
                                            hint.res_class != nullptr ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return out;
}

} // namespace jx::test
