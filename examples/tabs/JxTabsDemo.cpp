// The tabs demo: a main window with one tab widget in each style (segmented, underline,
// pills), three pages each; tabs switch on a press, move when dragged and the middle one
// has close buttons (a request is printed, nothing is removed). "Busy" toggles a
// loading overlay on the middle widget's current page; a tray icon offers "Show" and
// "Quit".
//   jx_tabs_demo                             (on a desktop; close the window to end)
//   xvfb-run -a jx_tabs_demo --fake-tray --screenshot out.png
// --fake-tray starts a small tray manager of our own in the program (a 96 x 24 strip at
// the window's right) for a display without one. With --screenshot the overlay is turned
// on once the window has painted; when it has blended (and the icon is docked, with
// --fake-tray) the window is written to the PNG, the tray's strip under it, the probe
// places are printed, and the program ends (1 when that takes longer than 30 s, times
// JX_TEST_TIME_SCALE).
#include "core/gui/common/JxFakeTrayManager.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"
#include "core/gui/windows/JxLoadingOverlay.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxSystemTrayIcon.h"
#include "core/gui/windows/JxSystemTrayIconTestAccess.h"
#include "core/gui/windows/JxTabWidget.h"
#include "core/gui/windows/JxTabWidgetTestAccess.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxTimer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace jx;

constexpr int kWidth = 720;
constexpr int kBand = 200; // room for the overlay's panel on a page
constexpr int kButtonsTop = 20 + 3 * (kBand + 10);
constexpr int kHeight = kButtonsTop + 28 + 20;
constexpr std::uint32_t kAccent = 0x3B82F6;

// One pixel of a window; 0xFFFFFFFF when it cannot be read.
std::uint32_t pixelAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0xFFFFFFFF;
    }
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// Copies w x h of a window into the surface at row top; false when it cannot be read.
bool copyWindow(Display* display, Window window, int w, int h, cairo_surface_t* surface, int top)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                              ZPixmap);
    if (image == nullptr) {
        return false;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + (top + y) * stride);
        for (int x = 0; x < w; ++x) {
            row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(image);
    cairo_surface_mark_dirty(surface);
    return true;
}

