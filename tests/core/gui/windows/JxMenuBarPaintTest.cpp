// The frame's bars painted on image surfaces, against reviewed PNGs (tests/core/gui/
// reference/) within 2 per channel, with the colours that matter read off the pixels: the
// menu bar's background, bottom line, open and hovered titles; the status bar's top line.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxReferenceImage.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetShot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>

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

// The status bar fills nothing: its top line and its message's label over the black
// surface beneath.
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

} // namespace
} // namespace jx
