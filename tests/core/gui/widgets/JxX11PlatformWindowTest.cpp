// Real windows on a private Xvfb: painting, input through XTest, closing, the clipboard
// with xclip. Every wait spins the loop under a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxDragIndicator.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. spawn() hands it to its children, which is how
// xclip and xprop get the DISPLAY set in SetUp.
extern char** environ;

namespace jx {
namespace {

// Two clients share one server here. The application under test owns the windows, and peer_ is a
// separate connection that plays the user, the window manager or another program. They have
// separate buffers, so syncing one does not flush the other.
class JxX11PlatformWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before anything is created. TearDown still runs, so it must cope
        // with a null app_ and peer_.
        if (!jx::test::startXvfb()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        // Both variables are set before the application is constructed, so that it can find them
        // when it picks its platform. The cast below holds just for the X11 integration.
        setenv("DISPLAY", jx::test::xvfbDisplay().c_str(), 1);
        setenv("JX_PLATFORM", "x11", 1);
        app_ = std::make_unique<JxGuiApplication>();
        x11_ = static_cast<JxX11PlatformIntegration*>(app_->platformIntegration());
        peer_ = XOpenDisplay(jx::test::xvfbDisplay().c_str());
        ASSERT_NE(peer_, nullptr);
    }
    void TearDown() override
    {
        // The windows go first, because the integration that created them comes from the
        // application destroyed next.
        windows_.clear();
        app_.reset();
        if (peer_ != nullptr) {
            XCloseDisplay(peer_);
        }
        unsetenv("JX_PLATFORM");
    }

    // Runs the pump and the posted work until pred holds; false after 20 s (scaled).
    template <class Pred>
    bool spinUntil(Pred pred, int ms = 20000)
    {
        // The clock counts nanoseconds, so 20000 ms, before scaling, becomes 20,000,000,000.
        const std::int64_t deadline = jx::os::LoopWait::now() + static_cast<std::int64_t>(jx::test::scaledMs(ms)) * 1'000'000;
        for (;;) {
            x11_->processEvents();
            // Drains the posted work completely before the repaints are flushed, so changes made
            // by that work are painted in the same round.
            while (app_->processNextEvent(false) == 0) {
            }
            detail::flushPendingRepaints(false); // as the loop does between its pumps
            x11_->processEvents();
            // The predicate is tested before the deadline. Even a late call therefore pumps once,
            // and a condition met in the last round still counts. A predicate that is always false
            // turns the function into a timed pump, which several tests use.
            if (pred()) {
                return true;
            }
            if (jx::os::LoopWait::now() >= deadline) {
                return false;
            }
            // Sleeps for a bounded time between rounds, so that waiting does not keep a core busy
            // and the deadline is still checked when no event comes.
            test::waitForGuiEvents(*app_, 5000);
        }
    }

    // The fixture owns the window. The returned pointer stays valid until windows_ is cleared, by
    // TearDown or by the test itself.
    JxPlatformWindow* make(JxPlatformWindowCallbacks callbacks, int w = 200, int h = 100)
    {
        windows_.push_back(x11_->createWindow("test", w, h, callbacks, {}));
        return windows_.back().get();
    }

    // Mapping is asynchronous: show() returns before the server has answered, so the loop must run
    // until the window reports itself mapped.
    bool showAndWaitMapped(JxPlatformWindow* window)
    {
        window->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window);
        return spinUntil([&] { return xw->isMapped(); });
    }

    // Does not sync the application's connection. A caller whose drawing may still be buffered
    // there must do that first.
    std::uint32_t pixelAt(JxPlatformWindow* window, int x, int y)
    {
        XImage* image = XGetImage(peer_, reinterpret_cast<Window>(window->nativeHandle()), x, y, 1, 1, AllPlanes,
                                  ZPixmap);
        if (image == nullptr) {
            // Lies outside the 24-bit range of real results, so it matches no expected colour.
            return 0xDEADBEEF;
        }
        std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    // Takes screen coordinates. Tests pass window points unchanged, which works as long as the
    // window lies at the screen's origin. Buttons 4 to 7 are how X reports the wheel.
    void click(int x, int y, unsigned button)
    {
        XTestFakeMotionEvent(peer_, -1, x, y, 0);
        XTestFakeButtonEvent(peer_, button, True, 0);
        XTestFakeButtonEvent(peer_, button, False, 0);
        XFlush(peer_);
    }

    // The key goes to whichever window holds the input focus, so a test has to set that
    // beforehand.
    void key(KeySym keysym)
    {
        KeyCode code = XKeysymToKeycode(peer_, keysym);
        XTestFakeKeyEvent(peer_, code, True, 0);
        XTestFakeKeyEvent(peer_, code, False, 0);
        XFlush(peer_);
    }

    // Asks for a close the way a window manager does: a WM_PROTOCOLS message whose first value is
    // WM_DELETE_WINDOW. The window's owner decides what follows.
    void sendDelete(JxPlatformWindow* window)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = reinterpret_cast<Window>(window->nativeHandle());
        ev.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events it has selected.
        XSendEvent(peer_, ev.xclient.window, False, NoEventMask, &ev);
        XFlush(peer_);
    }