JxTabWidget* addTabWidget(JxMainWindow& window, int band, int style, const char* name)
{
    auto* tabs = new JxTabWidget(&window);
    tabs->setGeometry(20, 20 + band * (kBand + 10), kWidth - 40, kBand);
    tabs->setTabStyle(style);
    tabs->setMovable(true);
    tabs->setTabsClosable(style == JxTabWidget::kUnderline);
    for (const char* title : {"VPNs", "Filtering", "Monitor"}) {
        auto* page = new JxWidget;
        auto* label = new JxLabel(JxString(std::string(name) + ": the " + title + " page"), page);
        label->setGeometry(12, 12, 320, 24);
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

// The overlay of each page of one tab widget, made on first use. An overlay covers its
// page for input only as the page's last-added child, so it is added after the page's
// own children.
class BusyToggle {
public:
    explicit BusyToggle(JxTabWidget* tabs) : tabs_(tabs) {}

    JxLoadingOverlay* current()
    {
        JxWidget* page = tabs_->widget(tabs_->currentIndex());
        if (page == nullptr) {
            return nullptr;
        }
        JxPointer<JxLoadingOverlay>& overlay = overlays_[page];
        if (!overlay) {
            overlay = new JxLoadingOverlay;
            overlay->setText(JxString("Connecting"));
            overlay->setParent(page); // it follows the page's size from here on
        }
        return overlay.get();
    }
    void toggle()
    {
        if (JxLoadingOverlay* overlay = current()) {
            overlay->setActive(!overlay->active());
            std::printf("busy %s\n", overlay->active() ? "on" : "off");
            std::fflush(stdout);
        }
    }

private:
    JxTabWidget* tabs_;
    std::map<JxWidget*, JxPointer<JxLoadingOverlay>> overlays_;
};

int screenshotLimitSeconds()
{
    const char* scale = std::getenv("JX_TEST_TIME_SCALE");
    const double s = scale != nullptr ? std::atof(scale) : 1.0;
    return s > 1.0 ? static_cast<int>(30 * s) : 30;
}

} // namespace

int main(int argc, char** argv)
{
    const char* screenshot = nullptr;
    bool fakeTray = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--fake-tray") == 0) {
            fakeTray = true;
        } else {
            std::fprintf(stderr, "usage: %s [--fake-tray] [--screenshot out.png]\n", argv[0]);
            return 2;
        }
    }
    try {
        JxGuiApplication app(argc, argv);
        // Before the icon asks for a tray, so that the first show docks.
        test::FakeTrayManager tray;
        if (fakeTray && !tray.start(XDisplayName(nullptr), kWidth + 20, 0)) {
            std::fprintf(stderr, "the fake tray could not start (is another tray running?)\n");
            return 1;
        }
        JxMainWindow window(u"JxStack tabs", kWidth, kHeight);
        window.setStyleSheet("JxMainWindow { background-color: rgb(241, 245, 249); }");
        addTabWidget(window, 0, JxTabWidget::kSegmented, "segmented");
        JxTabWidget* underline = addTabWidget(window, 1, JxTabWidget::kUnderline, "underline");
        addTabWidget(window, 2, JxTabWidget::kPills, "pills");
        BusyToggle busy(underline);
        auto* busyButton = new JxPushButton(JxString("Busy"), &window);
        busyButton->setGeometry(20, kButtonsTop, 100, 28);
        JxObject::connect(busyButton, &JxPushButton::clicked, [&] { busy.toggle(); });
        auto* quitButton = new JxPushButton(JxString("Quit"), &window);
        quitButton->setGeometry(130, kButtonsTop, 100, 28);
        JxObject::connect(quitButton, &JxPushButton::clicked, [&] { app.exit(0); });

        JxSystemTrayIcon icon;
        icon.setToolTip(JxString("JxStack tabs"));
        icon.addAction(JxString("Show"), [&] { window.show(); });
        icon.addSeparator();
        icon.addAction(JxString("Quit"), [&] { app.exit(0); });
        JxObject::connect(&icon, &JxSystemTrayIcon::activated, [&] {
            std::printf("tray: activated\n");
            std::fflush(stdout);
            window.show();
        });
        window.show();
        icon.show();
        std::printf("tray icon %s\n", icon.isShown() ? "docked" : "not shown (no tray)");
        std::fflush(stdout);
        if (screenshot == nullptr) {
            return app.exec();
        }

        Display* peer = XOpenDisplay(nullptr);
        if (peer == nullptr) {
            std::fprintf(stderr, "no X display\n");
            return 1;
        }
        const auto xid = reinterpret_cast<Window>(window.nativeWindow().window);
        const JxPoint at = underline->absolutePosition();
        const JxRect bar = JxTabWidgetTestAccess::tabBarRect(underline);
        const JxRect tab = underline->tabRect(underline->currentIndex());
        const int accentX = at.x + tab.x + tab.width / 2, accentY = at.y + bar.y + bar.height - 2;
        // A corner of the page away from the overlay's panel.
        JxWidget* page = underline->widget(underline->currentIndex());
        const JxPoint p = page->absolutePosition();
        const int backdropX = p.x + 4, backdropY = p.y + page->height() - 4;
        std::uint32_t under = 0;
        JxLoadingOverlay* overlay = nullptr;
        int code = 1;
        const std::int64_t deadline = os::LoopWait::now() + screenshotLimitSeconds() * 1'000'000'000LL;
        // Whether the tray took the icon, as the tray's side of the icon knows it.
        const auto embedded = [&icon] {
            const JxPlatformTrayIcon* platform = JxSystemTrayIconTestAccess::platformTray(&icon);
            return platform != nullptr && platform->isEmbedded();
        };
        JxTimer poll(20, nullptr);
        JxObject::connect(&poll, &JxTimer::timeout, [&] {
            if (os::LoopWait::now() > deadline) {
                if (overlay == nullptr) {
                    std::fprintf(stderr, "the window did not paint in time\n");
                } else {
                    std::fprintf(stderr, "in time: page %06X, now %06X; icon %s, tray pixel %06X\n", under,
                                 pixelAt(peer, xid, backdropX, backdropY),
                                 embedded() ? "embedded" : "not embedded",
                                 fakeTray ? pixelAt(peer, tray.window(), 12, 12) : 0);
                }
                app.exit(1);
                return;
            }
            if (overlay == nullptr) {
                if (pixelAt(peer, xid, accentX, accentY) == kAccent) {
                    under = pixelAt(peer, xid, backdropX, backdropY);
                    busy.toggle();
                    overlay = busy.current();
                }
                return;
            }
            const bool blended = pixelAt(peer, xid, backdropX, backdropY) != under;
            const bool docked = !fakeTray || (embedded() && pixelAt(peer, tray.window(), 12, 12) != 0x304050);
            if (!blended || !docked) {
                return;
            }
            const int strip = fakeTray ? test::FakeTrayManager::kIconSide : 0;
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight + strip);
            bool ok = copyWindow(peer, xid, kWidth, kHeight, surface, 0);
            if (ok && fakeTray) {
                ok = copyWindow(peer, tray.window(), 96, strip, surface, kHeight);
            }
            ok = ok && cairo_surface_write_to_png(surface, screenshot) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
            code = ok ? 0 : 1;
            std::printf("accent %d %d\n", accentX, accentY);
            std::printf("backdrop %d %d over %06X\n", backdropX, backdropY, under);
            if (fakeTray) {
                std::printf("icon %d %d\n", 12, kHeight + 12);
                std::printf("tray %d %d\n", 60, kHeight + 12);
            }
            std::printf("screenshot %s\n", ok ? screenshot : "failed");
            std::fflush(stdout);
            app.exit(code);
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
