// The windows demo: a main window with buttons for a modal dialog in its own window, a
// dialog in the modal overlay, and an OK | Cancel message box; each prints its result.
//   jx_windows_demo                          (on a desktop; close the window to end)
//   xvfb-run -a jx_windows_demo --screenshot out.png
// With --screenshot the box opens at once, the whole screen is written to the PNG once
// the box has painted, and the program ends (1 when that takes longer than 30 s).
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxDialog.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxMessageBox.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxTimer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

using namespace jx;

// Opens modal dialogs from a main window and can capture the screen while one is showing. Button
// clicks post a task that calls runDialog or runBox, and each of these blocks in exec until its
// dialog is done. For a screenshot, main posts runBox itself and starts a timer. The timer's
// handler watches the box through the shared showing pointer, asks boxPainted whether it is drawn,
// then calls writeScreen, closes the box and ends the program.
int runDialog(JxMainWindow& window, bool native)
{
    JxDialog dialog(&window);
    dialog.setUseNativeWindow(native);
    dialog.setWindowTitle(native ? "Own window" : "Overlay");
    dialog.titleLabel()->setVisible(true);
    dialog.resize(420, 220);
    auto* text = new JxLabel(JxString(native ? "The main window takes no input now." : "Clicks outside do nothing."),
                             dialog.contentWidget());
    text->setGeometry(0, 0, 384, 30);
    auto* close = new JxPushButton(JxString("Close"), dialog.buttonBar());
    // Starts at 290 and ends at 380, 4 short of the 384 width that the label also uses.
    close->setGeometry(384 - 94, 4, 90, 34);
    // The reference to the local dialog holds because clicks arrive during exec, before the dialog
    // goes out of scope.
    JxObject::connect(close, &JxPushButton::clicked, &dialog, [&dialog] { dialog.done(1); });
    return dialog.exec();
}

int runBox(JxMainWindow& window, JxMessageBox*& showing)
{
    JxMessageBox box(&window);
    box.setWindowTitle("Confirm");
    box.setIcon(kIconWarning);
    box.setText("Discard the draft?");
    box.setInformativeText("It has not been saved.");
    box.setStandardButtons(JxMessageBox::kOk | JxMessageBox::kCancel);
    // Points at a local, so it is set just for the length of exec and cleared right after; the
    // screenshot poll takes null to mean that no box is open.
    showing = &box;
    const int result = box.exec();
    showing = nullptr;
    std::printf("message box: result %d, clickedButton %d\n", result, box.clickedButton());
    std::fflush(stdout);
    return result;
}

bool writeScreen(Display* display, const char* path)
{
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    // Reading the root window captures the whole screen, with the windows shown on it, rather than
    // one window's content.
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Cairo chooses the row length in bytes, so rows are found by the stride and not by w * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            // XGetPixel deals with the image's own byte order. The mask leaves 24 bits in the
            // 0xRRGGBB layout that CAIRO_FORMAT_RGB24 uses, so the screen's pixels must have that
            // layout too.
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    // The pixels were written behind cairo's back, so it has to be told before it reads them for
    // the PNG.
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Whether the box shows its OK button's blue yet.
bool boxPainted(Display* display, JxMessageBox* box)
{
    // Before runBox has started, or before the box has a native window and buttons, there is
    // nothing to probe, so the answer is simply not yet.
    if (box == nullptr || box->nativeWindow().window == nullptr || box->buttons().empty()) {
        return false;
    }
    const JxPoint at = box->buttons().front()->absolutePosition();
    // Fetches a single pixel, 8 right of and 17 below the first button's corner, from the box's
    // own window, so the box's place on the screen doesn't matter.
    XImage* image = XGetImage(display, reinterpret_cast<Window>(box->nativeWindow().window), at.x + 8,
                              at.y + 17, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == 0x3B82F6;
}

} // namespace

int main(int argc, char** argv)
{
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Other arguments are ignored, and so is --screenshot without a path, which gives the
        // normal interactive run.
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        }
    }
    try {
        JxGuiApplication app(argc, argv);
        JxMainWindow window(u"JxStack windows", 640, 400);
        window.setStyleSheet("JxMainWindow { background-color: rgb(248, 250, 252); }");
        const char* captions[] = {"Modal dialog", "Overlay dialog", "OK | Cancel box"};
        JxMessageBox* showing = nullptr;
        for (int i = 0; i < 3; ++i) {
            auto* button = new JxPushButton(JxString(captions[i]), &window);
            button->setGeometry(40 + i * 190, 40, 170, 40);
            JxObject::connect(button, &JxPushButton::clicked, &window, [&app, &window, &showing, i] {
                // Posting lets the click handler return before a dialog starts its nested exec.
                // The index is copied because the loop variable is gone by the time the task runs.
                app.post([&window, &showing, i] {
                    if (i == 2) {
                        (void)runBox(window, showing);
                    } else {
                        std::printf("%s dialog: result %d\n", i == 0 ? "modal" : "overlay", runDialog(window, i == 0));
                        std::fflush(stdout);
                    }
                });
            });
        }
        window.show();
        if (screenshot == nullptr) {
            return app.exec();
        }
        // A second connection reads what the X server really holds, apart from the one the
        // application draws through.
        Display* peer = XOpenDisplay(nullptr);
        if (peer == nullptr) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        int code = 1;
        const std::int64_t deadline = os::LoopWait::now() + 30'000'000'000LL;
        // Runs only once app.exec starts. runBox then blocks in its own loop, and the timer below
        // has to fire inside that loop.
        app.post([&] { (void)runBox(window, showing); });
        JxTimer poll(20, nullptr);
        JxObject::connect(&poll, &JxTimer::timeout, [&] {
            if (boxPainted(peer, showing)) {
                // The picture is taken before done(0), while the box is still on the screen.
                code = writeScreen(peer, screenshot) ? 0 : 1;
                std::printf("screenshot %s\n", code == 0 ? screenshot : "failed");
                std::fflush(stdout);
                showing->done(0);
                // This handler runs within the box's exec, so the exit is posted to let that inner
                // loop end first.
                app.post([&] { app.exit(code); });
            } else if (os::LoopWait::now() > deadline) {
                std::fprintf(stderr, "the message box did not paint in 30 s\n");
                app.exit(1);
            }
        });
        poll.start();
        const int exitCode = app.exec();
        // The handler uses peer, so the timer stops before the connection is closed.
        poll.stop();
        XCloseDisplay(peer);
        return exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
