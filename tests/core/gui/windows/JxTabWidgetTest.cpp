// The tab widget's geometry (three styles, fill and measured widths, overflow with its
// scroll buttons, style lengths), its input through the widget routing (select on press,
// close buttons, drags, the wheel, the disabled rule) and its handling of bad input and
// of pages deleted elsewhere (the ASan build checks those).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/windows/JxTabWidget.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxAbstractLayout.h"
#include "core/gui/windows/JxTabWidgetTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;
constexpr JxMouseButton kLeft = JxMouseButton::Left;

// Paints into nothing: the style is read and the layout redone as for a real paint.
class NullPainter final : public JxPainter {
public:
    // Clipping and separate corner radii are not overridden, so those calls go to the base class's
    // own versions.
    void clear(const JxColor&) override {}
    void fillRect(const JxRect&, const JxColor&, const JxColor&, int) override {}
    void fillRoundedRect(const JxRect&, int, const JxColor&, const JxColor&, int) override {}
    void drawRect(const JxRect&, const JxColor&, int) override {}
    void drawLine(int, int, int, int, const JxColor&, int) override {}
    void drawText(const JxRect&, const JxString&, int, const JxColor&, const JxFont&) override {}
};

// Sends the event straight to the widget, so style and layout are up to date on return and no
// window is needed.
void paint(JxTabWidget& tabs)
{
    NullPainter painter;
    PaintEvent e(&painter, tabs.rect());
    tabs.event(&e);
}

// A root with the tab widget at (0, 0) and its signals in a log.
struct JxTabWidgetTest : ::testing::Test {
    JxWidget root;
    JxTabWidget* tabs = nullptr;
    // In the order of adding, which stays fixed when tabs move: after a drag pages[0] is still the
    // first page added, whatever its index now.
    std::vector<JxWidget*> pages;
    Log log;

    void SetUp() override
    {
        // Larger than the tab widget's default 560 x 360, so the whole widget lies inside the root
        // that the mouse events enter by.
        root.resize(600, 400);
        tabs = new JxTabWidget(&root);
        JxObject::connect(tabs, &JxTabWidget::currentChanged, [this](int i) { add("current", i); });
        JxObject::connect(tabs, &JxTabWidget::tabMoved, [this](int from, int to) {
            log.push_back("moved " + std::to_string(from) + "," + std::to_string(to));
        });
        JxObject::connect(tabs, &JxTabWidget::tabCloseRequested, [this](int i) { add("close", i); });
    }
    void add(const char* what, int value) { log.push_back(std::string(what) + " " + std::to_string(value)); }
    void addTabs(std::initializer_list<const char*> texts)
    {
        for (const char* t : texts) {
            pages.push_back(new JxWidget);
            tabs->addTab(pages.back(), JxString(t));
        }
        // Forgets what adding the tabs signalled, so a test's log starts with its own actions.
        log.clear();
    }
    // Replaces the whole sheet, then paints so that the new values reach the fields and the
    // layout. A field the new sheet does not mention keeps its earlier value.
    void restyle(const char* declarations)
    {
        tabs->setStyleSheet(JxString(std::string("JxTabWidget { ") + declarations + " }"));
        paint(*tabs);
    }
    // Enters at the root, so routing to the child is tested too. Root and tab widget coordinates
    // are the same because the widget stays at (0, 0).
    void press(int x, int y) { JxWidgetTestAccess::onNativeMousePress(root, x, y, kLeft, false, false, false); }
    void release(int x, int y) { JxWidgetTestAccess::onNativeMouseRelease(root, x, y, kLeft, false, false, false); }
    void move(int x, int y) { JxWidgetTestAccess::onNativeMouseMove(root, x, y, false, false, false); }
    void wheel(int x, int y, int delta) { JxWidgetTestAccess::onNativeWheel(root, x, y, delta, false, false, false); }
    // Five tabs of 100 in a strip of 200 with the full-bleed bar: scroll buttons of 25.
    void overflow()
    {
        // A border of 1 on both sides leaves 200. Five tabs need 500, so the buttons take 50 and
        // the tabs get a window of 150.
        tabs->resize(202, 200);
        addTabs({"a", "b", "c", "d", "e"});
        restyle("min-tab-width: 100px;");
    }
};

// --- Geometry ----------------------------------------------------------------------------------

