// The main window off-screen: its callbacks as routed events, move deltas and
// velocities, the paint rectangle, closing (accepted and ignored), deletion, titles, and
// the icon and minimum size its native window is given.
#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/widgets/JxShortcut.h"
#include "core/gui/windows/JxMainWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace jx {

// The move velocity is timed by a clock the test turns.
struct JxMainWindowTestAccess {
    // The clock returns nanoseconds and is moved into the window. A test's callable may capture
    // locals by reference, so those locals must stay alive for as long as the window can still
    // read the time.
    static void setMoveClock(JxMainWindow& window, std::function<std::int64_t()> nowNs)
    {
        window.setMoveClock_(std::move(nowNs));
    }
};
namespace {

using Log = std::vector<std::string>;

// Logs "name:type" for every mouse, wheel and key event it gets, and accepts them.
class MainWindowRecorder : public JxWidget {
public:
    // The log is kept as a bare pointer and is not owned. The tests declare their Log before the
    // window, so it is destroyed after the window and outlives the recorder.
    MainWindowRecorder(const char* name, Log* log, JxWidget* parent, JxRect geometry) : JxWidget(parent), log_(log)
    {
        setObjectName(name);
        setGeometry(geometry);
    }
    void mousePressEvent(MouseEvent* e) override { add(e); }
    void mouseReleaseEvent(MouseEvent* e) override { add(e); }
    void mouseDoubleClickEvent(MouseEvent* e) override { add(e); }
    void wheelEvent(WheelEvent* e) override { add(e); }
    void keyPressEvent(KeyEvent* e) override
    {
        if (e->key() != 27) { // Escape is left for the shortcut
            add(e);
        }
    }
    // Unlike the press, the release of Escape is not filtered out. It is logged as "child:9" and
    // accepted.
    void keyReleaseEvent(KeyEvent* e) override { add(e); }
    void mouseMoveEvent(MouseEvent* e) override
    {
        // Delta and velocity are copied only while the event reports that it is in dispatch.
        // Otherwise lastMove keeps the values of the move before.
        if (e->isInDispatch()) {
            lastMove = {e->deltaX(), e->deltaY(), e->velocityX(), e->velocityY()};
        }
        // Moves go to the base class instead of add(), so they leave no log entry and are not
        // accepted here.
        JxWidget::mouseMoveEvent(e);
    }
    struct Move {
        int dx = 0, dy = 0;
        double vx = 0, vy = 0;
    } lastMove;

private:
    void add(Event* e)
    {
        // The number is the event's raw type value, so expectations such as "child:10" for a press
        // depend on the numbering of the event types and change with it.
        log_->push_back(std::string(objectName()) + ":" + std::to_string(e->type()));
        e->accept();
    }
    Log* log_;
};

// Records each paint rectangle before the base class paints, so rects lists the paints in order
// and back() is the latest.
class PaintRecorder : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    std::vector<JxRect> rects;
    void paintEvent(PaintEvent* e) override
    {
        rects.push_back(e->rect());
        JxMainWindow::paintEvent(e);
    }
};

class KeepsWindow : public JxMainWindow {
public:
    using JxMainWindow::JxMainWindow;
    int closes = 0;
    // Counts the request and then ignores it, which makes the native requestClose() return false
    // and leaves the native window in place.
    void closeEvent(CloseEvent* e) override
    {
        ++closes;
        e->ignore();
    }
};

using JxMainWindowTest = test::OffscreenAppTest;

