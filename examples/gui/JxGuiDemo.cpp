// Two X11 windows that log every callback, paint their dirty rectangles, carry the drag
// label under the pointer and put a text on the clipboard:
//   jx_gui_window_demo                      (until both windows are closed)
//   jx_gui_window_demo --quit-after-ms=500  (ends by itself)
//   jx_gui_window_demo --quit-when-painted  (ends once both windows have painted)
// Each line on stdout is "<window> <callback> <details>".
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxDragIndicator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace jx;

namespace {

// Opens two windows and turns what happens to them into stdout lines until the event loop ends.
// Mouse moves also carry the drag label, a single instance that both windows share, and painting
// draws it in the window that currently holds it. The main function owns two counters and hands
// their addresses to both windows: one drops when a window is destroyed, the other, if requested,
// at a window's first paint, and either one reaching zero ends the loop. The counters and the
// application are declared before the windows, so they outlive them.
constexpr const char* kClipboardText = "JxGuiDemo: grüße aus dem Fenster";

const char* buttonName(JxMouseButton button)
{
    switch (button) {
    case JxMouseButton::Left:
        return "left";
    case JxMouseButton::Right:
        return "right";
    case JxMouseButton::Middle:
        return "middle";
    default:
        return "none";
    }
}

void logLine(const std::string& window, const char* callback, const std::string& details = {})
{
    std::printf("%s %s%s%s\n", window.c_str(), callback, details.empty() ? "" : " ", details.c_str());
    // Flushed per line, so a reader on a pipe sees each callback as it happens instead of when the
    // buffer fills.
    std::fflush(stdout);
}

std::string mouseText(const JxMouseEvent& e)
{
    char text[160];
    std::snprintf(text, sizeof text, "x=%d y=%d button=%s clicks=%d delta=%d%s%s%s", e.x, e.y, buttonName(e.button),
                  e.clickCount, e.delta, e.ctrl ? " ctrl" : "", e.shift ? " shift" : "", e.alt ? " alt" : "");
    return text;
}

std::string keyText(const JxKeyEvent& e)
{
    char text[120];
    // The character is printed as its number, so pressing c shows char=99 and control characters
    // cannot disturb the line.
    std::snprintf(text, sizeof text, "key=%d char=%d%s%s%s", e.key, static_cast<int>(e.character),
                  e.ctrl ? " ctrl" : "", e.shift ? " shift" : "", e.alt ? " alt" : "");
    return text;
}

// One demo window: its platform window and the callbacks that log and paint it.
class DemoWindow {
public:
    // unpainted counts the windows still to paint; the loop ends when it reaches zero,
    // unless it is null.
    DemoWindow(JxGuiApplication& app, std::string name, JxColor background, int* liveWindows, int* unpainted)
        : app_(app), name_(std::move(name)), background_(background), liveWindows_(liveWindows),
          unpainted_(unpainted)
    {
        // The title uses name_, since the parameter name has already been moved from. The
        // callbacks capture this, so every member they log with is initialised before the window
        // exists.
        window_ = app.platformIntegration()->createWindow("JxGuiDemo " + name_, 400, 300, callbacks_(), {});
        // Counted after createWindow returns, so a window whose creation throws is not counted as
        // live.
        ++*liveWindows_;
    }
    DemoWindow(const DemoWindow&) = delete; // the callbacks hold this
    DemoWindow& operator=(const DemoWindow&) = delete;

    JxPlatformWindow& window() { return *window_; }

private:
    JxPlatformWindowCallbacks callbacks_()
    {
        JxPlatformWindowCallbacks c;
        c.resize = [this](const JxPlatformSize& s) {
            logLine(name_, "resize", std::to_string(s.width) + "x" + std::to_string(s.height));
        };
        c.mousePress = [this](const JxMouseEvent& e) { logLine(name_, "mousePress", mouseText(e)); };
        c.mouseDoubleClick = [this](const JxMouseEvent& e) { logLine(name_, "mouseDoubleClick", mouseText(e)); };
        c.mouseRelease = [this](const JxMouseEvent& e) { logLine(name_, "mouseRelease", mouseText(e)); };
        c.mouseMove = [this](const JxMouseEvent& e) {
            logLine(name_, "mouseMove", mouseText(e));
            followPointer_(e.x, e.y);
        };
        c.mouseLeave = [this] { logLine(name_, "mouseLeave"); };
        c.wheel = [this](const JxMouseEvent& e) { logLine(name_, "wheel", mouseText(e)); };
        c.keyPress = [this](const JxKeyEvent& e) {
            logLine(name_, "keyPress", keyText(e));
            // Tests the character, not the key code, so an upper-case C does not copy.
            if (e.character == L'c') {
                copyToClipboard(app_, name_);
            }
        };
        c.keyRelease = [this](const JxKeyEvent& e) { logLine(name_, "keyRelease", keyText(e)); };
        c.destroyed = [this] {
            logLine(name_, "destroyed");
            // With both windows open the count is 2: closing the first leaves 1 and the loop runs
            // on, closing the second gives 0 and ends it.
            if (--*liveWindows_ == 0) {
                app_.exit(0);
            }
        };
        c.paint = [this](const JxPlatformPaintEvent& e) { paint_(e); };
        c.closeRequested = [this] {
            logLine(name_, "closeRequested");
            return true;
        };
        return c;
    }