TEST_F(JxTabWidgetTest, NewWidgetHasTheDefaults)
{
    EXPECT_EQ(tabs->size(), (JxSize{560, 360}));
    EXPECT_EQ(tabs->tabStyle(), JxTabWidget::kUnderline);
    EXPECT_TRUE(tabs->tabsFillSpace());
    EXPECT_TRUE(tabs->fullBleed());
    EXPECT_TRUE(tabs->usesScrollButtons());
    EXPECT_EQ(tabs->font(), JxFont(u"Segoe UI", 10, 500));
    EXPECT_EQ(tabs->currentIndex(), -1);
    EXPECT_EQ(tabs->currentWidget(), nullptr);
    // Looked up by class name, so a layout stretches the widget both ways without a policy being
    // set on it.
    const JxSizePolicyPair policy = JxAbstractLayout::defaultSizePolicyForClass(tabs->className());
    EXPECT_EQ(policy.horizontal, JxSizePolicy::Expanding);
    EXPECT_EQ(policy.vertical, JxSizePolicy::Expanding);

    addTabs({"One", "Two"});
    paint(*tabs);
    // The 560 x 360 widget less one pixel of border on each side gives a width of 558, which the
    // two tabs share as 279 each.
    EXPECT_EQ(JxTabWidgetTestAccess::tabBarRect(tabs), (JxRect{1, 1, 558, 25}));
    EXPECT_EQ(tabs->tabRect(0), (JxRect{1, 2, 279, 24})); // on the bar's bottom edge
    EXPECT_EQ(tabs->tabRect(1), (JxRect{280, 2, 279, 24}));
    // Starts where the bar ends, 1 + 25 = 26, and runs to the bottom border: 360 - 1 - 26 = 333.
    EXPECT_EQ(JxTabWidgetTestAccess::pageRect(tabs), (JxRect{1, 26, 558, 333}));
    EXPECT_EQ(pages[0]->geometry(), JxTabWidgetTestAccess::pageRect(tabs));
    EXPECT_TRUE(pages[0]->visible());
    EXPECT_FALSE(pages[1]->visible());
    EXPECT_EQ(pages[0]->parent(), tabs);
}

TEST_F(JxTabWidgetTest, FillSharesTheStripWithTheRemainderFirst)
{
    tabs->resize(303, 200); // strip 301
    addTabs({"a", "b", "c"});
    // 301 / 3 is 100 with 1 left over, and the leading tab takes that pixel. The widths then add
    // up to the strip exactly, with no gap at its end.
    EXPECT_EQ(tabs->tabRect(0), (JxRect{1, 2, 101, 24}));
    EXPECT_EQ(tabs->tabRect(1), (JxRect{102, 2, 100, 24}));
    EXPECT_EQ(tabs->tabRect(2), (JxRect{202, 2, 100, 24}));
    EXPECT_EQ(JxTabWidgetTestAccess::totalTabLength(tabs), 301);
    EXPECT_FALSE(tabs->overflowing());
}

TEST_F(JxTabWidgetTest, MeasuredTabsAreTextPlusPaddingAtLeastTheMinimum)
{
    // Without a window a character counts 8 pixels.
    tabs->setTabsFillSpace(false);
    // The empty text checks that a tab without a label still gets the minimum width.
    addTabs({"abc", "abcdefghij", ""});
    restyle("tab-spacing: 4px;");
    EXPECT_EQ(tabs->tabRect(0), (JxRect{1, 2, 68, 24})); // 24 + 2 x 12 is below 68
    // Ten characters give 80 + 24 = 104, above the minimum. The tab starts after the first one and
    // the spacing: 1 + 68 + 4 = 73.
    EXPECT_EQ(tabs->tabRect(1), (JxRect{73, 2, 104, 24}));
    EXPECT_EQ(tabs->tabRect(2), (JxRect{181, 2, 68, 24}));
    EXPECT_EQ(JxTabWidgetTestAccess::totalTabLength(tabs), 248); // to the last tab's right edge, no spacing after it
}

