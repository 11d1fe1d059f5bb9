// The item-views demo as a program on the private Xvfb: xdotool types "al" into its line
// edit, the completer's popup shows over the scrolled list (checked on a screenshot of
// the screen), and a double click on a popup row writes that row into the edit. Every
// wait is for what it needs, under a deadline; the demo is killed when the test ends.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/common/JxXvfb.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <X11/Xlib.h>
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <vector>

namespace jx {
namespace {

// The screen reading is for the demo, which a build without the demos does not have.
#ifdef JX_ITEM_VIEWS_DEMO
struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One screenshot of the whole screen, its pixels read at window coordinates.
class Screen {
public:
    Screen(Display* display, const std::string& path, int originX, int originY)
        : originX_(originX), originY_(originY)
    {
        if (test::writeRootPng(display, path))
            surface_ = cairo_image_surface_create_from_png(path.c_str());
    }
    ~Screen()
    {
        if (surface_ != nullptr)
            cairo_surface_destroy(surface_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    bool ok() const { return surface_ != nullptr && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    Rgb at(int x, int y) const
    {
        x += originX_, y += originY_;
        if (!ok() || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface_) ||
            y >= cairo_image_surface_get_height(surface_))
            return {-1, -1, -1};
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }
    // Dark pixels in [x0, x1) x [y0, y1): the ink of text.
    int ink(int x0, int x1, int y0, int y1) const
    {
        int dark = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb p = at(x, y);
                dark += p.r >= 0 && p.r < 120 && p.g < 120 && p.b < 120;
            }
        return dark;
    }

private:
    cairo_surface_t* surface_ = nullptr;
    int originX_;
    int originY_;
};

constexpr Rgb kPopupBorder{0xD2, 0xD6, 0xE0};
constexpr Rgb kCurrentRow{0xDB, 0xEA, 0xFE};
constexpr Rgb kScrollThumb{0xC8, 0xC8, 0xC8};
#endif

class ItemViewsDemoX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef JX_ITEM_VIEWS_DEMO
        GTEST_SKIP() << "the demos are not built";
#else
        if (!test::startXvfb())
            GTEST_SKIP() << "Xvfb is not available";
        setenv("DISPLAY", test::xvfbDisplay().c_str(), 1);
        test::XProgram probe;
        if (!probe.start({"xdotool", "version"}) || !waitFor([&] { return probe.exited(); }) || !probe.succeeded())
            GTEST_SKIP() << "xdotool is not available";
        peer_ = XOpenDisplay(test::xvfbDisplay().c_str());
        ASSERT_NE(peer_, nullptr);
        char folder[] = "/tmp/jx-item-views-x11-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
#endif
    }
    void TearDown() override
    {
        if (peer_ != nullptr)
            XCloseDisplay(peer_);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    // Checks pred until it holds, waking when a watched program writes or every 10 ms;
    // false after 20 s (scaled).
    template <class Pred>
    bool waitFor(Pred pred)
    {
        const std::int64_t deadline =
            os::LoopWait::now() + static_cast<std::int64_t>(test::scaledMs(20000)) * 1'000'000;
        for (;;) {
            if (pred())
                return true;
            if (os::LoopWait::now() >= deadline)
                return false;
            (void)::poll(nullptr, 0, 10);
        }
    }
    // One xdotool run; its output when it ended well.
    bool xdotool(std::vector<std::string> args, std::string* output = nullptr)
    {
        args.insert(args.begin(), "xdotool");
        test::XProgram program;
        if (!program.start(args) || !waitFor([&] { return program.exited(); }) || !program.succeeded())
            return false;
        if (output != nullptr)
            *output = program.output();
        return true;
    }

    Display* peer_ = nullptr;
    std::string folder_;
};

TEST_F(ItemViewsDemoX11, TypingOpensThePopupAndADoubleClickPicksARow)
{
#ifdef JX_ITEM_VIEWS_DEMO
    test::XProgram demo;
    ASSERT_TRUE(demo.start({JX_ITEM_VIEWS_DEMO, "--window"}));
    ASSERT_TRUE(waitFor([&] { return demo.output().find("completer:") != std::string::npos || demo.exited(); }));
    ASSERT_FALSE(demo.exited()) << demo.output();

    std::string found;
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "^Item views$"}, &found));
    const std::string id = found.substr(0, found.find('\n'));
    ASSERT_FALSE(id.empty());
    int originX = 0, originY = 0;
    Window child = 0;
    XTranslateCoordinates(peer_, static_cast<Window>(std::stoul(id)), DefaultRootWindow(peer_), 0, 0, &originX,
                          &originY, &child);

    ASSERT_TRUE(xdotool({"windowfocus", "--sync", id}));
    ASSERT_TRUE(xdotool({"type", "--delay", "0", "al"}));
    const std::string shot = folder_ + "/screen.png";
    // The popup under the edit, its first row current, over the list's selection.
    ASSERT_TRUE(waitFor([&] {
        Screen screen(peer_, shot, originX, originY);
        return screen.at(170, 52) == kPopupBorder && screen.at(250, 75) == kCurrentRow;
    }));
    {
        Screen screen(peer_, shot, originX, originY);
        EXPECT_EQ(screen.at(250, 125), (Rgb{255, 255, 255})) << "popup fill";
        EXPECT_EQ(screen.at(400, 282), kCurrentRow) << "selected list row";
        EXPECT_EQ(screen.at(446, 285), kScrollThumb) << "list scroll thumb";
        EXPECT_GT(screen.ink(30, 60, 26, 46), 10) << "the typed text";
        EXPECT_EQ(screen.ink(90, 300, 26, 46), 0) << "nothing past it";
    }

    // A double click on the second row: "alan@example.org" goes into the edit.
    ASSERT_TRUE(xdotool({"mousemove", "--window", id, "250", "109", "click", "--repeat", "2", "--delay", "60", "1"}));
    ASSERT_TRUE(waitFor([&] { return demo.output().find("picked ") != std::string::npos || demo.exited(); }));
    EXPECT_NE(demo.output().find("picked alan@example.org\n"), std::string::npos) << demo.output();
    ASSERT_TRUE(waitFor([&] {
        Screen screen(peer_, shot, originX, originY);
        return screen.ok() && screen.at(170, 52) != kPopupBorder && screen.ink(90, 300, 26, 46) > 10;
    })) << "the popup stays open, or the edit does not show the picked text";
    EXPECT_FALSE(demo.exited()) << demo.output();
#endif
}

} // namespace
} // namespace jx