    // The label moves with the pointer inside one window and jumps to the other one.
    void followPointer_(int x, int y)
    {
        JxDragIndicator& label = JxDragIndicator::instance();
        const JxNativeWindowHandles handles{window_->nativeHandle(), window_->nativeDisplay()};
        // Both handles must match for a plain move. If the label is hidden or belongs to the other
        // window, it is shown afresh here with this window's name in its text.
        if (label.isVisible() && label.window() == handles) {
            label.moveTo(x, y);
        } else {
            label.show(handles, "Dragging over " + name_, JxFont{}, x, y, true, name_ == "A");
        }
    }

    void paint_(const JxPlatformPaintEvent& e)
    {
        const JxRect& r = e.dirtyRect;
        logLine(name_, "paint",
                "dirty=" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                    std::to_string(r.height));
        std::unique_ptr<JxPlatformPainter> painter = app_.platformIntegration()->createPainter();
        // Without a painter the window is not counted as painted, so a later paint can still
        // count.
        if (!painter) {
            return;
        }
        painter->begin(e);
        painter->pushClip(r);
        painter->clear(background_);
        // The dirty rectangle itself, so a screenshot shows what was repainted.
        painter->drawDashedRect({r.x, r.y, r.width - 1, r.height - 1}, {100, 116, 139}, 1, 3, 3);
        JxFont font;
        font.setPixelSize(18);
        painter->drawText({0, 20, e.clientSize.width, 30}, "Window " + name_, 1, {15, 23, 42}, font);
        JxDragIndicator& label = JxDragIndicator::instance();
        // Both windows run this code, but just the one holding the label draws it. It comes after
        // the background and title, so it lies on top of them.
        if (label.window().window == e.nativeWindow) {
            label.paint(painter.get());
        }
        painter->popClip();
        painter->finish();
        painter->flushGdi();
        painter->present();
        // The flag makes repaints count once: starting from 2, A's first paint gives 1, further
        // paints of A change nothing, and B's first paint gives 0 and ends the loop.
        if (unpainted_ != nullptr && !painted_) {
            painted_ = true;
            if (--*unpainted_ == 0) {
                app_.exit(0);
            }
        }
    }

public:
    // Static, so that main can also call it at startup without a key press.
    static void copyToClipboard(JxGuiApplication& app, const std::string& name)
    {
        app.platformIntegration()->setClipboardText(kClipboardText);
        // Reads the text back from the platform instead of logging the constant, so the line shows
        // what the clipboard returns.
        logLine(name, "clipboard", "copied \"" + app.platformIntegration()->clipboardText() + "\"");
    }

private:
    JxGuiApplication& app_;
    std::string name_;
    JxColor background_;
    int* liveWindows_;
    int* unpainted_;
    bool painted_ = false;
    // Declared last and therefore destroyed first: a callback that runs while the window is being
    // torn down still finds the name and the counter pointers intact.
    std::unique_ptr<JxPlatformWindow> window_;
};

} // namespace

int main(int argc, char** argv)
{
    int quitAfterMs = 0;
    bool quitWhenPainted = false;
    for (int i = 1; i < argc; ++i) {
        // 16 is the length of the prefix, so argv[i] + 16 is where the number starts. Text that is
        // not a number gives 0, which means no time limit.
        if (std::strncmp(argv[i], "--quit-after-ms=", 16) == 0) {
            quitAfterMs = std::atoi(argv[i] + 16);
        } else if (std::strcmp(argv[i], "--quit-when-painted") == 0) {
            quitWhenPainted = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quit-after-ms=N] [--quit-when-painted]\n", argv[0]);
            return 2;
        }
    }
    try {
        JxGuiApplication app(argc, argv);
        std::printf("platform %s\n", app.platformIntegration()->name());
        for (const JxString& screen : app.platformIntegration()->screens()) {
            std::printf("screen %s\n", screen.c_str());
        }
        int liveWindows = 0;
        int unpainted = 2;
        // Null switches the paint counting off, and the windows then stay open after painting.
        int* paintCount = quitWhenPainted ? &unpainted : nullptr;
        DemoWindow a(app, "A", {224, 242, 254}, &liveWindows, paintCount);
        DemoWindow b(app, "B", {254, 243, 199}, &liveWindows, paintCount);
        a.window().move(40, 40);
        // A is 400 wide and starts at 40, so it ends at 440; starting B at 480 leaves a gap of 40
        // between them.
        b.window().move(480, 40);
        a.window().show();
        b.window().show();
        // Start with the label in A, so a screenshot shows it without a pointer.
        JxDragIndicator::instance().show({a.window().nativeHandle(), a.window().nativeDisplay()}, "Dragging over A",
                                         JxFont{}, 60, 80, true, true);
        DemoWindow::copyToClipboard(app, "A");
        // The option is in milliseconds and exec gets a thousand times that, so 500 becomes
        // 500000. Zero and negative values both pass 0.
        const int code = app.exec(quitAfterMs > 0 ? quitAfterMs * 1000 : 0);
        // Hidden while both windows still exist, because the label refers to the handles of one of
        // them.
        JxDragIndicator::instance().hide();
        std::printf("exit %d\n", code);
        return code;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jx_gui_window_demo: %s\n", error.what());
        return 1;
    }
}