TEST_F(JxMainWindowTest, CallbacksBecomeRoutedEvents)
{
    Log log;
    JxMainWindow window(u"Main", 400, 300);
    auto* child = new MainWindowRecorder("child", &log, &window, {10, 10, 100, 50});
    // The key rows further down need the child to have the focus, and it gets that from the first
    // row's press rather than from an explicit call.
    child->setFocusPolicy(FocusPolicyEnum::Strong);
    int shortcuts = 0;
    auto* shortcut = new JxShortcut(JxShortcut::Escape, 0, false, false, false, &window);
    JxObject::connect(shortcut, &JxShortcut::activated, [&] { ++shortcuts; });
    window.show();
    JxOffscreenPlatformWindow* native = offscreenWindow(window.nativeWindow().window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->flags().kind, JxPlatformWindowKind::Main);
    EXPECT_TRUE(native->flags().resizable && native->flags().showInTaskbar && !native->flags().modal);
    const JxPlatformWindowCallbacks& c = native->callbacks();
    // In window coordinates (20, 20) lies inside the child, which spans 10 to 110 by 10 to 60.
    // (300, 200) misses the child but is still inside the 400 by 300 window.
    JxMouseEvent onChild{20, 20, JxMouseButton::Left};
    JxMouseEvent outside{300, 200, JxMouseButton::Left};
    JxKeyEvent key{65};
    JxKeyEvent escape{27};
    // The rows share one window and depend on their order. The press makes the child the grabber,
    // so the release at (300, 200) still reaches it, and the focus from that press later directs
    // the keys.
    struct Row {
        const char* what;
        std::function<void()> fire;
        Log expected;
        int shortcuts;
    } rows[] = {
        {"press on the child", [&] { c.mousePress(onChild); }, {"child:10"}, 0},
        {"release goes to the grabber", [&] { c.mouseRelease(outside); }, {"child:13"}, 0},
        {"double click", [&] { c.mouseDoubleClick(onChild); }, {"child:11"}, 0},
        {"wheel over the child", [&] { c.wheel({20, 20, JxMouseButton::None, false, false, false, 120}); },
         {"child:14"},
         0},
        {"wheel outside reaches the window", [&] { c.wheel({300, 200, JxMouseButton::None, false, false, false, 120}); },
         {},
         0},
        {"key to the focus widget", [&] { c.keyPress(key); }, {"child:8"}, 0},
        {"an unaccepted key tries the shortcuts", [&] { c.keyPress(escape); }, {}, 1},
        {"a release tries none", [&] { c.keyRelease(escape); }, {"child:9"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both records are reset so that a row is judged by its own event alone, while grab and
        // focus carry over from the rows before.
        log.clear();
        shortcuts = 0;
        row.fire();
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(shortcuts, row.shortcuts);
    }
    EXPECT_TRUE(child->focus()) << "the press focused it";
}

TEST_F(JxMainWindowTest, MovesCarryDeltaAndVelocity)
{
    Log log;
    JxMainWindow window(u"Main", 400, 300);
    // The child covers the whole client area, so each move in the table lands on it.
    auto* child = new MainWindowRecorder("child", &log, &window, {0, 0, 400, 300});
    std::int64_t now = 5'000'000'000;
    JxMainWindowTestAccess::setMoveClock(window, [&] { return now; });
    window.show();
    const JxPlatformWindowCallbacks& c = offscreenWindow(window.nativeWindow().window)->callbacks();
    // Velocity is pixels per second over whole elapsed milliseconds: 8 pixels in 4.5 ms counts as
    // 4 ms and gives 2000, not 1778. The fraction is dropped from the difference, not from the
    // clock readings: the third step goes from 5014.5 to 5015.4 ms, crosses a millisecond
    // boundary, and still has no velocity.
    struct Step {
        const char* what;
        std::int64_t advanceNs;
        bool leaveFirst;
        int x, y;
        int dx, dy;
        double vx, vy;
    } steps[] = {
        {"first move: from (0, 0) and the construction time", 10'000'000, false, 20, 10, 20, 10, 2000.0, 1000.0},
        {"a later one", 4'500'000, false, 28, 6, 8, -4, 2000.0, -1000.0},
        {"under a millisecond: delta, no velocity", 900'000, false, 30, 6, 2, 0, 0.0, 0.0},
        {"after a leave: nothing to measure from", 50'000'000, true, 100, 100, 0, 0, 0.0, 0.0},
        {"and then measured again", 2'000'000, false, 110, 90, 10, -10, 5000.0, -5000.0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The leave discards the last position. Without it this step would report a delta of (70,
        // 94) from (30, 6) instead of zero.
        if (s.leaveFirst) {
            c.mouseLeave();
        }
        // The time must advance before the move is delivered, because the clock lambda reads now
        // by reference while the move is handled.
        now += s.advanceNs;
        c.mouseMove({s.x, s.y});
        EXPECT_EQ(child->lastMove.dx, s.dx);
        EXPECT_EQ(child->lastMove.dy, s.dy);
        EXPECT_DOUBLE_EQ(child->lastMove.vx, s.vx);
        EXPECT_DOUBLE_EQ(child->lastMove.vy, s.vy);
    }
    EXPECT_TRUE(child->hover());
}

TEST_F(JxMainWindowTest, PaintRectangleFollowsTheRules)
{
    PaintRecorder window(u"Main", 200, 100);
    window.show();
    JxOffscreenPlatformWindow* native = offscreenWindow(window.nativeWindow().window);
    // The first paint does not come from show() itself. The loop has to turn until the native
    // window has a surface, and only then is there a recorded rectangle to look at.
    ASSERT_TRUE(spinUntil([&] { return native->surface() != nullptr; }));
    ASSERT_FALSE(window.rects.empty());
    EXPECT_EQ(window.rects.back(), (JxRect{0, 0, 200, 100})) << "the first paint after show is whole";

    // The clipped row works out as x from -10 to 40 cut to 0 to 40, and y from 90 to 140 cut to 90
    // to 100, giving {0, 90, 40, 10}. A dirty rectangle with nothing left inside the client falls
    // back to the whole client instead of skipping the paint.
    struct Row {
        const char* what;
        JxRect dirty;
        JxRect painted;
    } rows[] = {
        {"a plain dirty rectangle", {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"an empty one", {5, 5, 0, 10}, {0, 0, 200, 100}},
        {"clipped to the client", {-10, 90, 50, 50}, {0, 90, 40, 10}},
        {"wholly outside", {300, 300, 10, 10}, {0, 0, 200, 100}},
    };
    // Calls the paint callback directly with a temporary image surface, so no loop turn is needed.
    // The client size stays 200 by 100 on each call, which is what the resize check at the end
    // relies on.
    auto paint = [&](const JxRect& dirty) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
        cairo_t* cr = cairo_create(s);
        JxPlatformPaintEvent e;
        e.dirtyRect = dirty;
        e.clientSize = {200, 100};
        e.nativeContext = cr;
        e.nativeWindow = window.nativeWindow().window;
        native->callbacks().paint(e);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window.rects.clear();
        paint(row.dirty);
        // One callback must give exactly one paint event, so a split or repeated paint fails here.
        ASSERT_EQ(window.rects.size(), 1u);
        EXPECT_EQ(window.rects[0], row.painted);
    }
    // A resize asks for a whole repaint, as does a size the window has not taken yet.
    native->callbacks().resize({150, 80});
    window.rects.clear();
    // The tiny dirty rectangle makes the pending whole repaint visible: by the plain rule of the
    // first row it would come back as {1, 1, 2, 2}.
    paint({1, 1, 2, 2});
    EXPECT_EQ(window.rects.back(), (JxRect{0, 0, 200, 100}));
    EXPECT_EQ(window.size(), (JxSize{200, 100})) << "the paint took the client size back";
}

TEST_F(JxMainWindowTest, CloseAcceptedEndsTheLoopOnce)
{
    // Text still buffered in stdout would otherwise be written into the capture and break the
    // exact comparison at the end.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    {
        JxMainWindow window("Main", 300, 200);
        window.show();
        int code = -1;
        // Posted before exec(), so the close request runs inside the loop and its acceptance is
        // what makes exec() return 0.
        app_->post([&] { EXPECT_TRUE(offscreenWindow(window.nativeWindow().window)->requestClose()); });
        code = app_->exec();
        EXPECT_EQ(code, 0);
        // The window object is still alive here; only its native handle has gone with the accepted
        // close.
        EXPECT_EQ(window.platformWindow()->nativeHandle(), nullptr);
    } // deleting it afterwards prints nothing more
    // The exact match covers both the close and the later destruction, so a second message from
    // the destructor would fail it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "MainWindow is being deleted.\n");
}

TEST_F(JxMainWindowTest, IgnoredCloseKeepsTheWindowAndDeletionLeavesTheLoop)
{
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    bool loopRan = false;
    {
        KeepsWindow window("Tray", 300, 200);
        window.show();
        void* handle = window.nativeWindow().window;
        EXPECT_FALSE(offscreenWindow(handle)->requestClose());
        EXPECT_EQ(window.closes, 1);
        EXPECT_NE(offscreenWindow(handle), nullptr);
        EXPECT_EQ(window.platformWindow()->nativeHandle(), handle);
    }
    // Deleting the window printed the message and did not end the loop.
    app_->post([&] { loopRan = true; });
    // Runs after the task that sets loopRan. The code 7 differs from the 0 of an accepted close,
    // so an end of the loop caused by the deletion could not pass for this exit.
    app_->post([&] { app_->exit(7); });
    EXPECT_EQ(app_->exec(), 7);
    EXPECT_TRUE(loopRan);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "MainWindow is being deleted.\n");
}

TEST_F(JxMainWindowTest, TitlesAreReadInTheirOwnEncoding)
{
    const char16_t wide[] = u"Konsole \u00E9";
    struct Row {
        const char* what;
        // A factory per row lets each one pick its constructor overload and build the window
        // inside the capture. The null row needs its cast to select the const char* overload. In
        // the malformed row the byte FF becomes U+FFFD, which is EF BF BD in UTF-8.
        std::function<std::unique_ptr<JxMainWindow>()> make;
        const char* title;
    } rows[] = {
        {"UTF-16 string", [&] { return std::make_unique<JxMainWindow>(std::u16string(wide), 10, 10); },
         "Konsole \xC3\xA9"},
        {"char16_t pointer", [&] { return std::make_unique<JxMainWindow>(wide, 10, 10); }, "Konsole \xC3\xA9"},
        {"UTF-8", [&] { return std::make_unique<JxMainWindow>("Konsole \xC3\xA9", 10, 10); }, "Konsole \xC3\xA9"},
        // One character: its second byte is the NUL, and nothing past it is read.
        {"UTF-8 \"A\"", [&] { return std::make_unique<JxMainWindow>("A", 10, 10); }, "A"},
        {"null", [&] { return std::make_unique<JxMainWindow>(static_cast<const char*>(nullptr), 10, 10); }, ""},
        {"malformed UTF-8", [&] { return std::make_unique<JxMainWindow>("a\xFF", 10, 10); }, "a\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        {
            // The window must be destroyed within this scope, before the capture ends, so that its
            // deletion message is swallowed too.
            std::unique_ptr<JxMainWindow> w = row.make();
            EXPECT_EQ(offscreenWindow(w->nativeWindow().window)->title(), JxString(row.title));
        }
        (void)::testing::internal::GetCapturedStdout();
    }
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    {
        JxMainWindow w(u"x", 10, 10);
        w.setWindowTitle(std::u16string(u"\u4E2D\u6587"));
        EXPECT_EQ(offscreenWindow(w.nativeWindow().window)->title(), JxString("\xE4\xB8\xAD\xE6\x96\x87"));
        EXPECT_TRUE(w.children().empty()) << "a bare window has no frame widgets";
        EXPECT_TRUE(w.icon().isEmpty());
        JxMainWindow tiny(u"tiny", 0, -5); // sizes below 1 become 1
        EXPECT_EQ(tiny.size(), (JxSize{1, 1}));
        EXPECT_EQ(offscreenWindow(tiny.nativeWindow().window)->clientSize(), (JxSize{1, 1}));
    }
    (void)::testing::internal::GetCapturedStdout();
}

TEST_F(JxMainWindowTest, CallbacksRunLateFindTheWindowGone)
{
    // The X window posts its callbacks: a copy may run after the window object is gone
    // (under ASan a use after free before).
    JxPlatformWindowCallbacks late;
    {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        JxMainWindow window(u"Main", 100, 100);
        window.show();
        // Copies the callbacks by value, since a reference into the native window would not
        // outlast this scope.
        late = offscreenWindow(window.nativeWindow().window)->callbacks();
    }
    (void)::testing::internal::GetCapturedStdout();
    late.mouseMove({5, 5});
    late.mousePress({5, 5, JxMouseButton::Left});
    late.keyPress({65});
    late.mouseLeave();
    late.resize({50, 50});
    late.destroyed();
    // With no window left to object, the close request is answered with true.
    EXPECT_TRUE(late.closeRequested());
    app_->post([&] { app_->exit(3); });
    EXPECT_EQ(app_->exec(), 3) << "no late destroyed ended the loop";
}

// Uses TEST rather than the fixture, because the fixture brings an application. It also needs any
// application from earlier tests in the same process to be gone.
TEST(JxMainWindowNoApp, RefusesWithoutAnApplication)
{
    try {
        JxMainWindow window(u"Main", 10, 10);
        FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JxGuiApplication instance must exist before creating JxMainWindow.");
    }
}

// What the window manager shows and enforces: the icon at once, the widget's minimum
// size when the window shows.
TEST_F(JxMainWindowTest, TheNativeWindowGetsItsIconAndMinimumSize)
{
    JxMainWindow window(u"Console", 800, 600);
    JxOffscreenPlatformWindow* native = offscreenWindow(window.nativeWindow().window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->icon().width, 0);
    std::unique_ptr<JxImage> icon = createGlyphIcon(u"T", 220, 154, 84);
    ASSERT_NE(icon, nullptr);
    // The bytes are copied first because the move below leaves icon null.
    const std::vector<std::uint8_t> bytes = icon->bytes;
    window.setWindowIcon(std::move(icon));
    EXPECT_EQ(native->icon().width, 32);
    EXPECT_EQ(native->icon().bytes, bytes);
    ASSERT_NE(window.windowIcon(), nullptr);

    window.setMinimumSize(640, 420);
    EXPECT_EQ(native->minimumSize(), (JxSize{0, 0})) << "published when shown";
    window.show();
    EXPECT_EQ(native->minimumSize(), (JxSize{640, 420}));
    window.setWindowIcon(nullptr);
    EXPECT_EQ(window.windowIcon(), nullptr);
}

} // namespace
} // namespace jx