TEST_F(JxTabWidgetTest, OverflowAddsScrollButtonsAndARange)
{
    overflow();
    ASSERT_TRUE(tabs->overflowing());
    // The buttons are squares as high as the bar, one at each end, and the strip is what lies
    // between them.
    EXPECT_EQ(JxTabWidgetTestAccess::scrollButtonRect(tabs, 0), (JxRect{1, 1, 25, 25}));
    EXPECT_EQ(JxTabWidgetTestAccess::scrollButtonRect(tabs, 1), (JxRect{176, 1, 25, 25}));
    EXPECT_EQ(JxTabWidgetTestAccess::stripRect(tabs), (JxRect{26, 1, 150, 25}));
    // The tabs' 500 less the 150 that show.
    EXPECT_EQ(tabs->maxScrollOffset(), 350);
    // Half of the visible strip, so a click leaves part of what was on show still in view.
    EXPECT_EQ(JxTabWidgetTestAccess::scrollStep(tabs), 75);

    press(180, 10); // the second button
    release(180, 10);
    EXPECT_EQ(tabs->scrollOffset(), 75);
    // Tab rectangles include the scroll offset and may start left of the strip, so they can be
    // used for hit tests as they are.
    EXPECT_EQ(tabs->tabRect(0).x, 26 - 75);
    press(5, 10);
    release(5, 10);
    EXPECT_EQ(tabs->scrollOffset(), 0);

    // The last tab covers 400 to 500 of the tabs' length, so 500 - 150 = 350 is the smallest
    // offset that shows it whole.
    tabs->ensureTabVisible(4); // its right edge to the strip's end
    EXPECT_EQ(tabs->scrollOffset(), 350);
    EXPECT_EQ(tabs->tabRect(4).x + tabs->tabRect(4).width, 176);
    // Tab 1 now lies to the left of the view, so the strip scrolls back just far enough, to its
    // start at 100.
    tabs->ensureTabVisible(1); // its left edge to the strip's start
    EXPECT_EQ(tabs->scrollOffset(), 100);
    EXPECT_EQ(tabs->tabRect(1).x, 26);

    // Without the buttons the widget no longer counts as overflowing, and the offset must return
    // to 0 or the first tabs would stay out of reach.
    tabs->setUsesScrollButtons(false);
    EXPECT_FALSE(tabs->overflowing());
    EXPECT_EQ(tabs->scrollOffset(), 0);
}

TEST_F(JxTabWidgetTest, StyleLengthsAreClampedAndTheStyleKeyKeepsFillSpace)
{
    addTabs({"a"});
    // Too small a height is raised to the lower limit of 24, and the 999 below is cut to the upper
    // one of 160.
    restyle("tab-bar-height: 10px;");
    EXPECT_EQ(tabs->styleFields().tabBarHeight, 24);
    EXPECT_EQ(JxTabWidgetTestAccess::tabBarRect(tabs).height, 24);
    // The em length shows that units are converted before the value is stored: 1.5em gives 24, so
    // an em counts 16 pixels here.
    restyle("tab-bar-height: 999px; indicator-thickness: -4px; tab-item-height: 1.5em;");
    EXPECT_EQ(tabs->styleFields().tabBarHeight, 160);
    EXPECT_EQ(tabs->styleFields().indicatorThickness, 0);
    EXPECT_EQ(tabs->styleFields().tabItemHeight, 24);

    // The value is matched without regard to case, as the capital P shows.
    restyle("tab-style: Pills;");
    EXPECT_EQ(tabs->tabStyle(), JxTabWidget::kPills);
    EXPECT_TRUE(tabs->tabsFillSpace()); // only setTabStyle turns it off
    EXPECT_TRUE(tabs->fullBleed());

    // Unlike the style key, the setter also changes the layout flags: segmented turns the
    // full-bleed bar off, and pills turns off filling as well.
    tabs->setTabStyle(JxTabWidget::kSegmented);
    EXPECT_FALSE(tabs->fullBleed());
    tabs->setTabStyle(JxTabWidget::kPills);
    EXPECT_FALSE(tabs->tabsFillSpace());
    EXPECT_FALSE(tabs->fullBleed());
}

TEST_F(JxTabWidgetTest, NoTabsGiveNoRectanglesAndNoLength)
{
    // The strip is shared among the tabs: with none there is nothing to divide.
    tabs->resize(300, 200);
    paint(*tabs);
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_EQ(JxTabWidgetTestAccess::totalTabLength(tabs), 0);
    EXPECT_FALSE(tabs->overflowing());
    EXPECT_EQ(tabs->tabAt(10, 10), -1);
    // With no tab 0 the answer is an empty rectangle, and the press and wheel that follow must
    // cope with an empty list too.
    EXPECT_EQ(tabs->tabRect(0), JxRect{});
    press(10, 10);
    release(10, 10);
    wheel(10, 10, 120);
    EXPECT_TRUE(log.empty());
}

// --- Input --------------------------------------------------------------------------------------

