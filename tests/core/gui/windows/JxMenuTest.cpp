// Menus off-screen: the list's size and place, keys, picks, presses on the overlay, the
// close timer of a menu opened from a bar (run on the loop, waited for, never slept),
// submenus, and actions that die under the menu (the ASan build checks).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/windows/JxMenu.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiThreadTest.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenuTestAccess.h"
#include "core/os/LoopWait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;
constexpr JxMouseButton kLeft = JxMouseButton::Left;
constexpr int kReturn = 13, kEscape = 27, kUp = 38, kDown = 40;

// Takes presses, so a press passed on by the overlay can be seen.
class Target : public JxWidget {
public:
    Target(JxWidget* parent, Log* log) : JxWidget(parent), log_(log) {}
    void mousePressEvent(MouseEvent* e) override
    {
        log_->push_back("target press " + std::to_string(e->x()) + "," + std::to_string(e->y()));
        e->accept();
    }

private:
    Log* log_;
};

struct MenuFixture : test::GuiThreadTest {
    JxWidget root;
    JxMenu* menu = nullptr;
    Log log;

    void SetUp() override
    {
        root.resize(800, 600);
        menu = new JxMenu(&root);
        JxObject::connect(menu, &JxMenu::aboutToShow, [this] { log.push_back("aboutToShow"); });
        JxObject::connect(menu, &JxMenu::aboutToHide, [this] { log.push_back("aboutToHide"); });
    }
    JxMenu::PopupList* list() const { return menu->list(); }
    void press(int x, int y)
    {
        JxWidgetTestAccess::onNativeMousePress(root, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root, x, y, kLeft, false, false, false);
    }
    bool key(int code)
    {
        KeyEvent e(code, false, false, false, 0, true, Event::KeyPress);
        list()->event(&e);
        return e.isAccepted();
    }
    // The centre of row r of the open list, in host coordinates.
    JxPoint rowCentre(int r) const
    {
        const JxRect g = list()->geometry();
        return {g.x + 40, g.y + 4 + r * 28 + 14};
    }
    Log take() { return std::exchange(log, {}); }
};

TEST_F(MenuFixture, SizeFromRowsAndWidestText)
{
    menu->addAction("Open");
    menu->addAction("Close");
    menu->popup(100, 100);
    EXPECT_EQ(list()->sizeHint(), (JxSize{220, 64}));
    EXPECT_EQ(list()->geometry(), (JxRect{100, 100, 220, 64}));
    // Without a window each text counts 7 pixels a byte (never 5,000 pixels).
    JxAction* wide = menu->addAction(JxString(40, 'w'));
    EXPECT_EQ(list()->sizeHint(), (JxSize{40 * 7 + 72, 92})) << "re-measured on append";
    wide->setSeparator(true);
    EXPECT_EQ(list()->sizeHint(), (JxSize{220, 92})) << "a separator's text does not count";
    wide->setText(JxString("\xff\xfe\x00 any bytes", 14));
    EXPECT_EQ(list()->className(), "JxMenu::PopupList");
    EXPECT_EQ(menu->overlay()->className(), "JxMenu::PopupOverlay");
    EXPECT_EQ(menu->host(), &root);
}

TEST_F(MenuFixture, PlacedInsideTheHost)
{
    menu->addAction("Open");
    menu->addAction("Close");
    struct Row {
        JxPoint at;
        JxPoint list;
    };
    const Row rows[] = {
        {{1, 1}, {2, 2}},
        {{0, 300}, {2, 300}},
        {{790, 590}, {800 - 220 - 2, 600 - 64 - 2}}, // pulled in near the corner
        {{300, 200}, {300, 200}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.at.x) + "," + std::to_string(r.at.y));
        menu->popup(r.at.x, r.at.y);
        EXPECT_EQ(list()->pos(), r.list);
        EXPECT_EQ(menu->overlay()->geometry(), (JxRect{0, 0, 800, 600}));
        EXPECT_TRUE(list()->isEffectivelyVisible());
        EXPECT_TRUE(menu->isVisible());
    }
    EXPECT_EQ(take(), (Log{"aboutToShow", "aboutToShow", "aboutToShow", "aboutToShow"}));
    menu->hide();
    menu->hide();
    EXPECT_EQ(take(), Log{"aboutToHide"}) << "a second hide changes nothing";
    EXPECT_FALSE(menu->overlay()->visible());
    root.resize(1000, 700);
    EXPECT_EQ(menu->overlay()->geometry(), (JxRect{0, 0, 1000, 700})) << "the overlay follows the host";
}

