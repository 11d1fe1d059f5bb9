// The tabs demo: a main window with one tab widget in each style (segmented, underline,
// pills), three pages each; tabs switch on a press, move when dragged and the middle one
// has close buttons (a request is printed, nothing is removed).
//   jx_tabs_demo                             (on a desktop; close the window to end)
//   xvfb-run -a jx_tabs_demo --screenshot out.png
// With --screenshot the window is written to the PNG once it has painted, and the program
// ends (1 when that takes longer than 30 s).
#include "core/gui/JxGuiApplication.h"
#include "core/gui/JxLabel.h"
#include "core/gui/JxMainWindow.h"
#include "core/gui/JxTabWidget.h"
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
constexpr int kBand = 150;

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
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < w; ++x) {
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Whether the window shows the underline widget's accent under its current tab yet.
bool painted(Display* display, Window window, JxTabWidget* tabs)
{
    const JxRect t = tabs->tabRect(tabs->currentIndex());
    const JxRect bar = tabs->tabBarRect_();
    const JxPoint at = tabs->absolutePosition();
    XImage* image = XGetImage(display, window, at.x + t.x + t.width / 2, at.y + bar.y + bar.height - 2, 1, 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == 0x3B82F6;
}

JxTabWidget* addTabWidget(JxMainWindow& window, int band, int style, const char* name)
{
    auto* tabs = new JxTabWidget(&window);
    tabs->setGeometry(20, 20 + band * (kBand + 10), kWidth - 40, kBand);
    tabs->setTabStyle(style);
    tabs->setMovable(true);
    tabs->setTabsClosable(style == JxTabWidget::kUnderline);
    for (const char* title : {"VPNs", "Filtering", "Monitor"}) {
        auto* page = new JxLabel(JxString(std::string(name) + ": the " + title + " page"));
        tabs->addTab(page, JxString(title));
    }
    JxObject::connect(tabs, &JxTabWidget::currentChanged, [name](int i) {
        std::printf("%s: current %d\n", name, i);
        std::fflush(stdout);
    });
    JxObject::connect(tabs, &JxTabWidget::tabMoved, [name](int from, int to) {
        std::printf("%s: moved %d to %d\n", name, from, to);
        std::fflush(stdout);
    });
    JxObject::connect(tabs, &JxTabWidget::tabCloseRequested, [name](int i) {
        std::printf("%s: close requested for %d\n", name, i);
        std::fflush(stdout);
    });
    return tabs;
}

} // namespace

int main(int argc, char** argv)
{
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        }
    }
    try {
        JxGuiApplication app(argc, argv);
        const int height = 20 + 3 * (kBand + 10) + 10;
        JxMainWindow window(u"JxStack tabs", kWidth, height);
        window.setStyleSheet("JxMainWindow { background-color: rgb(241, 245, 249); }");
        addTabWidget(window, 0, JxTabWidget::kSegmented, "segmented");
        JxTabWidget* underline = addTabWidget(window, 1, JxTabWidget::kUnderline, "underline");
        addTabWidget(window, 2, JxTabWidget::kPills, "pills");
        window.show();
        if (screenshot == nullptr) {
            return app.exec();
        }
        Display* peer = XOpenDisplay(nullptr);
        if (peer == nullptr) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        const auto xid = reinterpret_cast<Window>(window.nativeWindow().window);
        int code = 1;
        const std::int64_t deadline = os::LoopWait::now() + 30'000'000'000LL;
        JxTimer poll(20, nullptr);
        JxObject::connect(&poll, &JxTimer::timeout, [&] {
            if (painted(peer, xid, underline)) {
                code = writeWindow(peer, xid, kWidth, height, screenshot) ? 0 : 1;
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
        poll.stop();
        XCloseDisplay(peer);
        return exitCode;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