// Three tabs of 186 (x 1, 187, 373), 24 high from y 2.
TEST_F(JxTabWidgetTest, PressSelectsBeforeTheRelease)
{
    addTabs({"a", "b", "c"});
    // Tab 1 covers x 187 to 372. The checks come before the release, so the press alone must have
    // changed the tab and swapped the pages.
    press(200, 14);
    EXPECT_EQ(log, (Log{"current 1"}));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->currentWidget(), pages[1]);
    EXPECT_FALSE(pages[0]->visible());
    EXPECT_TRUE(pages[1]->visible());
    // The page was hidden until now, so this shows that it has the page area's size by the time it
    // appears.
    EXPECT_EQ(pages[1]->geometry(), JxTabWidgetTestAccess::pageRect(tabs));
    release(200, 14);
    // Selecting the tab that is already current must not signal again, which the unchanged log at
    // the end confirms.
    press(200, 14); // the current tab again
    release(200, 14);
    press(300, 200); // below the bar: a page's area, nothing for the tabs
    release(300, 200);
    EXPECT_EQ(log, (Log{"current 1"}));
}

TEST_F(JxTabWidgetTest, CloseButtonRequestsOnAReleaseInsideOnly)
{
    addTabs({"a", "b", "c"});
    tabs->setTabsClosable(true);
    const JxRect close = JxTabWidgetTestAccess::closeButtonRect(tabs, 1);
    // The button ends 10 before the tab's right edge and is centred in its height: 2 + (24 - 12) /
    // 2 = 8.
    EXPECT_EQ(close, (JxRect{187 + 186 - 12 - 10, 8, 12, 12}));
    const int cx = close.x + 6, cy = close.y + 6;
    press(cx, cy);
    // Still over tab 1 but off its button, so the request is dropped. The second try moves two
    // pixels and stays inside, which counts.
    release(250, 14); // outside the button
    press(cx, cy);
    release(cx + 2, cy + 2);
    EXPECT_EQ(log, (Log{"close 1"}));
    // The presses landed on tab 1, yet it was not selected: the close button takes the press
    // before the tab does.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->count(), 3); // the application decides
}

// The pointer's travel from the press, and whether a tab move is expected from it.
struct DragCase {
    const char* name;
    int dx;
    int dy;
    bool moves;
};

class JxTabWidgetDragTest : public JxTabWidgetTest, public ::testing::WithParamInterface<DragCase> {};

// The distance is the sum of both directions, not the straight line: (3, 3) counts 6 and starts a
// drag although it is only about 4.2 pixels away, while (3, 2) counts 5 and does not.
TEST_P(JxTabWidgetDragTest, StartsPastFivePixels)
{
    addTabs({"a", "b", "c"});
    tabs->setMovable(true);
    // Tab 1 starts at 187, so even the smallest dx of 3 ends over it. The distance alone then
    // decides between the cases.
    const int x = 184, y = 10; // near tab 0's right edge
    press(x, y);
    move(x + GetParam().dx, y + GetParam().dy); // over tab 1
    release(x + GetParam().dx, y + GetParam().dy);
    // Tab 0 is already current, so the press adds nothing to the log and a short drag leaves it
    // empty.
    EXPECT_EQ(log, GetParam().moves ? Log{"moved 0,1"} : Log{});
}

INSTANTIATE_TEST_SUITE_P(Distances, JxTabWidgetDragTest,
                         ::testing::Values(DragCase{"FiveAcross", 5, 0, false}, DragCase{"SixAcross", 6, 0, true},
                                           DragCase{"FiveDiagonal", 3, 2, false},
                                           DragCase{"SixDiagonal", 3, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JxTabWidgetTest, DraggedTabMovesOneStepAtATimeWithTheCurrentPage)
{
    addTabs({"a", "b", "c"});
    tabs->setMovable(true);
    press(50, 14);
    // From here on the dragged tab is the one at index 1, so the next move has to report 1 to 2
    // and not 0 to 2.
    move(200, 14);
    EXPECT_EQ(log, (Log{"moved 0,1"}));
    // The current index follows the dragged page without a currentChanged, since the page on show
    // is still the same.
    EXPECT_EQ(tabs->currentIndex(), 1);
    move(400, 14);
    release(400, 14);
    EXPECT_EQ(log, (Log{"moved 0,1", "moved 1,2"}));
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_EQ(tabs->currentWidget(), pages[0]);
    EXPECT_EQ(tabs->tabText(2), "a");
    EXPECT_EQ(tabs->tabText(0), "b");

    tabs->setMovable(false); // not movable: a drag only hovers
    press(50, 14);
    move(400, 14);
    release(400, 14);
    // The last entry comes from the press: the tab at index 0 is now "b", which was not current.
    // The drag itself adds no move.
    EXPECT_EQ(log, (Log{"moved 0,1", "moved 1,2", "current 0"}));
}

// One move among three tabs, with the current index before it and the one expected after it.
struct MoveCase {
    int from;
    int to;
    int current; // before
    int after;
};

TEST_F(JxTabWidgetTest, MoveTabKeepsTheCurrentPage)
{
    // Covers the moved tab being current, the tabs between, and one outside the range. Moving 0 to
    // 2 with 1 current shifts that tab down to 0; moving 0 to 1 leaves index 2 alone.
    const MoveCase cases[] = {{0, 2, 0, 2}, {0, 2, 1, 0}, {0, 2, 2, 1}, {2, 0, 2, 0},
                              {2, 0, 0, 1}, {2, 0, 1, 2}, {0, 1, 2, 2}};
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " current " + std::to_string(c.current));
        JxTabWidget w;
        std::vector<JxWidget*> p;
        for (int i = 0; i < 3; ++i) {
            p.push_back(new JxWidget);
            w.addTab(p.back(), JxString(std::to_string(i)));
        }
        w.setCurrentIndex(c.current);
        w.moveTab(c.from, c.to);
        EXPECT_EQ(w.currentIndex(), c.after);
        // The page list keeps the original order, so the index from before the move still names
        // the page that must be shown.
        EXPECT_EQ(w.currentWidget(), p[c.current]);
        EXPECT_TRUE(p[c.current]->visible());
    }
}