TEST_F(MenuFixture, HighlightSkipsSeparatorsAndWraps)
{
    menu->addAction("A");
    menu->addAction("")->setSeparator(true);
    menu->addAction("B")->setEnabled(false);
    menu->addAction("C");
    menu->popup(10, 10);
    struct Step {
        int key;
        int hover;
    };
    const Step steps[] = {{kDown, 0}, {kDown, 2}, {kDown, 3}, {kDown, 0}, {kUp, 3}, {kUp, 2}, {kUp, 0}, {kUp, 3}};
    for (const Step& s : steps) {
        EXPECT_TRUE(key(s.key));
        EXPECT_EQ(list()->hoverIndex(), s.hover);
    }
    JxMenuTestAccess::setHoverIndex(list(), 2);
    EXPECT_TRUE(key(kReturn)) << "accepted on a disabled row";
    EXPECT_TRUE(menu->isVisible()) << "but nothing picked";
    KeyEvent other('x', false, false, false, 0, true, Event::KeyPress);
    list()->event(&other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_TRUE(key(kEscape));
    EXPECT_FALSE(menu->isVisible());

    JxMenu empty(&root);
    empty.popup(5, 5);
    EXPECT_EQ(empty.list()->sizeHint(), (JxSize{220, 8}));
    JxMenuTestAccess::moveHighlight(empty.list(), 1);
    EXPECT_EQ(empty.list()->hoverIndex(), -1);
}

TEST_F(MenuFixture, PicksTriggerTheActionThenTheMenu)
{
    JxAction* wrap = menu->addAction("Word wrap");
    wrap->setCheckable(true);
    JxAction* off = menu->addAction("Disabled");
    off->setEnabled(false);
    int called = 0;
    menu->addAction("Reload", [&called] { ++called; });
    JxObject::connect(wrap, &JxAction::triggered, [this](bool on) { log.push_back(on ? "wrap on" : "wrap off"); });
    menu->connect("triggered", [this](JxAction* a) { log.push_back("by name " + std::string(a->text())); });
    JxObject::connect(menu, &JxMenu::triggered, [this](JxAction* a) { log.push_back("by key " + std::string(a->text())); });
    menu->popup(100, 100);
    take();

    press(rowCentre(1).x, rowCentre(1).y);
    EXPECT_TRUE(menu->isVisible()) << "a disabled row keeps the menu open";
    EXPECT_EQ(take(), Log{});

    press(rowCentre(0).x, rowCentre(0).y);
    EXPECT_TRUE(wrap->isChecked());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(take(), (Log{"aboutToHide", "wrap on", "by name Word wrap", "by key Word wrap"}));

    menu->popup(100, 100);
    press(rowCentre(2).x, rowCentre(2).y);
    EXPECT_EQ(called, 1);
}

TEST_F(MenuFixture, OutsideClickClosesAndReachesTheWidgetBelow)
{
    auto* target = new Target(&root, &log);
    target->setGeometry(500, 400, 100, 100);
    menu->addAction("Open");
    menu->popup(100, 100);
    // The list came after the target: it lies over it.
    take();
    press(510, 420);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(menu->overlay()->isEffectivelyVisible());
    EXPECT_EQ(take(), (Log{"aboutToHide", "target press 10,20"}));
}

TEST_F(MenuFixture, ActionsDeletedElsewhereAreSkipped)
{
    JxObject owner;
    auto* kept = new JxAction("Kept", &owner);
    auto* gone = new JxAction("Gone", &owner);
    JxMenuTestAccess::appendAction(menu, kept);
    JxMenuTestAccess::appendAction(menu, gone);
    JxMenuTestAccess::appendAction(menu, nullptr);
    menu->addAction("Own");
    EXPECT_EQ(kept->parent(), &owner) << "an action with a parent keeps it";
    menu->popup(10, 10);
    EXPECT_EQ(list()->sizeHint().height, 3 * 28 + 8);
    delete gone;
    EXPECT_EQ(menu->actions().size(), 2u);
    EXPECT_EQ(list()->sizeHint().height, 2 * 28 + 8) << "re-measured when one dies";
    press(rowCentre(1).x, rowCentre(1).y); // "Own", now row 1
    EXPECT_FALSE(menu->isVisible());
    delete kept;
    menu->popup(10, 10);
    EXPECT_EQ(menu->actions().size(), 1u);
}

// Escape typed into the window closes an open menu wherever the focus is, a focused line
// edit (which accepts every key) included; the focus stays, other keys reach it as before.
TEST_F(MenuFixture, EscapeClosesTheMenuWhereverTheFocusIs)
{
    auto* edit = new JxLineEdit(&root);
    edit->setGeometry(10, 500, 200, 30);
    menu->addAction("Open");
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "a focused line edit" : "no focus");
        edit->setFocus(focused);
        menu->popup(100, 100);
        ASSERT_TRUE(menu->isVisible());
        (void)take();
        (void)JxWidgetTestAccess::onNativeKeyPress(root, 'A', false, true, false, 'A', true);
        EXPECT_TRUE(menu->isVisible()) << "a letter is not the menu's";
        EXPECT_EQ(edit->text(), focused ? JxString("A") : JxString());
        EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(root, kEscape, false, false, false, 0, true));
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(take(), (Log{"aboutToHide"}));
        EXPECT_EQ(root.focusWidget() == edit, focused);
        edit->setText(JxString());
    }
}

