// The menu bar off-screen: titles laid out from the right with Pango widths (the tests'
// fixed font on an off-screen window), presses and moves routed through the root as a
// window delivers them, the open index following its menus, a disabled bar, and menus
// deleted under the bar (the ASan build checks).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/windows/JxMenuBar.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBarTestAccess.h"
#include "core/gui/windows/JxMenuTestAccess.h"
#include "core/types/JxAny.h"
#include "core/types/JxWidgetEnums.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

constexpr JxMouseButton kLeft = JxMouseButton::Left;

// Takes presses, so a press the bar passes on can be seen.
class Root : public JxWidget {
public:
    void mousePressEvent(MouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
    int presses = 0;
};

class JxMenuBarTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        root = std::make_unique<Root>();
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
    // "?" first (rightmost), then "Session", each with one entry.
    void addHelpAndSession()
    {
        help = bar->addMenu("?");
        help->addAction("About...");
        session = bar->addMenu("Session");
        session->addAction("Reconnect");
    }
    int measured(const char* text) const
    {
        const JxString s(text);
        return detail::measureTextWidth(bar->nativeWindow().window, s, bar->font(), static_cast<int>(s.size()), -1);
    }
    JxPoint centre(int index) const
    {
        const JxRect r = bar->itemRects()[static_cast<std::size_t>(index)];
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    bool press(JxPoint p)
    {
        const bool accepted = JxWidgetTestAccess::onNativeMousePress(*root, p.x, p.y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(*root, p.x, p.y, kLeft, false, false, false);
        return accepted;
    }
    void move(JxPoint p) { JxWidgetTestAccess::onNativeMouseMove(*root, p.x, p.y, false, false, false); }
    void moveOnBar(JxPoint p)
    {
        MouseEvent e(Event::MouseMove, p.x, p.y, JxMouseButton::None, false, false, false);
        bar->event(&e);
    }

    std::unique_ptr<Root> root;
    std::unique_ptr<test::TestWindow> window;
    JxMenuBar* bar = nullptr;
    JxMenu* help = nullptr;
    JxMenu* session = nullptr;
};

TEST_F(JxMenuBarTest, DefaultsAndTitlesFromTheRight)
{
    EXPECT_EQ(bar->size(), (JxSize{560, 28}));
    EXPECT_EQ(bar->className(), JxString("JxMenuBar"));
    EXPECT_EQ(bar->cursor(), CursorType::Hand);
    EXPECT_EQ(bar->focusPolicy(), FocusPolicyEnum::Strong);
    EXPECT_EQ(bar->frameShape(), JxFrame::kNoFrame);
    EXPECT_EQ(bar->hoverIndex(), -1);
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_TRUE(bar->itemRects().empty());

    addHelpAndSession();
    ASSERT_LT(measured("?"), 24);
    const int sessionWidth = std::max(46, measured("Session") + 22);
    ASSERT_EQ(bar->itemRects().size(), 2u);
    EXPECT_EQ(bar->itemRects()[0], (JxRect{506, 0, 46, 28})) << "\"?\" ends at 552";
    EXPECT_EQ(bar->itemRects()[1], (JxRect{500 - sessionWidth, 0, sessionWidth, 28})) << "6 to its left";
    EXPECT_EQ(bar->menuAt(0), help);
    EXPECT_EQ(bar->itemAt(1)->title, JxString("Session"));
    EXPECT_EQ(bar->itemAt(2), nullptr);
    EXPECT_EQ(bar->itemAt(-1), nullptr);
    EXPECT_EQ(bar->menuAt(2), nullptr);
    EXPECT_EQ(help->parent(), bar);

    // Edges count on all four sides; between two titles is nothing.
    EXPECT_EQ(JxMenuBarTestAccess::hitTest(bar, 506, 0), 0);
    EXPECT_EQ(JxMenuBarTestAccess::hitTest(bar, 552, 28), 0);
    EXPECT_EQ(JxMenuBarTestAccess::hitTest(bar, 503, 10), -1);
    EXPECT_EQ(JxMenuBarTestAccess::hitTest(bar, 553, 10), -1);
    EXPECT_EQ(JxMenuBarTestAccess::hitTest(bar, 520, 29), -1);
}

TEST_F(JxMenuBarTest, WidthsClampAndNarrowBarsPushTitlesLeft)
{
    const std::string wide(60, 'W');
    ASSERT_GT(measured(wide.c_str()), 300);
    struct Row {
        const char* what;
        int barWidth;
        std::vector<std::string> titles;
        std::vector<JxRect> rects;
    };
    const Row rows[] = {
        {"a wide title is 220", 560, {wide}, {{332, 0, 220, 28}}},
        {"squeezed against the padding", 100, {"?", wide}, {{46, 0, 46, 28}, {8, 0, 32, 28}}},
        {"no room at all", 10, {"?", "?"}, {{8, 0, 0, 28}, {8, 0, 0, 28}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        delete bar;
        bar = new JxMenuBar(root.get());
        bar->resize(row.barWidth, 28);
        for (const std::string& t : row.titles) {
            bar->addMenu(JxString(t));
        }
        EXPECT_EQ(bar->itemRects(), row.rects);
    }
    // A resize lays the titles out again.
    bar->resize(560, 30);
    EXPECT_EQ(bar->itemRects()[0], (JxRect{506, 0, 46, 30}));
}

TEST_F(JxMenuBarTest, WithoutAWindowTitlesTakeTheWidest)
{
    JxMenuBar loose;
    loose.addMenu("?");
    EXPECT_EQ(loose.itemRects(), (std::vector<JxRect>{{332, 0, 220, 28}}));
    // Bad input changes nothing.
    JxMenuBarTestAccess::openMenu(&loose, 5);
    JxMenuBarTestAccess::openMenu(&loose, -1);
    EXPECT_EQ(loose.openIndex(), -1);
    EXPECT_FALSE(loose.menuAt(0)->isVisible());
    JxMenuBarTestAccess::closeOpenMenu(&loose);
    EXPECT_EQ(loose.openIndex(), -1);
}

TEST_F(JxMenuBarTest, PressOpensBelowTheTitleAndAgainCloses)
{
    addHelpAndSession();
    const JxRect r = bar->itemRects()[1];
    EXPECT_TRUE(press(centre(1)));
    EXPECT_EQ(bar->openIndex(), 1);
    ASSERT_TRUE(session->isVisible());
    EXPECT_TRUE(JxMenuTestAccess::isOpenFromBar(session));
    EXPECT_EQ(JxMenuTestAccess::anchorRect(session), r);
    EXPECT_EQ(session->list()->geometry().x, std::min(r.x, 560 - 220 - 2)) << "pulled inside the host";
    EXPECT_EQ(session->list()->geometry().y, 28);
    EXPECT_EQ(root->presses, 0);

    // The overlay passes the press on its title to the bar, which closes its menu.
    EXPECT_TRUE(press(centre(1)));
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_FALSE(session->isVisible());
    EXPECT_FALSE(session->overlay()->isEffectivelyVisible());
    EXPECT_TRUE(press(centre(1)));
    EXPECT_EQ(bar->openIndex(), 1) << "the next press opens it again";

    // A press delivered to the bar itself on the open title closes it as well.
    MouseEvent e(Event::MouseButtonPress, centre(1).x, centre(1).y, kLeft, false, false, false);
    bar->event(&e);
    EXPECT_TRUE(e.isAccepted());
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_FALSE(session->isVisible());
}

TEST_F(JxMenuBarTest, OneClickSwitchesMenusAndClicksOffTitlesBubble)
{
    addHelpAndSession();
    press(centre(1));
    ASSERT_TRUE(session->isVisible());
    press(centre(0));
    EXPECT_FALSE(session->isVisible());
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(bar->openIndex(), 0);

    // Off the titles: the open menu closes, the press reaches the root unaccepted by the bar.
    press({100, 10});
    EXPECT_FALSE(help->isVisible());
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_EQ(root->presses, 1);
    press({100, 10});
    EXPECT_EQ(root->presses, 2);
}

TEST_F(JxMenuBarTest, EmptyBarTakesNoPress)
{
    MouseEvent e(Event::MouseButtonPress, 100, 10, kLeft, false, false, false);
    bar->event(&e);
    EXPECT_FALSE(e.isAccepted());
    EXPECT_EQ(bar->openIndex(), -1);
}

TEST_F(JxMenuBarTest, MovesHighlightAndSwitchAnOpenMenu)
{
    addHelpAndSession();
    std::vector<int> changes;
    JxObject::connect(bar, &JxMenuBar::HoverIndexChanged, [&](const int& i) { changes.push_back(i); });
    move(centre(0));
    move(centre(0));
    move(centre(1));
    EXPECT_EQ(changes, (std::vector<int>{0, 1})) << "a change only";
    EXPECT_EQ(bar->openIndex(), -1) << "no menu open: a move only highlights";

    // The pointer leaves the bar: the highlight stays.
    move({100, 200});
    JxWidgetTestAccess::onNativeMouseLeave(*root);
    EXPECT_EQ(bar->hoverIndex(), 1);

    // While a menu is open the overlay takes the moves: HoverIndex keeps its value.
    press(centre(0));
    ASSERT_TRUE(help->isVisible());
    EXPECT_EQ(bar->hoverIndex(), 1);
    move(centre(1));
    EXPECT_EQ(bar->hoverIndex(), 1);

    // A move the bar itself receives over another title switches.
    moveOnBar(centre(1));
    EXPECT_EQ(bar->openIndex(), 1);
    EXPECT_TRUE(session->isVisible());
    EXPECT_FALSE(help->isVisible());
    moveOnBar({100, 10});
    EXPECT_EQ(bar->openIndex(), 1) << "off the titles nothing switches";
    EXPECT_EQ(bar->hoverIndex(), -1);
}

TEST_F(JxMenuBarTest, AnyHidingClearsTheOpenIndex)
{
    addHelpAndSession();
    std::vector<std::string> log;
    JxObject::connect(help, &JxMenu::aboutToHide, [&] { log.push_back("hide"); });
    press(centre(0));
    help->hide();
    EXPECT_EQ(bar->openIndex(), -1) << "hidden by the program";
    EXPECT_EQ(log.size(), 1u);

    // A pick closes the menu and the open title.
    bool picked = false;
    JxObject::connect(session->actions()[0], &JxAction::triggered, [&](bool) { picked = true; });
    press(centre(1));
    const JxRect list = session->list()->geometry();
    press({list.x + 40, list.y + 4 + 14});
    EXPECT_TRUE(picked);
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_FALSE(session->isVisible());

    // The title hovered before the menu opened is not left lit once it closes.
    move(centre(1));
    ASSERT_EQ(bar->hoverIndex(), 1);
    press(centre(1));
    press({list.x + 40, list.y + 4 + 14});
    EXPECT_EQ(bar->hoverIndex(), -1);

    // The hiding of another bar menu leaves the open one alone.
    press(centre(1));
    help->hide();
    EXPECT_EQ(bar->openIndex(), 1);
}

TEST_F(JxMenuBarTest, DisabledBarOpensClosesAndHighlightsNothing)
{
    addHelpAndSession();
    bar->setEnable(false);
    move(centre(1));
    EXPECT_EQ(bar->hoverIndex(), -1);
    press(centre(1));
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_FALSE(session->isVisible());

    // Disabling closes an open menu; a press on a title then opens nothing.
    bar->setEnable(true);
    press(centre(1));
    ASSERT_TRUE(session->isVisible());
    bar->setEnable(false);
    EXPECT_FALSE(session->isVisible());
    EXPECT_EQ(bar->openIndex(), -1);
    press(centre(0));
    EXPECT_FALSE(help->isVisible());
    EXPECT_EQ(bar->openIndex(), -1);
    // Handlers called directly see the rule too.
    MouseEvent e(Event::MouseButtonPress, centre(0).x, centre(0).y, kLeft, false, false, false);
    bar->event(&e);
    moveOnBar(centre(0));
    EXPECT_EQ(bar->openIndex(), -1);
    EXPECT_EQ(bar->hoverIndex(), -1);

    // So does a disabled ancestor.
    bar->setEnable(true);
    root->setEnable(false);
    press(centre(0));
    move(centre(0));
    EXPECT_FALSE(help->isVisible());
    EXPECT_EQ(bar->hoverIndex(), -1);
}

TEST_F(JxMenuBarTest, MenusDeletedElsewhereAreSkipped)
{
    addHelpAndSession();
    press(centre(1));
    ASSERT_TRUE(session->isVisible());
    delete session;
    EXPECT_EQ(bar->openIndex(), -1) << "the dead open menu is closed";
    EXPECT_EQ(bar->menuAt(1), nullptr);
    EXPECT_EQ(bar->itemAt(1)->title, JxString("Session")) << "the title stays";
    press(centre(1));
    EXPECT_EQ(bar->openIndex(), -1) << "nothing to open";
    moveOnBar(centre(1));
    JxMenuBarTestAccess::closeOpenMenu(bar);
    bar->resize(400, 28);
    ASSERT_EQ(bar->itemRects().size(), 2u);
    press(centre(0));
    EXPECT_TRUE(help->isVisible());
    moveOnBar(centre(1));
    EXPECT_EQ(bar->openIndex(), 0) << "a dead title does not take over";
    EXPECT_TRUE(help->isVisible());
}

TEST_F(JxMenuBarTest, HoverIndexByName)
{
    EXPECT_TRUE(bar->setProperty("HoverIndex", JxAny(2)));
    EXPECT_EQ(bar->hoverIndex(), 2);
}

} // namespace
} // namespace jx
