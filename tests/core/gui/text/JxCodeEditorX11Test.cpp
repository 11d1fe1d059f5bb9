// A code editor in a real window on the private Xvfb: an xdotool drag below the text area
// scrolls until the button is released, Ctrl+V pastes what xclip owns, the window's back
// buffer shows the gutter, the current line and a highlighted run, and a fold marker under
// the pointer shows its tooltip.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxToolTipPopup.h"
#include "core/runtime/JxTimer.h"
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <cairo.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// These tests drive a code editor through the X server instead of calling its event handlers. The
// fixture shows the editor in a window and gives it the input focus, and each test then starts
// short-lived helper programs that move the pointer, press keys or own the clipboard. A helper's
// exit says nothing about whether the editor has handled its events, so tests spin on the editor's
// own state before they assert.
extern char** environ;

namespace jx::test {
namespace {

// A program of the test's; killed and reaped when the test gives up on it.
struct Child {
    // Above 0 only while a child is still to be reaped. Both a failed start and a finished reap
    // leave -1, so the destructor can't signal a pid the system has since reused.
    pid_t pid = -1;
    int status = 0;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            (void)::waitpid(pid, &status, 0);
        }
    }
    // Polls without blocking: waitpid gives 0 while the child runs. `status` means something only
    // once this has returned true for a child that did start.
    bool exited()
    {
        if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }
};

// True means the program started, not that it succeeded. `args` is taken by value because argv
// needs writable char pointers, which stay valid for as long as the strings do.
bool spawn(Child& child, std::vector<std::string> args, const std::string& input = {})
{
    int in[2];
    if (::pipe(in) != 0)
        return false;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Without this the child would hold a write end of its own stdin and never read end-of-file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (rc != 0) {
        // A failed posix_spawnp leaves the pid unspecified, and the destructor would act on any
        // positive value.
        child.pid = -1;
        ::close(in[1]);
        return false;
    }
    // The `!` uses the result, which quiets the unused-result warning where a cast to void alone
    // may not. Closing the write end afterwards is what ends the child's input.
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    return true;
}

class CodeEditorX11 : public X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be checked for here.
        if (IsSkipped() || HasFatalFailure())
            return;
        Child probe;
        // The order matters: `status` is read only after the child was reaped. Zero means a normal
        // exit with code 0.
        if (!spawn(probe, {"xdotool", "version"}) || !spinUntil([&] { return probe.exited(); }) || probe.status != 0)
            GTEST_SKIP() << "xdotool is not available";
        editor_ = new JxCodeEditor;
        editor_->resize(420, 260);
        window_ = std::make_unique<TestWindow>(editor_);
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_->platformWindow());
        // X refuses the input focus to a window that isn't viewable, so mapping has to come first.
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window_->paints() > 0; }));
        XSetInputFocus(peer_, reinterpret_cast<Window>(window_->handle()), RevertToParent, CurrentTime);
        XSync(peer_, False);
        editor_->setFocus(true);
    }
    void TearDown() override
    {
        // The window is built on the editor, so it goes first. After a skipped SetUp both pointers
        // are null and these lines do nothing.
        window_.reset();
        delete editor_;
        X11AppTest::TearDown();
    }
    bool run(std::vector<std::string> args, const std::string& input = {})
    {
        Child child;
        return spawn(child, std::move(args), input) && spinUntil([&] { return child.exited(); }) &&
               WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
    }
    // xdotool with window-relative coordinates.
    bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        return run(std::move(args));
    }
    // Only builds the arguments, so a caller can append more commands to the same xdotool run, as
    // the drag test does with its button press.
    std::vector<std::string> moveTo(int x, int y)
    {
        return {"mousemove", "--window", std::to_string(reinterpret_cast<Window>(window_->handle())),
                std::to_string(x), std::to_string(y)};
    }

    void setCursorAt(int position)
    {
        JxTextCursor c(editor_->document());
        c.setPosition(position);
        editor_->setTextCursor(c);
    }
    static std::uint32_t rgbOf(const JxColor& c)
    {
        return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
               static_cast<std::uint32_t>(c.b);
    }

    JxCodeEditor* editor_ = nullptr;
    std::unique_ptr<TestWindow> window_;
};

TEST_F(CodeEditorX11, ADragBelowTheTextScrollsUntilRelease)
{
    editor_->setPlainText(numberedLines(400));
    editor_->foldTimer()->stop();
    ASSERT_TRUE(spinUntil([&] { return window_->paints() > 1; }));
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    // Just inside the top left of the text, which puts the selection's anchor at offset 0.
    auto down = moveTo(l.x + 1, l.y + 5);
    down.push_back("mousedown");
    down.push_back("1");
    ASSERT_TRUE(xdotool(down));
    ASSERT_TRUE(xdotool(moveTo(l.x + 5, l.y + l.height + 4)));
    ASSERT_TRUE(spinUntil([&] { return editor_->firstVisibleLine() >= 5; }));
    EXPECT_TRUE(editor_->autoScrollTimer()->isActive());
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(spinUntil([&] { return !editor_->autoScrollTimer()->isActive(); }));
    const int stopped = editor_->firstVisibleLine();
    EXPECT_TRUE(editor_->hasSelection());
    EXPECT_EQ(editor_->selectionAnchor(), 0u);
    // Nothing scrolls once released, however long the loop runs.
    int turns = 0;
    // The condition counts its own evaluations and holds on the 21st.
    ASSERT_TRUE(spinUntil([&] { return ++turns > 20; }));
    EXPECT_EQ(editor_->firstVisibleLine(), stopped);
}