TEST_F(MenuFixture, SubmenuOpensBesideItsRowAndClosesWithTheChain)
{
    menu->addAction("Top");
    JxAction* more = menu->addAction("More");
    auto* sub = new JxMenu(menu);
    sub->addAction("Inner");
    more->setMenu(sub);
    menu->popup(100, 100);
    const JxPoint on = rowCentre(1);
    JxWidgetTestAccess::onNativeMouseMove(root, on.x, on.y, false, false, false);
    EXPECT_EQ(list()->hoverIndex(), 1);
    ASSERT_EQ(menu->openSubmenu(), sub);
    ASSERT_NE(sub->list(), nullptr);
    EXPECT_EQ(sub->overlay(), menu->overlay()) << "shared with the root";
    // Beside the list, its top at the row's top in host coordinates.
    EXPECT_EQ(sub->list()->pos(), (JxPoint{100 + 220 + 4, 100 + 4 + 28}));
    EXPECT_TRUE(sub->isVisible());

    const JxPoint top = rowCentre(0);
    JxWidgetTestAccess::onNativeMouseMove(root, top.x, top.y, false, false, false);
    EXPECT_EQ(menu->openSubmenu(), nullptr);
    EXPECT_FALSE(sub->isVisible());

    JxWidgetTestAccess::onNativeMouseMove(root, on.x, on.y, false, false, false);
    ASSERT_TRUE(sub->isVisible());
    KeyEvent escape(kEscape, false, false, false, 0, true, Event::KeyPress);
    sub->list()->event(&escape);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_FALSE(menu->isVisible());

    // Near the right edge it opens on the left.
    menu->popup(560, 100);
    JxWidgetTestAccess::onNativeMouseMove(root, rowCentre(0).x, rowCentre(0).y, false, false, false);
    JxWidgetTestAccess::onNativeMouseMove(root, rowCentre(1).x, rowCentre(1).y, false, false, false);
    EXPECT_EQ(sub->list()->pos().x, 560 - 220 - 4);
}

class JxMenuAlone : public test::GuiThreadTest {};

TEST_F(JxMenuAlone, PopupWithoutAHostDoesNothing)
{
    JxMenu menu;
    menu.addAction("Alone");
    menu.popup(10, 10);
    EXPECT_EQ(menu.host(), nullptr);
    EXPECT_FALSE(menu.isVisible());
    menu.hide();
    menu.hide();
}

TEST_F(JxMenuAlone, MenuDiesBeforeItsHost)
{
    JxWidget root;
    root.resize(400, 300);
    auto* menu = new JxMenu(&root);
    menu->addAction("One");
    menu->popup(10, 10);
    const JxPointer<JxWidget> overlay(menu->overlay());
    delete menu;
    EXPECT_TRUE(overlay.isNull()) << "its overlay goes with it";
    JxWidgetTestAccess::onNativeMouseMove(root, 20, 20, false, false, false);
    JxWidgetTestAccess::onNativeMousePress(root, 20, 20, kLeft, false, false, false);
}

TEST_F(JxMenuAlone, HostDiesWithTheMenuOpen)
{
    auto root = std::make_unique<JxWidget>();
    root->resize(400, 300);
    auto* menu = new JxMenu(root.get());
    JxMenu* sub = new JxMenu(menu);
    menu->addAction("More")->setMenu(sub);
    menu->popup(10, 10);
    JxMenuTestAccess::openSubmenuAt(menu, 0, menu->list()->rowRect(0));
    ASSERT_TRUE(sub->isVisible());
    root.reset(); // menu, overlay and lists go in one pass
}