TEST_F(JxTabWidgetTest, WheelScrollsAnOverflowingStrip)
{
    overflow();
    // A third of the delta is the step in pixels: -360 / 3 = -120, and a negative step scrolls
    // towards the last tab.
    wheel(100, 10, -360); // step -120: the offset grows
    EXPECT_EQ(tabs->scrollOffset(), 120);
    // 2 / 3 is 0 in whole numbers, the smallest case of the division.
    wheel(100, 10, 2); // step 0: accepted, nothing moves
    EXPECT_EQ(tabs->scrollOffset(), 120);
    // -3000 / 3 = -1000 is first limited to -240. The offset would then be 120 + 240 = 360 and is
    // held at the maximum of 350.
    wheel(100, 10, -3000); // step clamped to -240, offset to the range
    EXPECT_EQ(tabs->scrollOffset(), 350);
    wheel(100, 100, 360); // below the bar
    EXPECT_EQ(tabs->scrollOffset(), 350);
}

TEST_F(JxTabWidgetTest, LeavingClearsTheHoverMarks)
{
    addTabs({"a", "b", "c"});
    tabs->setTabsClosable(true);
    const JxRect close = JxTabWidgetTestAccess::closeButtonRect(tabs, 1);
    move(close.x + 6, close.y + 6);
    // Over its close button a tab counts as hovered too, so both marks are set and both have to be
    // cleared.
    EXPECT_EQ(tabs->hoveredTab(), 1);
    EXPECT_EQ(tabs->hoveredCloseButton(), 1);
    move(300, 200); // below the bar
    EXPECT_EQ(tabs->hoveredTab(), -1);
    // Sets the marks again, so that the leave event has something to clear.
    move(close.x + 6, close.y + 6);
    JxWidgetTestAccess::onNativeMouseLeave(root); // out of the window: no move over the widget tells it
    EXPECT_EQ(tabs->hoveredTab(), -1);
    EXPECT_EQ(tabs->hoveredCloseButton(), -1);
}

TEST_F(JxTabWidgetTest, SetCurrentIndexIgnoresTheCurrentAndOutOfRange)
{
    addTabs({"a", "b"});
    // The current index, one past the end, a negative one and a distant one: none may change the
    // page or signal.
    for (int index : {0, 2, -1, 99}) {
        tabs->setCurrentIndex(index);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    EXPECT_EQ(log, (Log{"current 1"}));
}

TEST_F(JxTabWidgetTest, DisabledTakesNoPressDragOrWheel)
{
    overflow();
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    tabs->setEnable(false);
    press(100, 14);  // a tab
    release(100, 14);
    press(180, 10);  // the second scroll button
    release(180, 10);
    // While enabled, this wheel turn moves the strip by 120, so an offset still at 0 means the
    // wheel was refused.
    wheel(100, 10, -360);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->scrollOffset(), 0);

    // A drag held when the widget is disabled goes no further.
    tabs->setEnable(true);
    // Tab 0 starts at 26, after the scroll button, and tab 1 at 126. The press takes hold of tab
    // 0, and the later move to 140 is over tab 1 and far past the drag distance.
    press(30, 14);
    tabs->setEnable(false);
    move(140, 14);
    EXPECT_TRUE(log.empty());
    tabs->setEnable(true);
    // Enabling the widget again must not bring the old drag back to life: it was ended, not
    // paused, so this move reorders nothing.
    move(140, 14);
    release(140, 14);
    EXPECT_TRUE(log.empty());

    // An ancestor disabled mid-drag stops it as well.
    press(30, 14);
    // Only the parent is disabled here, so the tab widget has to go by its ancestors' state as
    // well as its own.
    root.setEnable(false);
    move(140, 14);
    root.setEnable(true);
    // One pixel further, so that a new move arrives after the parent is enabled and shows that the
    // drag stayed dead.
    move(141, 14);
    EXPECT_TRUE(log.empty());
}