    // Asks to fill the full client area and not just the dirty rectangle, so a test may read any
    // pixel after the first paint.
    static void paintRed(const JxPlatformPaintEvent& event)
    {
        JxCairoPainter painter;
        painter.begin(event);
        painter.fillRect({0, 0, event.clientSize.width, event.clientSize.height}, {255, 0, 0}, {255, 0, 0}, 0);
        painter.finish();
        painter.flushGdi();
        painter.present();
    }

    std::unique_ptr<JxGuiApplication> app_;
    JxX11PlatformIntegration* x11_ = nullptr;
    Display* peer_ = nullptr;
    std::vector<std::unique_ptr<JxPlatformWindow>> windows_;
};

TEST_F(JxX11PlatformWindowTest, ExposePaintsAndTitleReadsBack)
{
    std::vector<JxRect> dirty;
    JxPlatformWindowCallbacks cb;
    cb.paint = [&](const JxPlatformPaintEvent& e) {
        dirty.push_back(e.dirtyRect);
        paintRed(e);
    };
    JxPlatformWindow* w = make(cb);
    // The last byte is not valid UTF-8. The title must read back with the replacement character,
    // bytes EF BF BD, in its place.
    w->setTitle("Grüße\xff");
    ASSERT_TRUE(showAndWaitMapped(w));
    ASSERT_TRUE(spinUntil([&] { return !dirty.empty(); }));
    EXPECT_EQ(dirty[0], (JxRect{0, 0, 200, 100}));
    // Painted in the pump's last step, the image may still sit in Xlib's buffer: the
    // loop would flush it before sleeping; here our own round trip sends it.
    XSync(x11_->display(), False);
    EXPECT_EQ(pixelAt(w, 10, 10), 0xFF0000u);

    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 1024 allows 4096 bytes. n comes back as the number
    // of items, which for text is its bytes.
    ASSERT_EQ(XGetWindowProperty(peer_, reinterpret_cast<Window>(w->nativeHandle()),
                                 XInternAtom(peer_, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType, &type,
                                 &format, &n, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), n), "Grüße\xef\xbf\xbd");
    XFree(data);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(peer_, reinterpret_cast<Window>(w->nativeHandle()), &hint));
    EXPECT_STREQ(hint.res_name, "jx_gui_widgets_tests"); // the program's own name
    // The class is the program's name with its first letter in upper case. Xlib allocates both
    // strings, and the caller frees them.
    EXPECT_STREQ(hint.res_class, "Jx_gui_widgets_tests");
    XFree(hint.res_name);
    XFree(hint.res_class);

    // A small invalidation goes through the scheduler at once; resize paints at once.
    std::size_t before = dirty.size();
    detail::addPendingRepaint(w->nativeHandle(), {5, 5, 10, 10});
    ASSERT_TRUE(spinUntil([&] { return dirty.size() > before; }));
    // The rectangle must arrive exactly as queued, not widened to the whole window.
    EXPECT_EQ(dirty.back(), (JxRect{5, 5, 10, 10}));
    std::vector<JxPlatformSize> sizes;
    w->resize(300, 150);
    // Looks at the latest rectangle, because a paint for another area may come before the one for
    // the new size.
    ASSERT_TRUE(spinUntil([&] { return dirty.back() == (JxRect{0, 0, 300, 150}); }));
}

