// The frame's bars painted on image surfaces, against reviewed PNGs (tests/core/gui/
// reference/) within 2 per channel, with the colours that matter read off the pixels: the
// menu bar's background, bottom line, open and hovered titles; the status bar's top line.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxMenuBarTestAccess.h"
#include "core/gui/windows/JxStatusBar.h"

#include "core/gui/common/JxContrast.h"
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
    JxMenuBarTestAccess::openMenu(bar, 0);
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

// A program's sheet that names a text colour and fills holds for the titles and the
// status bar; the highlights keep their own dark text. Contrast is read off the pixels.
TEST_F(JxMenuBarPaintTest, ProgramSheetsColoursHold)
{
    bar->setStyleSheet(JxString("JxMenuBar { background-color: rgb(12, 24, 31); border-width: 0px;"
                                " color: rgb(221, 229, 231); font-size: 12px; }"));
    bar->addMenu("?");
    bar->addMenu("Session");
    bar->addMenu("View");
    bar->setHoverIndex(1);
    JxMenuBarTestAccess::openMenu(bar, 2);
    const WidgetShot shot(*bar, 0.0);
    const auto pixel = [&](int x, int y) { return shot.at(x, y); };
    const char* names[] = {"plain", "hovered", "open"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const JxRect r = bar->itemRects()[static_cast<std::size_t>(i)];
        const test::TextContrast c = test::measureTextContrast(pixel, {r.x + 3, r.y + 3, r.width - 6, r.height - 6});
        EXPECT_GE(c.ratio, 4.5) << std::hex << c.background << " " << c.ink << " " << r.x << "," << r.width;
        if (i == 0) {
            EXPECT_EQ(c.background, 0x0C181Fu);
            EXPECT_LT(test::contrastRatio(c.ink, 0xDDE5E7u), 1.5) << "the sheet's colour";
        }
    }

    auto* status = new JxStatusBar(root.get());
    status->resize(520, 26);
    status->setStyleSheet(JxString("JxStatusBar { background-color: rgb(243, 246, 247); border-width: 0px; }"));
    status->showMessage("Native console ready");
    const WidgetShot line(*status, 0.0);
    EXPECT_EQ(line.at(400, 12), 0xF3F6F7u) << "the sheet's fill";
    EXPECT_EQ(line.at(400, 0), 0xDADADAu) << "the top line over it";
    EXPECT_GE(test::textContrast([&](int x, int y) { return line.at(x, y); }, {4, 4, 300, 18}), 4.5);
}

} // namespace
} // namespace jx