// --- Pages deleted elsewhere and bad input ------------------------------------------------------

TEST_F(JxTabWidgetTest, DeletedPageLeavesItsTabWithoutAPage)
{
    addTabs({"a", "b", "c"});
    // The widget must forget the pointer when the page dies, as the checks below ask for it again.
    // The tab, its text and the current index stay.
    delete pages[0]; // the current page
    delete pages[2];
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentWidget(), nullptr);
    EXPECT_EQ(tabs->widget(2), nullptr);
    EXPECT_EQ(tabs->tabText(0), "a");
    tabs->resize(500, 300); // lays the pages out
    paint(*tabs);
    // At a width of 500 the three tabs get 166 each, so x 300 falls on tab 1, which covers 167 to
    // 332.
    press(300, 14); // to tab 1, hiding the dead page
    EXPECT_EQ(log, (Log{"current 1"}));
    EXPECT_EQ(tabs->currentWidget(), pages[1]);
    EXPECT_TRUE(pages[1]->visible());
    release(300, 14);
    // Selecting a tab that has no page hides the one on show and puts nothing in its place.
    tabs->setCurrentIndex(2);
    tabs->moveTab(2, 0);
    paint(*tabs);
    // The index follows the moved tab even without a page, so the current tab is tracked by its
    // place and not by its page pointer.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->currentWidget(), nullptr);
    EXPECT_FALSE(pages[1]->visible());
}

TEST(JxTabWidgetLifetime, SlotsMayDeleteTheWidget)
{
    // Each signal's slot deletes the widget; nothing of it is touched afterwards.
    for (int signal = 0; signal < 3; ++signal) {
        SCOPED_TRACE(signal);
        JxWidget root;
        root.resize(600, 400);
        // Becomes null when the widget is destroyed, so the test can ask about it afterwards
        // without touching freed memory.
        JxPointer<JxTabWidget> tabs(new JxTabWidget(&root));
        for (const char* t : {"a", "b", "c"})
            tabs->addTab(new JxWidget, JxString(t));
        tabs->setMovable(true);
        // Captures the guarded pointer by reference and reads it at the time of the call, so a
        // second call would delete null, which does nothing.
        auto drop = [&tabs] { delete tabs.data(); };
        if (signal == 0) {
            JxObject::connect(tabs.data(), &JxTabWidget::currentChanged, [drop](int) { drop(); });
            tabs->setCurrentIndex(1);
        } else if (signal == 1) {
            JxObject::connect(tabs.data(), &JxTabWidget::tabMoved, [drop](int, int) { drop(); });
            tabs->moveTab(0, 2);
        } else {
            JxObject::connect(tabs.data(), &JxTabWidget::currentChanged, [drop](int) { drop(); });
            // On tab 1 at the default width, so the widget dies while the root is still routing
            // the press. Both the widget's handler and the routing must leave it alone after the
            // signal.
            JxWidgetTestAccess::onNativeMousePress(root, 200, 14, kLeft, false, false, false);
        }
        EXPECT_TRUE(tabs.isNull());
    }
}