TEST_F(JxX11PlatformWindowTest, ClicksWheelAndKeysReachTheCallbacks)
{
    std::vector<std::string> log;
    JxPlatformWindowCallbacks cb;
    auto mouse = [&](const char* what) {
        // The label is captured by value, since the returned callback outlives this call. The log
        // is a local of the test and outlives the window's input.
        return [&log, what](const JxMouseEvent& e) {
            log.push_back(std::string(what) + " " + std::to_string(static_cast<int>(e.button)) + " " +
                          std::to_string(e.delta) + (e.shift ? " shift" : "") + " n" +
                          std::to_string(e.clickCount));
        };
    };
    cb.mousePress = mouse("press");
    cb.mouseRelease = mouse("release");
    cb.mouseDoubleClick = mouse("double");
    cb.wheel = mouse("wheel");
    cb.keyPress = [&](const JxKeyEvent& k) {
        log.push_back("key " + std::to_string(k.key) + " " + std::to_string(static_cast<int>(k.character)));
    };
    cb.keyRelease = [&](const JxKeyEvent& k) { log.push_back("up " + std::to_string(k.key)); };
    JxPlatformWindow* w = make(cb);
    ASSERT_TRUE(showAndWaitMapped(w));
    // The test sets the focus itself, as a window manager otherwise would. The server refuses it
    // for a window that is not viewable, so this follows the wait for mapping.
    XSetInputFocus(peer_, reinterpret_cast<Window>(w->nativeHandle()), RevertToParent, CurrentTime);
    click(20, 20, 1);
    click(20, 20, 1);
    // Two clicks at one place give four lines, as the second press is reported through the
    // double-click callback.
    ASSERT_TRUE(spinUntil([&] { return log.size() >= 4; }));
    EXPECT_EQ(log[0], "press 1 0 n1");
    EXPECT_EQ(log[1], "release 1 0 n1");
    EXPECT_EQ(log[2], "double 1 0 n2"); // replaces the second press
    EXPECT_EQ(log[3], "release 1 0 n1");
    log.clear();
    for (unsigned b : {4u, 5u, 6u, 7u}) {
        click(20, 20, b);
    }
    ASSERT_TRUE(spinUntil([&] { return log.size() >= 4; }));
    // One notch is 120: button 4 is up and positive, 5 is down and negative. The sideways buttons
    // 6 and 7 arrive as wheel events with shift set. The releases add no lines, so four clicks
    // make four entries.
    EXPECT_EQ(log, (std::vector<std::string>{"wheel 0 120 n1", "wheel 0 -120 n1", "wheel 0 -120 shift n1",
                                             "wheel 0 120 shift n1"}));
    log.clear();
    key(XK_a);
    key(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return log.size() >= 5; }));
    // A letter gives two key presses, first the key (65) without a character, then the character
    // (97) without a key. Return gives just its key.
    EXPECT_EQ(log, (std::vector<std::string>{"key 65 0", "key 0 97", "up 65", "key 13 0", "up 13"}));

    // A disabled window gets no input.
    log.clear();
    x11_->setWindowEnabled(w->nativeHandle(), false);
    EXPECT_FALSE(x11_->isWindowEnabled(w->nativeHandle()));
    click(20, 20, 3);
    // The server has handled the click once this returns, so the timed pump below really has it to
    // drop.
    XSync(peer_, False);
    (void)spinUntil([] { return false; }, 200); // the right click arrives while disabled
    x11_->setWindowEnabled(w->nativeHandle(), true);
    click(20, 20, 2);
    ASSERT_TRUE(spinUntil([&] { return log.size() >= 2; }));
    // X button 2 is logged as 3. Had the right click been kept back and not dropped, it would
    // stand here first.
    EXPECT_EQ(log[0], "press 3 0 n1"); // the middle button; the right one was dropped
}

