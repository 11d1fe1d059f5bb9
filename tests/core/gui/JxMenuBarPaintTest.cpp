// The frame's bars painted on image surfaces, against reviewed PNGs (tests/core/gui/
// reference/) within 2 per channel, with the colours that matter read off the pixels: the
// menu bar's background, bottom line, open and hovered titles, the style's text colour;
// the status bar's top line and the style's background.
#include "core/gui/JxCairoPainter.h"
#include "core/gui/JxMenu.h"
#include "core/gui/JxMenuBar.h"
#include "core/gui/JxStatusBar.h"

#include "JxGuiOffscreenApp.h"
#include "JxReferenceImage.h"
#include "JxWidgetShot.h"
#include "JxTestWindow.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace jx {
namespace {

using test::WidgetShot;

class JxMenuBarPaintTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        root = std::make_unique<JxWidget>();
        root->resize(560, 300);
        window = std::make_unique<test::TestWindow>(root.get());
        bar = new JxMenuBar(root.get());
    }
    void TearDown() override
    {
        window.reset();
        root.reset();
        OffscreenAppTest::TearDown();
    }

    std::unique_ptr<JxWidget> root;
    std::unique_ptr<test::TestWindow> window;
    JxMenuBar* bar = nullptr;
};

TEST_F(JxMenuBarPaintTest, EmptyBarIsBackgroundAndBottomLine)
{
    const WidgetShot shot(*bar, 0.0);
    EXPECT_EQ(shot.at(280, 0), 0xFFFFFFu) << "the sheet's background";
    EXPECT_EQ(shot.at(280, 26), 0xFFFFFFu);
    EXPECT_EQ(shot.at(280, 27), 0xDADADAu) << "a bottom line only";
    EXPECT_EQ(shot.at(0, 13), 0xFFFFFFu) << "no side line";
    // Without a sheet: the built-in colours.
    bar->setStyleSheet(JxString(""));
    const WidgetShot plain(*bar, 0.0);
    EXPECT_EQ(plain.at(280, 10), 0xF8FAFCu);
    EXPECT_EQ(plain.at(280, 27), 0xE2E8F0u);
}

TEST_F(JxMenuBarPaintTest, OpenAndHoveredTitles)
{
    bar->addMenu("?")->addAction("About...");
    bar->addMenu("Session")->addAction("Reconnect");
    bar->addMenu("View");
    bar->openMenu_(0);
    bar->setHoverIndex(1);
    const JxRect open = bar->itemRects()[0], hovered = bar->itemRects()[1], plain = bar->itemRects()[2];
    const WidgetShot shot(*bar, 0.0);
    EXPECT_EQ(shot.at(open.x + 4, 4), 0xC6DEFCu) << "the open title";
    EXPECT_EQ(shot.at(hovered.x + 4, 4), 0xE0EEFFu) << "the hovered title";
    EXPECT_EQ(shot.at(plain.x + 4, 4), 0xFFFFFFu);
    EXPECT_EQ(shot.at(open.x + 1, 4), 0xFFFFFFu) << "inset by 2";
    EXPECT_TRUE(test::matchesReference(shot.surface(), "menu_bar"));

    // A disabled bar highlights nothing.
    bar->setHoverIndex(0);
    bar->setEnable(false);
    const WidgetShot disabled(*bar, 0.0);
    EXPECT_EQ(disabled.at(open.x + 4, 4), 0xFFFFFFu);
    EXPECT_EQ(disabled.at(hovered.x + 4, 4), 0xFFFFFFu);
}

// On a dark bar whose style names a light text colour, the plain titles take it; the
// hovered one keeps its dark text on the light highlight.
TEST_F(JxMenuBarPaintTest, PlainTitlesTakeTheStylesTextColour)
{
    bar->setStyleSheet("JxMenuBar { background-color: rgb(12, 24, 31); border-width: 0px;"
                       " color: rgb(221, 229, 231); font-size: 12px; }");
    bar->addMenu("?");
    bar->addMenu("Session");
    bar->setHoverIndex(0);
    const WidgetShot shot(*bar, 0.0);
    // The brightest and the darkest pixel of a title's rectangle.
    auto extremes = [&](const JxRect& r) {
        int brightest = 0, darkest = 255;
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x + 4; x < r.x + r.width - 4; ++x) {
                const std::uint32_t p = shot.at(x, y);
                const int level = std::min({int(p >> 16), int((p >> 8) & 0xFF), int(p & 0xFF)});
                brightest = std::max(brightest, level);
                darkest = std::min(darkest, level);
            }
        }
        return std::pair{brightest, darkest};
    };
    const JxRect hovered = bar->itemRects()[0], plain = bar->itemRects()[1];
    EXPECT_EQ(shot.at(plain.x + 1, 2), 0x0C181Fu) << "the style's background";
    EXPECT_GE(extremes(plain).first, 200) << "\"Session\" in the light text colour";
    EXPECT_LE(extremes(hovered).second, 60) << "\"?\" dark on its highlight";
}

// The default sheet's background is transparent: the status bar fills nothing, only its
// top line and its message's label over the black surface beneath.
TEST_F(JxMenuBarPaintTest, StatusBarPaintsItsTopLineAndMessage)
{
    auto* status = new JxStatusBar(root.get());
    status->resize(520, 26);
    status->showMessage("Ready");
    const WidgetShot shot(*status, 0.0);
    EXPECT_EQ(shot.at(260, 0), 0xDADADAu) << "the top line";
    EXPECT_EQ(shot.at(260, 1), 0x000000u) << "nothing below it";
    EXPECT_EQ(shot.at(260, 25), 0x000000u);
    EXPECT_TRUE(test::matchesReference(shot.surface(), "status_bar"));
}

// A background the style names fills the bar under its top line and its children.
TEST_F(JxMenuBarPaintTest, StatusBarPaintsTheStylesBackground)
{
    auto* status = new JxStatusBar(root.get());
    status->resize(520, 26);
    status->setStyleSheet("JxStatusBar { background-color: rgb(243, 246, 247); border-color: rgb(214, 221, 224);"
                          " border-width: 0px; border-radius: 0px; }");
    status->showMessage("Native console ready");
    const WidgetShot shot(*status, 0.0);
    EXPECT_EQ(shot.at(260, 0), 0xDADADAu) << "the top line over it";
    EXPECT_EQ(shot.at(260, 13), 0xF3F6F7u) << "right of the message";
    EXPECT_EQ(shot.at(2, 25), 0xF3F6F7u) << "outside the label";
    EXPECT_EQ(shot.at(518, 12), 0xF3F6F7u);
    // A transparent or hidden background fills nothing.
    status->setStyleSheet("JxStatusBar { background-color: rgba(243, 246, 247, 0); }");
    const WidgetShot clear(*status, 0.0);
    EXPECT_EQ(clear.at(260, 13), 0x000000u);
}

} // namespace
} // namespace jx