TEST_F(JxTabWidgetTest, BadInputDoesNothing)
{
    // A null page is refused: no index is given out and the count stays 0.
    EXPECT_EQ(tabs->addTab(nullptr, JxString("x")), -1);
    EXPECT_EQ(tabs->count(), 0);
    addTabs({"a", "b"});
    // Equal indices, and each end of the move below or past the two tabs. One bad index is enough
    // to leave the order alone.
    for (auto [from, to] : {std::pair{0, 0}, {-1, 1}, {0, 2}, {5, 0}, {1, -3}}) {
        tabs->moveTab(from, to);
    }
    tabs->ensureTabVisible(7);
    // The known styles are 0 to 2, so these are the nearest values on either side.
    tabs->setTabStyle(3);
    tabs->setTabStyle(-1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(tabs->tabText(0), "a");
    EXPECT_EQ(tabs->tabStyle(), JxTabWidget::kUnderline);
    EXPECT_EQ(tabs->widget(-1), nullptr);
    EXPECT_EQ(tabs->tabText(2), "");
    EXPECT_EQ(JxTabWidgetTestAccess::closeButtonRect(tabs, 9), JxRect{});
}

TEST_F(JxTabWidgetTest, UnreadableStyleValuesKeepTheirFields)
{
    // Moves the fields away from their defaults first; otherwise a rejected value that reset its
    // field would look the same as one that left it alone.
    restyle("tab-bar-height: 40px; tab-style: pills; tabs-fill-space: off; accent-color: rgb(1, 2, 3);");
    const JxTabWidget::StyleFields before = tabs->styleFields();
    ASSERT_EQ(before.tabBarHeight, 40);
    ASSERT_FALSE(before.tabsFillSpace);
    // The sheet is set without a paint, so the call below is the one that reads it and its result
    // is not lost.
    tabs->setStyleSheet(JxString("JxTabWidget { tab-bar-height: tall; tab-style: round; tabs-fill-space: maybe; "
                                 "accent-color: rgb(a, b, c); border-color: #12; }"));
    EXPECT_FALSE(JxTabWidgetTestAccess::applyStyle(tabs)) << "a rejected value is no change";
    const JxTabWidget::StyleFields& after = tabs->styleFields();
    EXPECT_EQ(after.tabBarHeight, 40);
    EXPECT_EQ(after.tabStyle, JxTabWidget::kPills);
    EXPECT_FALSE(after.tabsFillSpace);
    EXPECT_EQ(after.accent, (JxColor{1, 2, 3}));
    // The border colour was not declared in the first sheet, so the malformed value must leave the
    // default in place.
    EXPECT_EQ(after.border, (JxColor{226, 232, 240}));
}

// The field is a pointer to member, so one loop can check a different field for each declaration.
struct ClampCase {
    const char* declaration;
    int JxTabWidget::StyleFields::*field;
    int expected;
};

TEST_F(JxTabWidgetTest, StyleNumbersClampIntoTheirRanges)
{
    using F = JxTabWidget::StyleFields;
    // Most values lie just outside a limit, such as 33 against 32, so a limit that is off by one
    // shows. The gap of 7 is within range and must arrive unchanged.
    const ClampCase cases[] = {
        {"indicator-padding: 9999px", &F::indicatorPadding, 512},
        {"outer-padding: -3px", &F::outerPadding, 0},
        {"page-padding: 300px", &F::pagePadding, 256},
        {"corner-radius: 1000px", &F::cornerRadius, 256},
        {"tab-item-radius: -1px", &F::tabItemRadius, 0},
        {"indicator-thickness: 33px", &F::indicatorThickness, 32},
        {"tab-bar-width: 10px", &F::tabBarWidth, 80},
        {"tab-bar-width: 900px", &F::tabBarWidth, 320},
        {"bar-padding: 65px", &F::barPadding, 64},
        {"tab-padding-x: 81px", &F::tabPaddingX, 80},
        {"tab-text-indent: 81px", &F::tabTextIndent, 80},
        {"tab-spacing: 49px", &F::tabSpacing, 48},
        {"tab-item-height: 121px", &F::tabItemHeight, 120},
        {"min-tab-width: 513px", &F::minTabWidth, 512},
        {"min-tab-height: 257px", &F::minTabHeight, 256},
        {"tab-content-gap: 7px", &F::tabContentGap, 7},
        {"tab-bar-height: 99999999999px", &F::tabBarHeight, 25}, // past int: the field stays
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.declaration);
        // The declarations carry no closing semicolon, so the last one before the brace must be
        // read without it.
        restyle(c.declaration);
        EXPECT_EQ(tabs->styleFields().*c.field, c.expected);
        tabs->setStyleSheet(JxString()); // back to nothing declared: the field keeps its value
        // An empty sheet must not undo anything, so applying it reports no change. Each case thus
        // starts from the fields the earlier ones left.
        EXPECT_FALSE(JxTabWidgetTestAccess::applyStyle(tabs));
    }
    // Pane sides: 0..32, a side of style none is 0.
    restyle("border-width: 40px; border-right-width: -2px; border-bottom-style: none;");
    // The widths are in the order top, right, bottom, left. The shorthand's 40 is cut to 32 for
    // the top and left, the right side's own -2 is raised to 0, and the bottom loses its width to
    // its style.
    const F& f = tabs->styleFields();
    EXPECT_EQ(f.paneWidth[0], 32);
    EXPECT_EQ(f.paneWidth[1], 0);
    EXPECT_EQ(f.paneWidth[2], 0);
    EXPECT_EQ(f.paneWidth[3], 32);
}