TEST_F(JxX11PlatformWindowTest, CloseRequestsKeepOrDestroy)
{
    int destroyed = 0;
    int asked = 0;
    JxPlatformWindowCallbacks keep;
    // Returning false keeps the window. The second window sets no such callback, and a close
    // request then destroys it.
    keep.closeRequested = [&] {
        ++asked;
        return false;
    };
    keep.destroyed = [&] { ++destroyed; };
    JxPlatformWindow* a = make(keep);
    JxPlatformWindowCallbacks plain;
    plain.destroyed = [&] { ++destroyed; };
    JxPlatformWindow* b = make(plain);
    ASSERT_TRUE(showAndWaitMapped(a));
    ASSERT_TRUE(showAndWaitMapped(b));
    sendDelete(a);
    ASSERT_TRUE(spinUntil([&] { return asked == 1; }));
    EXPECT_NE(a->nativeHandle(), nullptr);
    sendDelete(b);
    ASSERT_TRUE(spinUntil([&] { return destroyed == 1; }));
    // The object outlives its native window, and its handle is null from then on.
    EXPECT_EQ(b->nativeHandle(), nullptr);
    // The first window still has its native window at this point. Deleting its object must not
    // call destroyed, so the count stays at the 1 from the second.
    windows_.clear(); // deleting the objects posts nothing
    (void)spinUntil([] { return false; }, 100);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(JxX11PlatformWindowTest, XErrorsAreLoggedAndTheProgramGoesOn)
{
    Display* dpy = x11_->display();
    XMapWindow(dpy, 0x7fffff0); // no such window
    // X errors come back asynchronously. The round trip brings this one in here, where Xlib's
    // default handler would end the program.
    XSync(dpy, False);
    JxPlatformWindowCallbacks cb;
    JxPlatformWindow* w = make(cb);
    EXPECT_TRUE(showAndWaitMapped(w));
}

TEST_F(JxX11PlatformWindowTest, WakeUpFromAnotherThreadEndsASleep)
{
    // The wake may come before the sleep begins or during it. Both must end the wait, so an early
    // wake has to be remembered.
    std::thread other([&] { x11_->wakeUp(); });
    const std::int64_t start = jx::os::LoopWait::now();
    test::waitForGuiEvents(*app_, 5'000'000);
    other.join();
    EXPECT_LT(jx::os::LoopWait::now() - start, 4'000'000'000);
    const std::int64_t t = jx::os::LoopWait::now();
    EXPECT_EQ(app_->exec(50'000), 0); // idle, with a window system: still returns
    EXPECT_LT(jx::os::LoopWait::now() - t, 4'000'000'000);
}

TEST_F(JxX11PlatformWindowTest, ScreensAndDpi)
{
    std::vector<JxString> screens = x11_->screens();
    ASSERT_FALSE(screens.empty());
    // The private server has one known size, so the first entry must name it and be marked as
    // primary.
    EXPECT_NE(screens[0].find("(1920x1080) [Primary]"), std::string::npos) << screens[0];
}

// Runs a program with stdin text, for the clipboard peer.
struct Child {
    // -1 means there is no process to stop. A test that has reaped the child itself sets this
    // back, because the number could by then belong to another process.
    pid_t pid = -1;
    // The read end of the child's standard output, closed by the destructor.
    int out = -1;
    ~Child()
    {
        // An xclip that holds the selection runs until it is stopped. Waiting after the signal
        // leaves no zombie and makes sure it is gone before the test goes on.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            (void)::waitpid(pid, &status, 0);
        }
        if (out >= 0) {
            ::close(out);
        }
    }
};

// Starts the program with pipes for input and output. On failure it returns false and leaves both
// members at -1, so the destructor does nothing.
bool spawn(Child& child, std::vector<std::string> args, const std::string& input)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        return false;
    }
    // These pointers lead into args, which is a copy that lives until the function returns. The
    // list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order added. The pipe ends are copied to 0 and 1 before
    // the ends belonging to the parent are closed.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Without this the child would hold the write end of its own input open and would wait forever
    // for the end of the text.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Looks the program up on PATH. The result is the error number itself, not -1 with errno, so
    // any value but 0 is a failure.
    int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        child.pid = -1;
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    // A text larger than the pipe's buffer blocks here until the child has read enough of it. The
    // application is not pumped in the meantime.
    if (!input.empty()) {
        (void)!::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    // From here on the Child closes the read end.
    child.out = out[0];
    return true;
}

TEST_F(JxX11PlatformWindowTest, ClipboardRoundTripsWithXclip)
{
    const std::string text = "Grüße, €uro ✓";
    x11_->setClipboardText(text);
    EXPECT_EQ(x11_->clipboardText(), JxString(text)); // our own, from memory
    {
        Child reader;
        if (!spawn(reader, {"xclip", "-selection", "clipboard", "-o"}, "")) {
            GTEST_SKIP() << "xclip is not available";
        }
        std::string got;
        int status = 0;
        // We must serve the request while xclip waits for it.
        ASSERT_TRUE(spinUntil([&] { return ::waitpid(reader.pid, &status, WNOHANG) == reader.pid; }));
        // The wait above has reaped the process, so the destructor must not signal this number.
        reader.pid = -1;
        char buffer[256];
        ssize_t n;
        // Reading after the exit works because the short text fits in the pipe. The parent closed
        // its copy of the write end, so the loop finds the end of the data.
        while ((n = ::read(reader.out, buffer, sizeof buffer)) > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, text);
    }
    Atom clipboard = XInternAtom(peer_, "CLIPBOARD", False);
    {
        Child owner;
        const std::string other = "čeština 日本";
        ASSERT_TRUE(spawn(owner, {"xclip", "-selection", "clipboard", "-i", "-quiet"}, other));
        // Until xclip takes the selection the clipboard still holds our text, so the read is
        // repeated until the other text appears. The child is stopped at the end of the block.
        ASSERT_TRUE(spinUntil([&] {
            Window o = XGetSelectionOwner(peer_, clipboard);
            return o != None && o != 0 && x11_->clipboardText() == JxString(other);
        }));
    }
    {
        Child bitmap;
        ASSERT_TRUE(spawn(bitmap, {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", "-quiet"},
                          "\x89PNG not really"));
        ASSERT_TRUE(spinUntil([&] {
            Window o = XGetSelectionOwner(peer_, clipboard);
            return o != None;
        }));
        (void)spinUntil([] { return false; }, 200); // let xclip take the selection
        // The owner offers an image type and no text, so the text reads as empty and not as the
        // image's bytes.
        EXPECT_EQ(x11_->clipboardText(), JxString());
    }
}

TEST_F(JxX11PlatformWindowTest, LargeTextsTravelInIncrChunks)
{
    std::string big;
    // Numbered lines make every part of the text different, so a lost, repeated or swapped chunk
    // shows up in the comparison.
    for (int i = 0; big.size() < 3'000'000; ++i) {
        big += "Zeile " + std::to_string(i) + ": Grüße, €uro ✓\n";
    }
    // Ours, read by xclip in chunks (above 256 KiB we answer INCR).
    const std::string ours = big.substr(0, big.find('\n', 1'000'000) + 1);
    // Cut after the first line break past 1,000,000 bytes, so it ends on a whole character and is
    // about a third of the full text.
    x11_->setClipboardText(ours);
    {
        Child reader;
        if (!spawn(reader, {"xclip", "-selection", "clipboard", "-o"}, "")) {
            GTEST_SKIP() << "xclip is not available";
        }
        // The read must not block. xclip waits for our next chunk while we would wait for its
        // output, and the pump that sends the chunk would stand still.
        ASSERT_EQ(::fcntl(reader.out, F_SETFL, O_NONBLOCK), 0);
        std::string got;
        int status = 0;
        ASSERT_TRUE(spinUntil([&] {
            char buffer[65536];
            ssize_t n;
            while ((n = ::read(reader.out, buffer, sizeof buffer)) > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
            // 0 is the end of the output, while -1 can simply mean that nothing is there yet. The
            // wait ends when the output is complete and the process has exited.
            return n == 0 && ::waitpid(reader.pid, &status, WNOHANG) == reader.pid;
        }, 10000));
        reader.pid = -1;
        // The sizes are compared apart from the text, so a failure prints two numbers and not
        // megabytes.
        EXPECT_EQ(got.size(), ours.size());
        EXPECT_TRUE(got == ours);
    }
    // xclip's, above its own chunk size (a quarter of the largest request): INCR to us.
    {
        Child owner;
        ASSERT_TRUE(spawn(owner, {"xclip", "-selection", "clipboard", "-i", "-quiet"}, big));
        Atom clipboard = XInternAtom(peer_, "CLIPBOARD", False);
        ASSERT_TRUE(spinUntil([&] {
            Window o = XGetSelectionOwner(peer_, clipboard);
            return o != None;
        }));
        JxString got;
        ASSERT_TRUE(spinUntil([&] {
            got = x11_->clipboardText();
            // The two texts differ in length, about 1 MB against 3 MB, so the size tells whose
            // text was read.
            return !got.empty() && got.size() != ours.size(); // ours until xclip has taken it
        }, 10000));
        EXPECT_EQ(got.size(), big.size());
        EXPECT_TRUE(got == JxString(big));
    }
}

TEST_F(JxX11PlatformWindowTest, AMotionBurstBecomesOneMoveAndKeepsThePress)
{
    std::vector<std::string> log;
    JxPlatformWindowCallbacks cb;
    cb.mouseMove = [&](const JxMouseEvent& e) { log.push_back("move " + std::to_string(e.x)); };
    cb.mousePress = [&](const JxMouseEvent& e) { log.push_back("press " + std::to_string(e.x)); };
    JxPlatformWindow* w = make(cb);
    ASSERT_TRUE(showAndWaitMapped(w));
    for (int i = 0; i < 2000; ++i) { // more than the posted work the loop admits at once
        // The position alternates between 40 and 41, so the pointer really moves with each
        // request.
        XTestFakeMotionEvent(peer_, -1, 40 + (i & 1), 40, 0);
    }
    XTestFakeMotionEvent(peer_, -1, 70, 40, 0);
    XTestFakeButtonEvent(peer_, 1, True, 0);
    XTestFakeButtonEvent(peer_, 1, False, 0);
    // The first sync makes the server carry out the whole burst, and the second brings the
    // resulting events into the application's queue. The pump then finds them all at once.
    XSync(peer_, False);
    XSync(x11_->display(), False);
    ASSERT_TRUE(spinUntil([&] { return !log.empty() && log.back() == "press 70"; }));
    // Merging must keep the last position. The press at 70 follows a move to 70, not one to 40 or
    // 41.
    EXPECT_EQ(log[log.size() - 2], "move 70");
    // 2001 motions may leave fewer than 100 lines. No exact number is asked for, as the merging
    // may happen in several steps.
    EXPECT_LT(log.size(), 100u);
}

// A run of moves ends where another event comes or the buttons held change: each run is
// one move to its last place, and the event that ended it follows, in order.
TEST_F(JxX11PlatformWindowTest, MotionRunsEndAtPressesAndReleasesInOrder)
{
    std::vector<std::string> log;
    JxPlatformWindowCallbacks cb;
    cb.mouseMove = [&](const JxMouseEvent& e) { log.push_back("move " + std::to_string(e.x)); };
    cb.mousePress = [&](const JxMouseEvent& e) { log.push_back("press " + std::to_string(e.x)); };
    cb.mouseRelease = [&](const JxMouseEvent& e) { log.push_back("release " + std::to_string(e.x)); };
    JxPlatformWindow* w = make(cb);
    ASSERT_TRUE(showAndWaitMapped(w));
    // Makes 31 motions, 30 that alternate between two places and one to last, which is the place a
    // merged move must report.
    const auto run = [&](int from, int last) {
        for (int i = 0; i < 30; ++i) {
            XTestFakeMotionEvent(peer_, -1, from + (i & 1), 40, 0);
        }
        XTestFakeMotionEvent(peer_, -1, last, 40, 0);
    };
    run(40, 50);
    XTestFakeButtonEvent(peer_, 1, True, 0);
    run(60, 70); // with the button held
    XTestFakeButtonEvent(peer_, 1, False, 0);
    run(80, 90);
    XSync(peer_, False);
    XSync(x11_->display(), False); // all of it queued before the pump runs
    ASSERT_TRUE(spinUntil([&] { return !log.empty() && log.back() == "move 90"; }));
    // 93 motions become three moves. The press and the release split the runs, and each is
    // reported at the place where the run before it ended.
    EXPECT_EQ(log, (std::vector<std::string>{"move 50", "press 50", "move 70", "release 70", "move 90"}));
}

// Runs a program to its end (under the deadline) and returns what it printed.
std::string outputOf(std::vector<std::string> args)
{
    Child child;
    // The fixed text lets the caller tell a missing program from one that printed nothing, and
    // skip the test. The application is not pumped here, which suits xprop, since it reads
    // properties from the server.
    if (!spawn(child, std::move(args), "")) {
        return "(not started)";
    }
    std::string got;
    char buffer[4096];
    // Waits in steps of 100 ms, so the deadline is checked even when the program prints nothing.
    pollfd fd{child.out, POLLIN, 0};
    const std::int64_t deadline = jx::os::LoopWait::now() + static_cast<std::int64_t>(jx::test::scaledMs(20000)) * 1'000'000;
    while (jx::os::LoopWait::now() < deadline && ::poll(&fd, 1, 100) >= 0) {
        // A hang-up counts as readable: what is left is read first, then read returns 0 and ends
        // the loop.
        if ((fd.revents & (POLLIN | POLLHUP)) == 0) {
            continue;
        }
        ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    // At the deadline this returns what has come so far, and the Child's destructor stops the
    // program.
    return got;
}

TEST_F(JxX11PlatformWindowTest, IconAndNameReadBackWithXprop)
{
    JxPlatformWindowCallbacks cb;
    JxPlatformWindow* w = make(cb);
    w->setTitle("Jx \xc3\xa9t\xc3\xa9");
    // The colour 59, 130, 246 is 0x3B82F6, which is looked for in the stored pixels further down.
    auto icon = createGlyphIcon(u"?", 59, 130, 246);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(detail::setNativeWindowIcon(w->nativeHandle(), icon.get()));
    // A copy one byte short of what its size needs. It must be refused, as must the window id
    // below that does not exist.
    JxImage broken = *icon;
    broken.bytes.pop_back();
    EXPECT_FALSE(detail::setNativeWindowIcon(w->nativeHandle(), &broken));
    EXPECT_FALSE(detail::setNativeWindowIcon(reinterpret_cast<void*>(0x7fffff0), icon.get()));
    // The title and icon requests may still be in the application's buffer, and xprop would not
    // see them without this.
    XSync(x11_->display(), False);
    const std::string id = std::to_string(reinterpret_cast<unsigned long>(w->nativeHandle()));
    const std::string name = outputOf({"xprop", "-id", id, "_NET_WM_NAME"});
    if (name == "(not started)") {
        GTEST_SKIP() << "xprop is not available";
    }
    EXPECT_NE(name.find("\"Jx \xc3\xa9t\xc3\xa9\""), std::string::npos) << name;
    EXPECT_NE(outputOf({"xprop", "-id", id, "_NET_WM_ICON"}).find("Icon (32 x 32):"), std::string::npos);

    // Read back in full: width, height, then the straight ARGB pixels.
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer_, reinterpret_cast<Window>(w->nativeHandle()),
                                 XInternAtom(peer_, "_NET_WM_ICON", False), 0, 4096, False, XA_CARDINAL, &type,
                                 &format, &n, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    // Width and height, then 1024 pixels, 1026 values in all. This is well inside the 4096 asked
    // for.
    ASSERT_EQ(n, 2u + 32u * 32u);
    // Xlib returns 32-bit items as an array of long, even where a long has 64 bits, so the data
    // must be read with that type.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    EXPECT_EQ(values[0], 32u);
    // Column 4 of row 16: 2 + 512 + 4 is item 518. Its alpha is FF, so the background is opaque
    // there.
    EXPECT_EQ(values[2 + 16 * 32 + 4] & 0xFFFFFFFFu, 0xFF3B82F6u); // Xlib sign-extends
    XFree(data);
    // A null icon takes the property away again, which xprop then reports as not found.
    EXPECT_TRUE(detail::setNativeWindowIcon(w->nativeHandle(), nullptr));
    XSync(x11_->display(), False);
    EXPECT_NE(outputOf({"xprop", "-id", id, "_NET_WM_ICON"}).find("not found"), std::string::npos);
}

TEST_F(JxX11PlatformWindowTest, DialogHelpersOnRealWindows)
{
    JxPlatformWindowCallbacks cb;
    JxPlatformWindow* w = make(cb, 200, 100);
    void* handle = w->nativeHandle();
    w->move(100, 80);
    ASSERT_TRUE(showAndWaitMapped(w));
    // What a window manager would publish for its frame: left, right, top, bottom.
    long extents[4] = {2, 3, 20, 4};
    XChangeProperty(peer_, reinterpret_cast<Window>(handle), XInternAtom(peer_, "_NET_FRAME_EXTENTS", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
    XSync(peer_, False);
    EXPECT_EQ(detail::clientOrigin(handle), (JxPoint{100, 80}));
    // The frame is added around the client area: 100 - 2 and 80 - 20 for the corner, 200 + 2 + 3
    // and 100 + 20 + 4 for the size. The client origin above stays as it was.
    EXPECT_EQ(detail::nativeWindowRect(handle), (JxRect{98, 60, 205, 124}));
    EXPECT_EQ(detail::clientRect(handle), (JxRect{0, 0, 200, 100}));

    // Input is switched off and on again, and the state is read back after switching off. The
    // window has to be enabled again before it is activated.
    EXPECT_TRUE(detail::isNativeWindowEnabled(handle));
    detail::setNativeWindowEnabled(handle, false);
    EXPECT_FALSE(detail::isNativeWindowEnabled(handle));
    detail::setNativeWindowEnabled(handle, true);
    EXPECT_TRUE(detail::activateNativeWindow(handle));
    detail::setArrowCursor(handle);
    detail::setArrowCursor(handle); // the second time changes nothing
    EXPECT_TRUE(detail::enableGestures(handle)); // Xvfb speaks XInput 2.2

    // Unknown ids answer the empty values and the program goes on.
    void* stale = reinterpret_cast<void*>(0x7fffff0);
    EXPECT_EQ(detail::nativeWindowRect(stale), JxRect{});
    EXPECT_EQ(detail::clientRect(stale), JxRect{});
    EXPECT_FALSE(detail::activateNativeWindow(stale));
    EXPECT_FALSE(detail::isNativeWindowEnabled(stale));
    EXPECT_FALSE(detail::enableGestures(stale));
    // Brings in any X errors the calls on the unknown id have caused, so they strike here and not
    // in a later test.
    XSync(x11_->display(), False);
    EXPECT_TRUE(spinUntil([&] { return static_cast<JxX11PlatformWindow*>(w)->isMapped(); }));
}

// The test's own pointers hold these windows, not the fixture's list, so a callback can delete
// them in the middle of the shutdown.
TEST_F(JxX11PlatformWindowTest, DestroyedCallbacksAtShutdownDeleteWindows)
{
    std::unique_ptr<JxPlatformWindow> first;
    std::unique_ptr<JxPlatformWindow> second;
    int destroyed = 0;
    JxPlatformWindowCallbacks deletesBoth;
    deletesBoth.destroyed = [&] {
        ++destroyed;
        // The first window's callback deletes the second before its turn, and then the very object
        // it was called for. The shutdown must therefore not touch either of them afterwards.
        second.reset();
        first.reset();
    };
    JxPlatformWindowCallbacks counts;
    counts.destroyed = [&] { ++destroyed; };
    first = x11_->createWindow("a", 10, 10, deletesBoth, {});
    second = x11_->createWindow("b", 10, 10, counts, {});
    x11_->shutdown();
    // Just the first callback has run. The second window was deleted by its owner, and that is not
    // reported as destroyed.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(JxX11PlatformWindowTest, DragLabelRepaintsBothWindows)
{
    std::vector<JxRect> dirty[2];
    JxPlatformWindow* slots[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        JxPlatformWindowCallbacks cb;
        // The index is captured by value because the loop variable is gone when the paint comes.
        // The slot is looked up at paint time, as it is still empty while the window is being
        // made.
        cb.paint = [&, i](const JxPlatformPaintEvent& e) {
            dirty[i].push_back(e.dirtyRect);
            JxPlatformWindow* self = slots[i];
            renderWidgetPaintEvent(nullptr, x11_, e, {self->nativeHandle(), self->nativeDisplay()},
                                   e.clientSize.width, e.clientSize.height, true, true, nullptr);
        };
        slots[i] = make(cb, 200, 100);
    }
    slots[1]->move(400, 0); // side by side: an obscured area reads back undefined
    ASSERT_TRUE(showAndWaitMapped(slots[0]));
    ASSERT_TRUE(showAndWaitMapped(slots[1]));
    ASSERT_TRUE(spinUntil([&] { return !dirty[0].empty() && !dirty[1].empty(); }));
    // Drops the first paints, so what is recorded from here on comes from the label.
    dirty[0].clear(), dirty[1].clear();
    JxDragIndicator& label = JxDragIndicator::instance();
    auto handles = [&](int i) {
        return JxNativeWindowHandles{slots[i]->nativeHandle(), slots[i]->nativeDisplay()};
    };
    label.show(handles(0), "", JxFont(), 10, 10, true, true);
    ASSERT_TRUE(spinUntil([&] { return !dirty[0].empty(); }));
    // The label stands 18 pixels right of and below the given point: 10,10 gives 28,28, and 50,20
    // further down gives 68,38. With an empty text it measures 44 x 26.
    EXPECT_EQ(dirty[0].back(), (JxRect{28, 28, 44, 26}));
    XSync(x11_->display(), False); // our drawing may still sit in Xlib's buffer
    // The point lies on the label's top row, 21 pixels in from its left edge. The check on the
    // second window uses the same place: 68 + 21 is 89.
    EXPECT_EQ(pixelAt(slots[0], 49, 28), 0x3B82F6u);
    label.show(handles(1), "", JxFont(), 50, 20, true, true);
    // Moving the label to another window must repaint both, the old place to remove it and the new
    // one to draw it.
    ASSERT_TRUE(spinUntil([&] { return dirty[0].size() >= 2 && !dirty[1].empty(); }));
    EXPECT_EQ(dirty[0].back(), (JxRect{28, 28, 44, 26}));
    EXPECT_EQ(dirty[1].back(), (JxRect{68, 38, 44, 26}));
    XSync(x11_->display(), False);
    EXPECT_EQ(pixelAt(slots[0], 49, 28), 0xF1F5F9u);
    EXPECT_EQ(pixelAt(slots[1], 89, 38), 0x3B82F6u);
    // The indicator is a shared instance that outlives this test's windows, so it must not stay
    // attached to one of them.
    label.hide();
}

// 300 sizes queued at once (a user dragging the frame faster than we paint) lay out and
// paint once, at the last size.
TEST_F(JxX11PlatformWindowTest, QueuedResizesPaintOnceAtTheLastSize)
{
    int paints = 0, resizes = 0;
    JxSize painted, resized;
    JxPlatformWindowCallbacks cb;
    cb.paint = [&](const JxPlatformPaintEvent& e) { ++paints, painted = e.clientSize; };
    cb.resize = [&](const JxPlatformSize& s) { ++resizes, resized = {s.width, s.height}; };
    JxPlatformWindow* window = make(cb, 200, 100);
    ASSERT_TRUE(showAndWaitMapped(window));
    ASSERT_TRUE(spinUntil([&] { return paints > 0; }));
    Display* dpy = x11_->display();
    const Window xid = reinterpret_cast<Window>(window->nativeHandle());
    // The requests go straight to the server, past the window's own resize(). The last one is 200
    // + 300 by 100 + 300 % 50, which is 500 x 100.
    for (int i = 1; i <= 300; ++i)
        XResizeWindow(dpy, xid, static_cast<unsigned>(200 + i), static_cast<unsigned>(100 + i % 50));
    XSync(dpy, False); // every ConfigureNotify and Expose is queued now
    // Forgets the counts from the first showing, so the checks below cover the queued sizes alone.
    paints = resizes = 0;
    // A single pump and not spinUntil: the whole queue must be merged in one pass, and further
    // rounds would blur the count.
    x11_->processEvents();
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(resized, (JxSize{500, 100}));
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(painted, (JxSize{500, 100}));
}

// Mapping paints once, also when the exposure comes in a later pump than MapNotify (as
// under a reparenting window manager): show() itself asks for no paint.
TEST_F(JxX11PlatformWindowTest, MappingPaintsOnceWhenTheExposureComesLate)
{
    int paints = 0;
    JxPlatformWindowCallbacks cb;
    cb.paint = [&](const JxPlatformPaintEvent&) { ++paints; };
    JxPlatformWindow* window = make(cb, 120, 80);
    auto* xw = static_cast<JxX11PlatformWindow*>(window);
    window->show();
    // show() leaves the map request for later, and this sends it now. The sync then brings
    // MapNotify and the exposures into the queue.
    x11_->mapShownWindows();
    Display* dpy = x11_->display();
    XSync(dpy, False);
    std::vector<XEvent> exposures;
    // Takes the exposures out of the queue and leaves the other events, so that the pump sees
    // MapNotify without them.
    for (XEvent e; XCheckTypedWindowEvent(dpy, xw->xid(), Expose, &e);)
        exposures.push_back(e);
    ASSERT_FALSE(exposures.empty());
    ASSERT_TRUE(spinUntil([&] { return xw->isMapped(); }));
    x11_->processEvents();
    // The window is mapped and pumped, but without an exposure nothing may have been painted yet.
    EXPECT_EQ(paints, 0);
    // XPutBackEvent puts an event at the head of the queue, so going backwards restores the
    // original order.
    for (auto it = exposures.rbegin(); it != exposures.rend(); ++it)
        XPutBackEvent(dpy, &*it);
    ASSERT_TRUE(spinUntil([&] { return paints > 0; }));
    XSync(dpy, False);
    // One more pump after the paint would bring out a second one that was still queued.
    x11_->processEvents();
    EXPECT_EQ(paints, 1);
}

// A window placed in the turn that shows it first appears at its place, not at the
// origin: another client sees the move before the map, whatever round trip (here the
// screen's size) the turn makes in between.
TEST_F(JxX11PlatformWindowTest, AWindowPlacedWhenShownFirstAppearsAtItsPlace)
{
    const Window root = DefaultRootWindow(peer_);
    // Selected on the root, this reports moves and maps of top-level windows to the peer, in the
    // order the server carried them out.
    XSelectInput(peer_, root, SubstructureNotifyMask);
    // The selection must be in force before the window is shown, or its first events would be
    // missed.
    XSync(peer_, False);
    JxPlatformWindow* window = make({}, 120, 80);
    const Window xid = reinterpret_cast<Window>(window->nativeHandle());
    window->show();
    // Waiting for an answer also sends whatever is buffered. A map request already issued by
    // show() would go out here, before the move.
    const JxRect screen = x11_->primaryScreenRect();
    window->move(screen.width / 2, screen.height / 2);
    bool seenMap = false;
    int x = 0, y = 0;
    ASSERT_TRUE(spinUntil([&] {
        // Stops at the map, so x and y keep the last place reported before it. If the map came
        // first they would still be 0, not 960 and 540.
        while (!seenMap && XPending(peer_) > 0) {
            XEvent e;
            XNextEvent(peer_, &e);
            if (e.type == ConfigureNotify && e.xconfigure.window == xid) {
                x = e.xconfigure.x, y = e.xconfigure.y;
            } else if (e.type == MapNotify && e.xmap.window == xid) {
                seenMap = true;
            }
        }
        return seenMap;
    }));
    EXPECT_EQ(x, screen.width / 2);
    EXPECT_EQ(y, screen.height / 2);
    XSelectInput(peer_, root, NoEventMask);
}

} // namespace
} // namespace jx
