// A plain text edit in a real window on the private Xvfb, driven by xdotool and xclip:
// typed characters (two- and three-byte ones, one typed with AltGr held) and Tab, a
// Shift+click that extends the selection, Ctrl+C read by xclip, an xclip paste of CR LF
// and CR lines, the caret's blink in the running loop, and the back buffer's pixels
// saved as a PNG. Every wait is for the event itself, under the fixture's deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/paint/JxBackBufferCache.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/common/JxX11AppTest.h"
// Xlib after the framework headers.
#include "core/gui/common/JxSpareKeys.h"

#include <X11/keysym.h>
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace jx {
namespace {

constexpr int kEditX = 10;
constexpr int kEditY = 10;

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A PNG read back, for its pixels.
class Png {
public:
    explicit Png(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(surface_); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    Rgb at(int x, int y) const
    {
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }

private:
    cairo_surface_t* surface_;
};

// Keeps the modifiers the AltGr character arrived with.
class KeyRecordingEdit : public JxPlainTextEdit {
public:
    using JxPlainTextEdit::JxPlainTextEdit;
    void keyPressEvent(KeyEvent* event) override
    {
        if (event->character() == u'\u0142')
            altGrCtrlAlt = event->ctrl() && event->alt();
        JxPlainTextEdit::keyPressEvent(event);
    }
    bool altGrCtrlAlt = false;
};

class PlainTextEditX11 : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* tool : {"xdotool", "xclip"}) {
            test::XProgram probe;
            if (!probe.start({tool, tool == std::string("xclip") ? "-version" : "version"}) ||
                !spinUntil([&] { return probe.exited(); }) || !probe.succeeded())
                GTEST_SKIP() << tool << " is not available";
        }
        root_ = std::make_unique<JxWidget>();
        root_->resize(460, 200);
        edit_ = new KeyRecordingEdit(root_.get());
        edit_->setGeometry(kEditX, kEditY, 440, 180);
        window_ = std::make_unique<test::TestWindow>(root_.get());
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_->platformWindow());
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped() && window_->paints() > 0; }));
        XSetInputFocus(peer_, reinterpret_cast<Window>(window_->handle()), RevertToParent, CurrentTime);
        XSync(peer_, False);
        edit_->setFocus(true);
        char folder[] = "/tmp/jx-plainedit-x11-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override
    {
        // A key a failed step left down would reach the next test.
        if (levelThreeDown_)
            (void)xdotool({"keyup", "ISO_Level3_Shift"});
        window_.reset();
        root_.reset();
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
        X11AppTest::TearDown();
    }

    // One xdotool run, the loop serving the window meanwhile; true when it ended well.
    bool xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        test::XProgram program;
        return program.start(args) && spinUntil([&] { return program.exited(); }) && program.succeeded();
    }
    std::string windowId() const { return std::to_string(reinterpret_cast<std::uintptr_t>(window_->handle())); }
    // Window x of the boundary before byte p of the edit's first row, one pixel right of it.
    int xOf(std::uint64_t p) const
    {
        const JxString row = edit_->text(0, edit_->toPlainText().find('\n'));
        return kEditX + 13 + detail::measureTextWidth(edit_->nativeWindow().window, row, edit_->font(),
                                                      static_cast<int>(p), 1) + 1;
    }
    static constexpr int kFirstRowY = kEditY + 11 + 10;

    std::unique_ptr<JxWidget> root_;
    KeyRecordingEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
    std::string folder_;
    bool levelThreeDown_ = false;
};