TEST_F(JxTabWidgetTest, PropertiesSetByNameRunTheHookAndSignal)
{
    Log changes;
    JxObject::connect(tabs, &JxTabWidget::MovableChanged, [&](const bool& v) { changes.push_back(v ? "m1" : "m0"); });
    JxObject::connect(tabs, &JxTabWidget::TabsClosableChanged,
                      [&](const bool& v) { changes.push_back(v ? "c1" : "c0"); });
    ASSERT_TRUE(tabs->hasProperty("Movable"));
    ASSERT_TRUE(tabs->hasProperty("TabsClosable"));
    const bool on = true;
    // The value is passed by address, so the variable's type must be the property's own, here
    // bool.
    ASSERT_TRUE(tabs->setPropertyFromAddress("Movable", &on)); // by name
    // Already on, so there is no second signal: "m1" appears once in the list.
    tabs->setMovable(true);
    tabs->setTabsClosable(true);
    tabs->setTabsClosable(false);
    EXPECT_EQ(changes, (Log{"m1", "c1", "c0"}));
    EXPECT_TRUE(tabs->movable());
}

TEST_F(JxTabWidgetTest, SignalsReachSlotsByName)
{
    addTabs({"a", "b", "c"});
    tabs->connect("currentChanged", [this](int i) { add("named current", i); });
    // Packs both arguments into one number: a move from 0 to 2 logs 0 x 10 + 2 = 2.
    tabs->connect("tabMoved", [this](int from, int to) { add("named moved", from * 10 + to); });
    tabs->connect("tabCloseRequested", [this](int i) { add("named close", i); });
    tabs->setTabsClosable(true);
    tabs->setCurrentIndex(1);
    // Tab 1 is current and slides to index 0. No "current" entry follows, because the page stays
    // the same.
    tabs->moveTab(0, 2);
    const JxRect close = JxTabWidgetTestAccess::closeButtonRect(tabs, 0);
    press(close.x + 6, close.y + 6);
    release(close.x + 6, close.y + 6);
    // The slots connected by name run before the fixture's own, although those were connected
    // earlier.
    EXPECT_EQ(log, (Log{"named current 1", "current 1", "named moved 2", "moved 0,2", "named close 0", "close 0"}));
}

// In a window the tabs are as wide as Pango lays their text out, and the pointer shows
// the hand over a tab and the arrow elsewhere in the bar.
using JxTabWidgetWindowTest = test::OffscreenAppTest;

TEST_F(JxTabWidgetWindowTest, MeasuresTextAndSetsTheCursor)
{
    JxWidget root;
    root.resize(600, 300);
    auto* tabs = new JxTabWidget(&root);
    tabs->setTabsFillSpace(false);
    const JxString shortText("ab"), longText("A much longer title for a tab");
    tabs->addTab(new JxWidget, shortText);
    tabs->addTab(new JxWidget, longText);
    // Until the window exists the widths come from the 8 pixel estimate, as there is nothing to
    // measure text with.
    test::TestWindow window(&root);
    window.show();
    ASSERT_NE(tabs->nativeWindow().window, nullptr);
    // Redoes the layout now that the window is there, so the widths checked below come from real
    // text measuring.
    JxTabWidgetTestAccess::computeTabLayout(tabs);
    JxFont font = tabs->font();
    // Two letters and the padding stay under the minimum, so this width does not depend on the
    // font.
    EXPECT_EQ(tabs->tabRect(0).width, 68);
    const int measured = font.textWidth(longText);
    // Makes sure the long title really exceeds the minimum; otherwise the next check would compare
    // the minimum and not the measured text.
    ASSERT_GT(measured + 24, 68);
    EXPECT_EQ(tabs->tabRect(1).width, measured + 24);

    // The offscreen window remembers the last cursor shape it was given, so it can be read without
    // a real pointer.
    JxOffscreenPlatformWindow* native = offscreenWindow(window.handle());
    ASSERT_NE(native, nullptr);
    const JxRect t1 = tabs->tabRect(1);
    JxWidgetTestAccess::onNativeMouseMove(root, t1.x + 5, t1.y + 5, false, false, false);
    EXPECT_EQ(native->cursorShape(), static_cast<int>(CursorType::Hand));
    // The tabs do not fill the strip here, so 20 pixels past the last one is empty bar and the
    // hand has to be taken back.
    JxWidgetTestAccess::onNativeMouseMove(root, t1.x + t1.width + 20, t1.y + 5, false, false,
                                          false); // the bar past the tabs
    EXPECT_EQ(native->cursorShape(), static_cast<int>(CursorType::Arrow));
}

} // namespace
} // namespace jx
