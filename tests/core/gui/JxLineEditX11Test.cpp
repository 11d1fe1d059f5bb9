// A line edit in a real window on the private Xvfb: xdotool types into it one character
// at a time (each awaited), Ctrl+A and Ctrl+C reach xclip, and in PasswordEcho the
// clipboard keeps what another program put there.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "JxTestWindow.h"
#include "JxXvfb.h"
#include "core/gui/JxGuiApplication.h"
#include "core/gui/JxLineEdit.h"
#include "core/gui/JxNativeWindow.h"
#include "core/gui/JxRepaintScheduler.h"
#include "core/gui/JxX11PlatformIntegration.h"
#include "core/gui/JxX11PlatformWindow.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace jx {
namespace {

// A program of the test's, its stdout read after it ended; killed and reaped when the
// test gives up on it.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int status = 0;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            (void)::waitpid(pid, &status, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    bool exited()
    {
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }
    std::string output()
    {
        std::string got;
        char buffer[256];
        ssize_t n;
        while (out >= 0 && (n = ::read(out, buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
};

bool spawn(Child& child, std::vector<std::string> args, const std::string& input = {})
{
    int in[2], out[2];
    if (::pipe(in) != 0)
        return false;
    if (::pipe(out) != 0) {
        ::close(in[0]), ::close(in[1]);
        return false;
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        child.pid = -1;
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    child.out = out[0];
    return true;
}

class JxLineEditX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::startXvfb())
            GTEST_SKIP() << "Xvfb is not available";
        Child probe;
        if (!spawn(probe, {"xdotool", "version"}) || !spinUntilExited(probe) || probe.status != 0)
            GTEST_SKIP() << "xdotool is not available";
        setenv("DISPLAY", test::xvfbDisplay().c_str(), 1);
        setenv("JX_PLATFORM", "x11", 1);
        app_ = std::make_unique<JxGuiApplication>();
        x11_ = static_cast<JxX11PlatformIntegration*>(app_->platformIntegration());
        peer_ = XOpenDisplay(test::xvfbDisplay().c_str());
        ASSERT_NE(peer_, nullptr);
    }
    void TearDown() override
    {
        restoreKeys_();
        app_.reset();
        if (peer_ != nullptr)
            XCloseDisplay(peer_);
        unsetenv("JX_PLATFORM");
    }

    // Runs the pump and the posted work until pred holds; false after 20 s (scaled).
    template <class Pred>
    bool spinUntil(Pred pred)
    {
        const std::int64_t deadline =
            os::LoopWait::now() + static_cast<std::int64_t>(test::scaledMs(20000)) * 1'000'000;
        for (;;) {
            if (x11_ != nullptr) {
                x11_->processEvents();
                while (app_->processNextEvent(false) == 0) {
                }
                detail::flushPendingRepaints(false);
                x11_->processEvents();
            }
            if (pred())
                return true;
            if (os::LoopWait::now() >= deadline)
                return false;
            if (app_ != nullptr)
                app_->waitForEvents_(20);
            else
                ::usleep(1000);
        }
    }
    bool spinUntilExited(Child& child)
    {
        return spinUntil([&] { return child.exited(); });
    }
    // One xdotool run, the loop serving the window meanwhile; true when it ended well.
    bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        Child child;
        return spawn(child, args) && spinUntilExited(child) && WIFEXITED(child.status) &&
               WEXITSTATUS(child.status) == 0;
    }
    // Gives keysyms the layout lacks a key of their own, so that xdotool does not remap a
    // key per character (a remapped key is read with whatever map holds when the press is
    // decoded).
    void mapKeys_(const std::vector<KeySym>& syms)
    {
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(peer_, &low, &high);
        KeySym* map = XGetKeyboardMapping(peer_, static_cast<KeyCode>(low), high - low + 1, &per);
        std::size_t next = 0;
        for (int code = high; code >= low && next < syms.size(); --code) {
            bool empty = true;
            for (int k = 0; k < per; ++k)
                empty = empty && map[(code - low) * per + k] == NoSymbol;
            if (!empty)
                continue;
            KeySym row[2] = {syms[next], syms[next]};
            XChangeKeyboardMapping(peer_, code, 2, row, 1);
            mapped_.push_back(code);
            ++next;
        }
        XFree(map);
        XSync(peer_, False);
    }
    void restoreKeys_()
    {
        for (int code : mapped_) {
            KeySym row[1] = {NoSymbol};
            XChangeKeyboardMapping(peer_, code, 1, row, 1);
        }
        if (!mapped_.empty())
            XSync(peer_, False);
        mapped_.clear();
    }

    std::unique_ptr<JxGuiApplication> app_;
    JxX11PlatformIntegration* x11_ = nullptr;
    Display* peer_ = nullptr;
    std::vector<int> mapped_;
};

TEST_F(JxLineEditX11Test, TypesCopiesAndKeepsThePasswordOffTheClipboard)
{
    mapKeys_({XK_eacute, 0x0101F600});
    JxWidget root;
    root.resize(340, 60);
    auto* edit = new JxLineEdit(&root);
    edit->move(10, 10);
    test::TestWindow window(&root);
    window.show();
    auto* xw = static_cast<JxX11PlatformWindow*>(window.platformWindow());
    ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window.paints() > 0; }));
    XSetInputFocus(peer_, reinterpret_cast<Window>(window.handle()), RevertToParent, CurrentTime);
    XSync(peer_, False);
    edit->setFocus(true);

    // One character per run, each seen in the edit before the next is typed.
    const std::vector<std::string> characters{"h", "\xC3\xA9", "l", "l", "o", "\xF0\x9F\x98\x80"};
    std::string expected;
    for (const std::string& c : characters) {
        expected += c;
        ASSERT_TRUE(xdotool({"type", "--delay", "0", c})) << c;
        ASSERT_TRUE(spinUntil([&] { return edit->text() == JxString(expected); }))
            << "have \"" << edit->text() << "\", want \"" << expected << "\"";
    }

    // Ctrl+A, Ctrl+C: xclip reads the text from us.
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "ctrl+c"}));
    ASSERT_TRUE(spinUntil([&] { return edit->selectionEnd() == expected.size() && edit->selectionAnchor() == 0; }));
    {
        Child reader;
        ASSERT_TRUE(spawn(reader, {"xclip", "-selection", "clipboard", "-o"}));
        ASSERT_TRUE(spinUntilExited(reader));
        EXPECT_EQ(reader.output(), expected);
    }

    // Another program owns the clipboard; a copy in PasswordEcho leaves it there.
    edit->setEchoMode(EchoModeEnum::PasswordEcho);
    Child owner;
    ASSERT_TRUE(spawn(owner, {"xclip", "-selection", "clipboard", "-i", "-quiet"}, "old"));
    ASSERT_TRUE(spinUntil([&] { return x11_->clipboardText() == JxString("old"); }));
    // End comes after the copy: once it collapsed the selection, the copy was handled.
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "ctrl+c", "End"}));
    ASSERT_TRUE(spinUntil([&] { return !edit->hasSelection() && edit->cursorPosition() == expected.size(); }));
    {
        Child reader;
        ASSERT_TRUE(spawn(reader, {"xclip", "-selection", "clipboard", "-o"}));
        ASSERT_TRUE(spinUntilExited(reader));
        EXPECT_EQ(reader.output(), "old");
    }
    EXPECT_EQ(edit->displayText(), JxString(std::string(expected.size(), '*')));
}

} // namespace
} // namespace jx