TEST_F(PlainTextEditX11, TypesSelectsCopiesPastesAndBlinks)
{
    test::SpareKeys keys(peer_, {XK_eacute, XK_EuroSign, XK_lstroke});

    // One character per run, each seen in the edit before the next is typed.
    std::string expected;
    for (const std::string c : {"a", "\xC3\xA9", "\xE2\x82\xAC"}) {
        expected += c;
        ASSERT_TRUE(xdotool({"type", "--delay", "0", c})) << c;
        ASSERT_TRUE(spinUntil([&] { return edit_->toPlainText() == JxString(expected); }))
            << "have \"" << edit_->toPlainText() << "\", want \"" << expected << "\"";
    }
    // With AltGr held the press reports Ctrl and Alt beside the character, and it types.
    ASSERT_TRUE(xdotool({"keydown", "ISO_Level3_Shift"}));
    levelThreeDown_ = true;
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "\xC5\x82"}));
    ASSERT_TRUE(xdotool({"keyup", "ISO_Level3_Shift"}));
    levelThreeDown_ = false;
    expected += "\xC5\x82";
    ASSERT_TRUE(spinUntil([&] { return edit_->toPlainText() == JxString(expected); }))
        << "have \"" << edit_->toPlainText() << "\"";
    EXPECT_TRUE(edit_->altGrCtrlAlt);
    // Tab brings no character: nothing is inserted and the edit keeps the focus.
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "0", " one two three"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "second"}));
    expected += " one two three\nsecond";
    ASSERT_TRUE(spinUntil([&] { return edit_->toPlainText() == JxString(expected); }))
        << "have \"" << edit_->toPlainText() << "\"";
    EXPECT_TRUE(edit_->focus());

    // A click before "one", then Shift+click after "two".
    const std::uint64_t from = expected.find("one");
    const std::uint64_t to = expected.find(" three");
    ASSERT_TRUE(xdotool({"mousemove", "--window", windowId(), std::to_string(xOf(from)), std::to_string(kFirstRowY),
                         "click", "1"}));
    ASSERT_TRUE(spinUntil([&] { return edit_->cursorPosition() == from && !edit_->hasSelection(); }))
        << "cursor at " << edit_->cursorPosition();
    ASSERT_TRUE(xdotool({"keydown", "shift", "mousemove", "--window", windowId(), std::to_string(xOf(to)),
                         std::to_string(kFirstRowY), "click", "1", "keyup", "shift"}));
    ASSERT_TRUE(spinUntil([&] { return edit_->selectionAnchor() == from && edit_->selectionEnd() == to; }))
        << "selection " << edit_->selectionAnchor() << " to " << edit_->selectionEnd();

    // The back buffer once it shows the band, saved as a PNG and read back.
    const int bandLeft = xOf(from) - 1;
    const int bandRight = xOf(to) - 1;
    const int bandY = kEditY + 11 + 1;
    const std::string png = folder_ + "/edit.png";
    auto saved = [&] {
        cairo_surface_t* buffer = detail::acquireBackBuffer(window_->handle(), root_->width(), root_->height());
        if (buffer == nullptr)
            return false;
        cairo_surface_flush(buffer);
        const bool written = cairo_surface_write_to_png(buffer, png.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(buffer);
        if (!written)
            return false;
        Png image(png);
        return image.ok() && image.at((bandLeft + bandRight) / 2, bandY) == Rgb{219, 234, 254};
    };
    ASSERT_TRUE(spinUntil(saved));
    {
        Png image(png);
        ASSERT_TRUE(image.ok());
        ASSERT_EQ(image.width(), root_->width());
        const Rgb band{219, 234, 254};
        EXPECT_EQ(image.at(bandLeft + 1, bandY), band);
        EXPECT_EQ(image.at(bandRight - 2, bandY), band);
        EXPECT_EQ(image.at(bandRight + 3, bandY), (Rgb{255, 255, 255}));
        EXPECT_EQ(image.at(bandLeft - 3, bandY), (Rgb{255, 255, 255}));
        // Ink of the typed row before the band; none on the rows below the text.
        auto inkIn = [&](int x0, int x1, int y0, int y1) {
            int dark = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const Rgb p = image.at(x, y);
                    dark += p.r < 120 && p.g < 120 && p.b < 120;
                }
            return dark;
        };
        const int rowTop = kEditY + 11;
        EXPECT_GT(inkIn(kEditX + 13, bandLeft - 4, rowTop, rowTop + 21), 15);
        EXPECT_GT(inkIn(bandLeft, bandRight, rowTop, rowTop + 21), 10);
        EXPECT_EQ(inkIn(kEditX + 13, kEditX + 400, rowTop + 3 * 21, rowTop + 5 * 21), 0);
    }

    // Ctrl+C: xclip reads the selection from us.
    ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
    {
        test::XProgram reader;
        ASSERT_TRUE(reader.start({"xclip", "-selection", "clipboard", "-o"}));
        ASSERT_TRUE(spinUntil([&] { return reader.exited(); }));
        EXPECT_EQ(reader.output(), "one two");
    }

    // Another program's CR LF and CR lines, pasted after the selection as line feeds.
    test::XProgram owner;
    ASSERT_TRUE(owner.start({"xclip", "-selection", "clipboard", "-i", "-quiet"}, "x\r\ny\rz"));
    ASSERT_TRUE(spinUntil([&] { return x11_->clipboardText() == JxString("x\r\ny\rz"); }));
    ASSERT_TRUE(xdotool({"key", "Right", "ctrl+v"}));
    expected.insert(to, "x\ny\nz");
    ASSERT_TRUE(spinUntil([&] { return edit_->toPlainText() == JxString(expected); }))
        << "have \"" << edit_->toPlainText() << "\"";

    // The running loop blinks the caret: it goes off, then on again.
    const bool shown = edit_->isCursorVisible();
    ASSERT_TRUE(spinUntil([&] { return edit_->isCursorVisible() != shown; }));
    ASSERT_TRUE(spinUntil([&] { return edit_->isCursorVisible() == shown; }));
}

} // namespace
} // namespace jx
