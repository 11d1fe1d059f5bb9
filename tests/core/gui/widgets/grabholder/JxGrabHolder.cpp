// Another X client that holds the pointer grab: opens the display, grabs the pointer on
// a 1 x 1 window of its own, prints "grabbed" (or "refused"), and lets go when its
// standard input ends.
#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::puts("no display");
        return 1;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(dpy, window);
    XSync(dpy, False);
    const int status = XGrabPointer(dpy, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                                    CurrentTime);
    std::puts(status == GrabSuccess ? "grabbed" : "refused");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(dpy);
    return 0;
}
