// A line edit in a real window on the private Xvfb: xdotool types into it one character
// at a time (each awaited), Ctrl+A and Ctrl+C reach xclip, and in PasswordEcho the
// clipboard keeps what another program put there.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"
#include "core/gui/common/JxSpareKeys.h" // Xlib: after the framework's headers

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace jx {
namespace {

class JxLineEditX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::startXvfb())
            GTEST_SKIP() << "Xvfb is not available";
        test::XProgram probe;
        if (!probe.start({"xdotool", "version"}) || !spinUntilExited(probe) || !probe.succeeded())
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
                test::waitForGuiEvents(*app_, 20);
            else
                ::usleep(1000);
        }
    }
    bool spinUntilExited(test::XProgram& child)
    {
        return spinUntil([&] { return child.exited(); });
    }
    // One xdotool run, the loop serving the window meanwhile; true when it ended well.
    bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        test::XProgram child;
        return child.start(args) && spinUntilExited(child) && child.succeeded();
    }
    std::unique_ptr<JxGuiApplication> app_;
    JxX11PlatformIntegration* x11_ = nullptr;
    Display* peer_ = nullptr;
};

TEST_F(JxLineEditX11Test, TypesCopiesAndKeepsThePasswordOffTheClipboard)
{
    // Keys of their own for what the layout lacks: xdotool then remaps no key per character.
    test::SpareKeys keys(peer_, {XK_eacute, 0x0101F600});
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
        test::XProgram reader;
        ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-o"}));
        ASSERT_TRUE(spinUntilExited(reader));
        EXPECT_EQ(reader.output(), expected);
    }

    // Another program owns the clipboard; a copy in PasswordEcho leaves it there.
    edit->setEchoMode(EchoModeEnum::PasswordEcho);
    test::XProgram owner;
    ASSERT_TRUE(owner.start({"xclip", "-selection", "clipboard", "-i", "-quiet"}, "old"));
    ASSERT_TRUE(spinUntil([&] { return x11_->clipboardText() == JxString("old"); }));
    // End comes after the copy: once it collapsed the selection, the copy was handled.
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "ctrl+c", "End"}));
    ASSERT_TRUE(spinUntil([&] { return !edit->hasSelection() && edit->cursorPosition() == expected.size(); }));
    {
        test::XProgram reader;
        ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-o"}));
        ASSERT_TRUE(spinUntilExited(reader));
        EXPECT_EQ(reader.output(), "old");
    }
    EXPECT_EQ(edit->displayText(), JxString(std::string(characters.size(), '*')));
}

} // namespace
} // namespace jx