TEST_F(CodeEditorX11, CtrlVPastesFromAnotherProgram)
{
    editor_->setPlainText("[]");
    setCursorAt(1);
    Child owner;
    // An X selection is served by its owner on request, so xclip has to outlive the paste; -quiet
    // keeps it in the foreground, where `owner` can end it.
    ASSERT_TRUE(spawn(owner, {"xclip", "-selection", "clipboard", "-i", "-quiet"}, "a\r\nb"));
    // spawn returns before xclip has claimed the clipboard. The text still has its CR LF here; the
    // paste turns it into one line feed.
    ASSERT_TRUE(spinUntil([&] { return x11_->clipboardText() == JxString("a\r\nb"); }));
    ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
    ASSERT_TRUE(spinUntil([&] { return editor_->toPlainText() == JxString("[a\nb]"); }))
        << "have \"" << editor_->toPlainText() << "\"";
    EXPECT_EQ(editor_->document()->toPlainText(), JxString("[a\nb]"));
}

TEST_F(CodeEditorX11, TheBackBufferShowsGutterCurrentLineAndColours)
{
    editor_->setHighlighter(new RecordingCodeHighlighter);
    editor_->setPlainText("first\nan ERROR here\nlast");
    // "first\n" takes offsets 0 to 5, so 8 lies two characters into the second line and makes it
    // the current one.
    setCursorAt(8);
    const int before = window_->paints();
    editor_->update();
    ASSERT_TRUE(spinUntil([&] { return window_->paints() > before; }));
    const std::string path = ::testing::TempDir() + "codeeditor-x11.png";
    ASSERT_TRUE(writeWindowPng(window_->platformWindow(), path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // Reads a 32-bit pixel as 0xRRGGBB, the form rgbOf gives; the mask drops the top byte.
    auto pixel = [&](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
    };
    const JxCodeEditorTheme t;
    const JxRect bg = JxCodeEditorTestAccess::gutterBackgroundRect(*editor_);
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    const int cw = editor_->charWidth();
    EXPECT_EQ(pixel(bg.x + 2, bg.y + bg.height / 2), rgbOf(t.gutterBackgroundColor));
    // Sampled near the right edge, past the end of the text, so no glyph covers the background.
    EXPECT_EQ(pixel(l.x + l.width - 3, l.y + 20 + 1), rgbOf(t.currentLineColor));
    int red = 0;
    // "an " fills columns 0 to 2, so ERROR covers columns 3 to 7 of the second row.
    for (int x = l.x + 3 * cw; x < l.x + 8 * cw; ++x)
        for (int y = l.y + 20; y < l.y + 40; ++y) {
            const std::uint32_t p = pixel(x, y);
            // Thresholds rather than an exact colour, since smoothed glyph edges blend with the
            // background.
            red += ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
        }
    EXPECT_GT(red, 20);
    cairo_surface_destroy(png);
}

} // namespace
} // namespace jx::test

namespace jx::test {
namespace {

// The pointer resting on a fold marker shows the region's tooltip after the delay.
TEST_F(CodeEditorX11, HoveringAFoldMarkerShowsItsTooltip)
{
    editor_->setPlainText("zero\nif {\n  body\n}");
    // Finds the regions now, so the marker exists before the pointer gets there.
    editor_->refreshFoldRegions();
    ASSERT_TRUE(spinUntil([&] { return window_->paints() > 1; }));
    // The tooltip object is shared, so the test looks for a rise in the count, not a fixed value.
    const int before = JxToolTipTestAccess::shownCount(JxToolTip::instance());
    const JxRect m = JxCodeEditorTestAccess::foldMarkerRect(*editor_, 1);
    ASSERT_TRUE(xdotool(moveTo(m.x + m.width / 2 - 1, m.y + m.height / 2)));
    // One pixel further on, so the pointer really moves while already over the marker.
    ASSERT_TRUE(xdotool(moveTo(m.x + m.width / 2, m.y + m.height / 2)));
    const JxString tip("Click to collapse lines 2-4\n\nif {\n  body\n}");
    ASSERT_TRUE(spinUntil([&] { return editor_->hoveredFoldLine() == 1; }));
    EXPECT_EQ(editor_->toolTips(), tip);
    ASSERT_TRUE(spinUntil([&] { return JxToolTipTestAccess::shownCount(JxToolTip::instance()) > before; }));
    EXPECT_EQ(JxToolTip::instance().text(), tip);
    EXPECT_EQ(JxToolTip::instance().widget(), editor_);
    JxToolTip::Popup* popup = JxToolTip::instance().popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->visible());
    EXPECT_EQ(popup->text(), tip);
}

} // namespace
} // namespace jx::test
