// The frame demo: a main window with its menu bar ("Session" with one checkable entry
// beside "?" and its "About..."), buttons with tips in the central widget and status
// messages that go after a timeout.
//   jx_frame_demo                              (on a desktop; close the window to end)
//   xvfb-run -a jx_frame_demo --screenshot out.png
// With --screenshot the window is written to the PNG once it has painted, and the program
// ends (1 when that takes longer than 30 s).
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxTimer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

using namespace jx;

constexpr int kWidth = 720;
constexpr int kHeight = 420;
// Where the first button's colour shows once the window has painted (window pixels).
constexpr int kProbeX = 26;
// JxFrameCheck probes the same point as "first button", so a change to the button's place must be
// made in both.
constexpr int kProbeY = 66;

// rgb(37, 99, 235) is 0x2563EB, the value painted() waits for. With another colour here the
// screenshot would run into its time limit.
const char* const kButtonSheet = "JxPushButton { background-color: rgb(37, 99, 235); color: rgb(255, 255, 255);"
                                 " border-radius: 6px; border-width: 0px; }";

// Reads the window's pixels back from the X server and copies them one by one into a cairo
// surface. XGetPixel deals with the image's own byte order and depth. False when the image cannot
// be had or the PNG cannot be written.
bool writeWindow(Display* display, Window window, int w, int h, const char* path)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                              ZPixmap);
    if (image == nullptr) {
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Rows are found by the stride in bytes, as cairo may make them longer than w * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            // Takes the pixel value as 0xRRGGBB, the layout of an RGB24 surface, and clears the
            // unused top byte.
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    // The pixels were written without cairo's knowledge, so it has to be told before it uses the
    // surface.
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Fetches a single pixel and compares it exactly, so the probe point must lie on the button's flat
// fill, clear of text and rounded corners. An image that cannot be had counts as not painted yet,
// and the caller tries again.
bool painted(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == 0x2563EB;
}

void addButton(JxMainWindow& window, int index, const char* text, const char* tip, const char* message, int timeoutMs)
{
    auto* button = new JxPushButton(text, window.centralWidget());
    // Steps of 52 with a height of 36 leave gaps of 16: index 2 starts at y = 124.
    button->setGeometry(20, 20 + index * 52, 160, 36);
    button->setStyleSheet(kButtonSheet);
    button->setToolTips(tip);
    JxStatusBar* status = window.statusBar();
    // A copy for the handler to keep, since it runs long after this call has returned.
    const std::string shown = message;
    JxObject::connect(button, &JxPushButton::clicked, button, [status, shown, timeoutMs] {
        status->showMessage(JxString(shown), timeoutMs);
        std::printf("status: %s (%d ms)\n", shown.c_str(), timeoutMs);
        std::fflush(stdout);
    });
}

} // namespace

int main(int argc, char** argv)
{
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Without a path after it the option is ignored and the window opens as usual. The
        // increment steps over the path.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        }
    }
    try {
        JxGuiApplication app(argc, argv);
        JxMainWindow window(u"JxStack frame", kWidth, kHeight);
        window.setStyleSheet("JxMainWindow { background-color: rgb(241, 245, 249); }");

        // Added after "?", so it stands to its left.
        JxMenu* session = window.menuBar()->addMenu("Session");
        JxAction* keep = session->addAction("Keep connected");
        keep->setCheckable(true);
        JxStatusBar* status = window.statusBar();
        JxObject::connect(keep, &JxAction::triggered, session, [status](bool on) {
            status->showMessage(on ? "Keeps the connection open" : "Disconnects when idle", 3000);
            std::printf("keep connected: %s\n", on ? "on" : "off");
            std::fflush(stdout);
        });

        addButton(window, 0, "Save", "Writes the session to disk", "Saved", 2000);
        addButton(window, 1, "Reload", "Reads the session back", "Reloaded", 5000);
        addButton(window, 2, "Pin message", "Shows a message that stays until the next", "Pinned until replaced", 0);
        status->showMessage("Ready", 0);
        window.show();
        if (screenshot == nullptr) {
            return app.exec();
        }
        // A connection of its own for reading pixels. Window ids belong to the X server, so the
        // application's id works here too.
        Display* peer = XOpenDisplay(nullptr);
        if (peer == nullptr) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        const auto xid = reinterpret_cast<Window>(window.nativeWindow().window);
        // Stays 1 unless the picture has been written.
        int code = 1;
        // 30 s in nanoseconds, added to the clock that the handler compares with.
        const std::int64_t deadline = os::LoopWait::now() + 30'000'000'000LL;
        JxTimer poll(20, nullptr);
        // Painting happens in the event loop, after show() has returned, so a timer looks again
        // until the colour is there. The pixel is tested before the deadline, so a window that
        // paints late still counts. The locals captured by reference outlive exec().
        JxObject::connect(&poll, &JxTimer::timeout, [&] {
            if (painted(peer, xid)) {
                code = writeWindow(peer, xid, kWidth, kHeight, screenshot) ? 0 : 1;
                std::printf("screenshot %s\n", code == 0 ? screenshot : "failed");
                std::fflush(stdout);
                app.exit(code);
            } else if (os::LoopWait::now() > deadline) {
                std::fprintf(stderr, "the window did not paint in 30 s\n");
                app.exit(1);
            }
        });
        poll.start();
        const int exitCode = app.exec();
        // Stopped before the display closes, so that no later tick reads from a closed connection.
        poll.stop();
        XCloseDisplay(peer);
        return exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