// --- Auto-close of a menu opened from a bar ---------------------------------------------------

class MenuAutoCloseTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        root_ = std::make_unique<JxWidget>();
        root_->resize(800, 600);
        menu_ = new JxMenu(root_.get());
        menu_->addAction("About...");
        menu_->addAction("Quit");
    }
    void TearDown() override
    {
        root_.reset();
        OffscreenAppTest::TearDown();
    }
    // Opens under a 46 x 28 bar item at (500, 0).
    void open()
    {
        JxMenuTestAccess::setOpenFromBar(menu_, kAnchor);
        menu_->popup(500, 28);
        ASSERT_TRUE(menu_->isVisible());
    }
    void move(int x, int y) { JxWidgetTestAccess::onNativeMouseMove(*root_, x, y, false, false, false); }
    // Waits for the close; returns the time it took in ms.
    std::int64_t closedAfter(std::int64_t since)
    {
        EXPECT_TRUE(spinUntil([&] { return !menu_->isVisible(); }));
        return (os::LoopWait::now() - since) / 1'000'000;
    }

    static constexpr JxRect kAnchor{500, 0, 46, 28};
    std::unique_ptr<JxWidget> root_;
    JxMenu* menu_ = nullptr;
};

TEST_F(MenuAutoCloseTest, OffBothClosesAfter180Ms)
{
    open();
    move(520, 40); // on the list
    EXPECT_FALSE(JxMenuTestAccess::isCloseTimerActive(menu_));
    const std::int64_t off = os::LoopWait::now();
    move(100, 300);
    EXPECT_TRUE(JxMenuTestAccess::isCloseTimerActive(menu_));
    EXPECT_EQ(JxMenuTestAccess::lastPointerPosition(menu_), (JxPoint{100, 300}));
    EXPECT_GE(closedAfter(off), 178);
    EXPECT_FALSE(JxMenuTestAccess::isOpenFromBar(menu_));
    EXPECT_FALSE(menu_->overlay()->visible());
}

TEST_F(MenuAutoCloseTest, BackOntoTheTitleOrTheListStopsTheTimer)
{
    struct Row {
        const char* name;
        JxPoint back;
    };
    const Row rows[] = {{"the title", {510, 10}}, {"the list", {520, 60}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        open();
        move(100, 300);
        ASSERT_TRUE(JxMenuTestAccess::isCloseTimerActive(menu_));
        move(r.back.x, r.back.y);
        EXPECT_FALSE(JxMenuTestAccess::isCloseTimerActive(menu_)) << "no check is pending: the menu stays open";
        EXPECT_EQ(JxMenuTestAccess::lastPointerPosition(menu_), r.back);
        drain();
        EXPECT_TRUE(menu_->isVisible());
        // Off again: a new countdown closes it.
        const std::int64_t off = os::LoopWait::now();
        move(100, 300);
        EXPECT_TRUE(JxMenuTestAccess::isCloseTimerActive(menu_));
        EXPECT_GE(closedAfter(off), 178);
    }
}

TEST_F(MenuAutoCloseTest, AKeptCheckLetsTheNextMoveScheduleAgain)
{
    open();
    JxMenuTestAccess::trackHostMouse(menu_, 100, 300);
    ASSERT_TRUE(JxMenuTestAccess::isCloseTimerActive(menu_));
    JxMenuTestAccess::trackHostMouse(menu_, 510, 10);
    JxMenuTestAccess::scheduleAutoClose(menu_); // the check runs with the pointer on the title
    ASSERT_TRUE(spinUntil([&] { return !JxMenuTestAccess::isCloseTimerActive(menu_); }));
    EXPECT_TRUE(menu_->isVisible()) << "kept open";
    move(100, 300);
    EXPECT_TRUE(JxMenuTestAccess::isCloseTimerActive(menu_)) << "the fired single shot is inactive: a new check";
    closedAfter(os::LoopWait::now());
}

TEST_F(MenuAutoCloseTest, APopupMenuNotFromABarStaysOpen)
{
    menu_->popup(100, 100);
    move(600, 500);
    EXPECT_FALSE(JxMenuTestAccess::isCloseTimerActive(menu_));
    EXPECT_EQ(JxMenuTestAccess::lastPointerPosition(menu_), (JxPoint{600, 500}));
    EXPECT_TRUE(menu_->isVisible());
}

} // namespace
} // namespace jx
