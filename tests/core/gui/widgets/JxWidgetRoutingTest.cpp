// Input routing on an off-screen window: grab, hover, focus per window, the disabled
// rule, key bubbling and shortcuts, the tool-tip tracker and per-window cursors.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/widgets/JxShortcut.h"
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;
constexpr JxMouseButton kLeft = JxMouseButton::Left;
constexpr JxMouseButton kRight = JxMouseButton::Right;

// Logs each input event with its local position; accepts what it is told to.
class Probe : public JxWidget {
public:
    // The name is set first because add() prefixes each entry with objectName(). HoverChanged is
    // connected last, so nothing that construction does to hover can reach the log. The probe
    // keeps a plain pointer to the log, so the log must outlive it.
    Probe(const char* name, Log* log, JxWidget* parent, JxRect geometry) : JxWidget(parent), log_(log)
    {
        setObjectName(name);
        setGeometry(geometry);
        connect("HoverChanged", [this](bool v) { add(std::string("hover=") + (v ? "1" : "0")); });
    }
    // False leaves the press, release or double click unaccepted, and it then goes on to the
    // parent in the parent's own coordinates. With b refusing, a press at root (120, 20) is logged
    // by b as 20,10 and then by root as 120,20.
    bool acceptMouse = true;
    bool acceptKeys = false;
    bool acceptWheel = false;

    void mousePressEvent(MouseEvent* e) override { mouse("press", e); }
    void mouseReleaseEvent(MouseEvent* e) override { mouse("release", e); }
    void mouseDoubleClickEvent(MouseEvent* e) override { mouse("dbl", e); }
    void mouseMoveEvent(MouseEvent* e) override
    {
        // Moves are logged on request, so hover tests can compare the log exactly without listing
        // a move entry for each step. The base handler runs either way.
        if (logMoves) {
            add("move " + std::to_string(e->x()) + "," + std::to_string(e->y()));
        }
        JxWidget::mouseMoveEvent(e);
    }
    void keyPressEvent(KeyEvent* e) override
    {
        // Key and character are written as decimals with a slash between them: key 0x41 without a
        // character gives "key 65/0".
        add("key " + std::to_string(e->key()) + "/" + std::to_string(e->character()));
        e->setAccepted(acceptKeys);
    }
    void keyReleaseEvent(KeyEvent* e) override
    {
        add("keyup " + std::to_string(e->key()));
        e->setAccepted(acceptKeys);
    }
    void wheelEvent(WheelEvent* e) override
    {
        add("wheel " + std::to_string(e->delta()) + " at " + std::to_string(e->x()) + "," + std::to_string(e->y()));
        e->setAccepted(acceptWheel);
    }
    bool logMoves = false;

private:
    void mouse(const char* what, MouseEvent* e)
    {
        add(std::string(what) + " " + std::to_string(e->x()) + "," + std::to_string(e->y()));
        e->setAccepted(acceptMouse);
    }
    void add(const std::string& s) { log_->push_back(std::string(objectName()) + ":" + s); }
    Log* log_;
};

// Tests hand events to the root through JxWidgetTestAccess in root coordinates. The root picks the
// target, the probes write to the shared log_, and take() reads it for an exact comparison of
// receivers, order and local positions.
class JxWidgetRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The platform variable has to be set before the application is constructed, because the
        // tests count on the off-screen integration.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        // root 200 x 100: a (10, 10, 50, 30) holding a1 (5, 5, 20, 10); b (100, 10, 50, 30).
        root_ = std::make_unique<Probe>("root", &log_, nullptr, JxRect{0, 0, 200, 100});
        // These raw pointers are not deleted in TearDown, which resets just the root. Since a sits
        // at (10, 10) and a1 at (5, 5) inside it, root (20, 20) is (10, 10) in a and (5, 5) in a1.
        a_ = new Probe("a", &log_, root_.get(), {10, 10, 50, 30});
        a1_ = new Probe("a1", &log_, a_, {5, 5, 20, 10});
        b_ = new Probe("b", &log_, root_.get(), {100, 10, 50, 30});
        // The root refuses mouse events, so a press that no child takes comes back as false and
        // can be told from one that was accepted.
        root_->acceptMouse = false;
        window_ = std::make_unique<test::TestWindow>(root_.get());
        window_->show();
        // Whatever building and showing the tree wrote is dropped, so each test starts from an
        // empty log.
        log_.clear();
    }
    void TearDown() override
    {
        // The tip tracker is a single instance shared by all tests, so a tip still pending here
        // would carry over into the next one.
        JxToolTip::instance().hideText();
        // The window goes before the root it was built on, and the application goes last, after
        // the widgets.
        window_.reset();
        root_.reset();
        // The pending repaints are held outside the fixture, so entries for the destroyed window
        // are cleared before the next test.
        detail::pendingRepaints_().clear();
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    Log take()
    {
        // The swap hands out the entries and leaves log_ empty, so the next comparison sees just
        // what happened since this call.
        Log out;
        out.swap(log_);
        return out;
    }

    // Declared before root_, so it is destroyed after it; the probes hold a pointer to this
    // vector.
    Log log_;
    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<Probe> root_;
    Probe* a_ = nullptr;
    Probe* a1_ = nullptr;
    Probe* b_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

// Follows one drag: hover on the way in, a grab by the widget that accepted the press, moves and
// release sent to it from outside its area, then normal hover routing again.
TEST_F(JxWidgetRoutingTest, PressDragOutRelease)
{
    a1_->acceptMouse = false; // a takes the press that a1 lets bubble
    a_->logMoves = true;
    // Hover turns on from the root inwards. Although a logs its moves, no "a:move" appears,
    // because the move ends at a1.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 20, 20, false, false, false);
    EXPECT_EQ(take(), (Log{"root:hover=1", "a:hover=1", "a1:hover=1"})) << "a1 takes the move";
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 20, 20, kLeft, false, false, false));
    // The same point (20, 20) is reported as 5,5 to a1 and, after a1 declines, as 10,10 to a. The
    // grab goes to a, the one that accepted, while focus went to a1, the first target.
    EXPECT_EQ(take(), (Log{"a1:press 5,5", "a:press 10,10"}));
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), a_);
    EXPECT_TRUE(a1_->focus()) << "the press's target takes the focus before delivery";
    // The point (150, 80) lies outside a and b, yet a gets the move because of the grab, as 150 -
    // 10 = 140 and 80 - 10 = 70. Hover turns off from the innermost widget outwards and stays on
    // at the root.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 150, 80, false, false, false);
    EXPECT_EQ(take(), (Log{"a1:hover=0", "a:hover=0", "a:move 140,70"}));
    EXPECT_FALSE(a_->hover());
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseRelease(*root_, 150, 80, kLeft, false, false, false));
    EXPECT_EQ(take(), (Log{"a:release 140,70"}));
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), nullptr);
    // The root is still hovered from before, so b alone reports a change.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 120, 20, false, false, false);
    EXPECT_EQ(take(), (Log{"b:hover=1"})) << "without a grab the move goes to the hovered widget";
}

TEST_F(JxWidgetRoutingTest, ButtonsHeldTogetherKeepTheGrab)
{
    // The rows depend on each other: each one starts with the grab and buttons the previous one
    // left. They are stored as callables so that the events are sent in the loop and not while the
    // vector is built. The second press is over b but reaches a as 110,10, and releasing the left
    // button does not end the grab while the right one is held. After the right release the last
    // press goes to b as 20,10.
    const std::vector<std::pair<std::function<bool()>, Log>> steps = {
        {[&] { return JxWidgetTestAccess::onNativeMousePress(*root_, 12, 12, kLeft, false, false, false); },
         {"a:press 2,2"}},
        {[&] { return JxWidgetTestAccess::onNativeMousePress(*root_, 120, 20, kRight, false, false, false); },
         {"a:press 110,10"}},
        {[&] { return JxWidgetTestAccess::onNativeMouseRelease(*root_, 120, 20, kLeft, false, false, false); },
         {"a:release 110,10"}},
        {[&] { return JxWidgetTestAccess::onNativeMouseRelease(*root_, 120, 20, kRight, false, false, false); },
         {"a:release 110,10"}},
        {[&] { return JxWidgetTestAccess::onNativeMousePress(*root_, 120, 20, kRight, false, false, false); },
         {"b:press 20,10"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(steps[i].first());
        // Reading the log empties it, so each row is compared with its own events alone.
        EXPECT_EQ(take(), steps[i].second);
    }
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), b_);
}

TEST_F(JxWidgetRoutingTest, UnacceptedPressGrabsNothing)
{
    b_->acceptMouse = false;
    // Both b and the root decline, so the call returns false and no grab is set, although b was
    // the target and got the focus.
    EXPECT_FALSE(JxWidgetTestAccess::onNativeMousePress(*root_, 120, 20, kLeft, false, false, false));
    EXPECT_EQ(take(), (Log{"b:press 20,10", "root:press 120,20"}));
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), nullptr);
    EXPECT_TRUE(b_->focus()) << "focus moves before delivery";
}

TEST_F(JxWidgetRoutingTest, DoubleClickDuringAGrabGoesUnderTheMouse)
{
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 12, 12, kLeft, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseDoubleClick(*root_, 120, 20, kLeft, false, false, false));
    // The press at (12, 12) misses a1, which starts at (15, 15), so a takes it as 2,2. The double
    // click skips the grab and goes to b, and the grab still belongs to a afterwards.
    EXPECT_EQ(take(), (Log{"a:press 2,2", "b:dbl 20,10"}));
    EXPECT_TRUE(a_->focus()) << "a double click moves no focus";
    EXPECT_FALSE(b_->focus());
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), a_);
}

TEST_F(JxWidgetRoutingTest, NoFocusPolicyKeepsTheFocus)
{
    // The focus is given to b first, so there is something to keep. The press on a is still
    // accepted; its policy stops just the focus change.
    b_->setFocus(true);
    a_->setFocusPolicy(FocusPolicyEnum::NoFocus);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 12, 12, kLeft, false, false, false));
    EXPECT_TRUE(b_->focus());
    EXPECT_EQ(root_->focusWidget(), b_);
}

TEST_F(JxWidgetRoutingTest, DisabledWidgetsGetNoInput)
{
    // The root accepts everything here, so an event passed on from a disabled child would show up
    // in the log instead of going unnoticed.
    root_->acceptMouse = true;
    root_->acceptKeys = true;
    root_->acceptWheel = true;
    struct Case {
        const char* name;
        std::function<void()> disable;
        int x, y; // over the disabled widget
    };
    // In the second row the point is over a1, whose own Enable stays true; the disabled parent
    // alone is enough to shut it out.
    const std::vector<Case> cases = {
        {"a disabled widget", [&] { b_->setEnable(false); }, 120, 20},
        {"a disabled parent's child", [&] { a_->setEnable(false); }, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left one widget disabled, so both are enabled again before the root
        // takes the focus and the next widget is disabled.
        a_->setEnable(true), b_->setEnable(true);
        root_->setFocus(true);
        c.disable();
        take();
        // The call returns true although no widget received the press: a disabled widget uses up
        // the event instead of letting it through to what is behind it.
        EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, c.x, c.y, kLeft, false, false, false)) << "consumed";
        EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseDoubleClick(*root_, c.x, c.y, kLeft, false, false, false));
        EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseRelease(*root_, c.x, c.y, kLeft, false, false, false));
        EXPECT_TRUE(JxWidgetTestAccess::onNativeWheel(*root_, c.x, c.y, 120, false, false, false));
        EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), nullptr);
        EXPECT_TRUE(root_->focus()) << "no focus move";
        EXPECT_EQ(take(), Log{}) << "neither the widget nor its enabled parent saw anything";
        // Moves still update Hover.
        JxWidgetTestAccess::onNativeMouseMove(*root_, c.x, c.y, false, false, false);
        EXPECT_FALSE(take().empty());
        // Leaving clears the hover chain, so the next row begins with no widget hovered.
        JxWidgetTestAccess::onNativeMouseLeave(*root_);
        take();
    }
    // Keys: a focused widget that becomes part of a disabled subtree holds no keyboard.
    a_->setEnable(true), b_->setEnable(true);
    // The focus is set while a is still enabled. Disabling a leaves the focus flag of a1 set, but
    // focusWidget() then reports null, and key presses are routed by that answer.
    a1_->setFocus(true);
    a_->setEnable(false);
    take();
    EXPECT_TRUE(a1_->focus());
    EXPECT_EQ(root_->focusWidget(), nullptr);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(*root_, 0x41, false, false, false, 0, true));
    EXPECT_EQ(take(), (Log{"root:key 65/0"})) << "the key goes to the root, as for a hidden focus widget";
    root_->setEnable(false);
    take();
    // With the root disabled too, both key calls still return true while nothing is logged: the
    // keys are used up, not delivered.
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(*root_, 0x41, false, false, false, 0, true));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyRelease(*root_, 0x41, false, false, false));
    EXPECT_EQ(take(), Log{});
}

TEST_F(JxWidgetRoutingTest, GrabberDisabledMidDragLosesTheGrab)
{
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 120, 20, kLeft, false, false, false));
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), b_);
    b_->setEnable(false);
    take();
    // This move is the first event after b was disabled, and the grab is checked after it. The
    // point (12, 12) is over a, so both hover and the release that follows go there.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 12, 12, false, false, false);
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), nullptr);
    EXPECT_TRUE(a_->hover()) << "hover follows the mouse";
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseRelease(*root_, 12, 12, kLeft, false, false, false));
    // The root's hover turns on just now because a press alone changes no hover; the move is the
    // first to do so. The release reaches a as 2,2 although a never got the press.
    EXPECT_EQ(take(), (Log{"root:hover=1", "a:hover=1", "a:release 2,2"}));
}

TEST_F(JxWidgetRoutingTest, HoverMovesToASiblingWithoutANewSignalOnTheParent)
{
    JxWidgetTestAccess::onNativeMouseMove(*root_, 16, 16, false, false, false);
    EXPECT_EQ(take(), (Log{"root:hover=1", "a:hover=1", "a1:hover=1"}));
    // Root (50, 30) is (40, 20) inside a and outside a1, which ends at (25, 15) there. So a1 loses
    // hover while a, still in the chain, sends nothing.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 50, 30, false, false, false); // a1 -> a
    EXPECT_EQ(take(), (Log{"a1:hover=0"}));
    // The sibling covers root x 40 to 55 and y 15 to 25, so (42, 17) falls inside it and the step
    // from a1 crosses no other widget.
    auto* a2 = new Probe("a2", &log_, a_, {30, 5, 15, 10});
    take();
    JxWidgetTestAccess::onNativeMouseMove(*root_, 16, 16, false, false, false);
    JxWidgetTestAccess::onNativeMouseMove(*root_, 42, 17, false, false, false); // a1 -> its sibling a2
    EXPECT_EQ(take(), (Log{"a1:hover=1", "a1:hover=0", "a2:hover=1"}));
    EXPECT_EQ(root_->hoveredWidget(), a2);
    // The widget is deleted while it is the hovered one. The next lookup falls back to a, its
    // nearest living ancestor, without a mouse move in between.
    delete a2; // a dead chain entry is skipped
    EXPECT_EQ(root_->hoveredWidget(), a_);
    JxWidgetTestAccess::onNativeMouseLeave(*root_);
    EXPECT_FALSE(root_->hover());
    EXPECT_FALSE(a_->hover());
    EXPECT_EQ(root_->hoveredWidget(), nullptr);
}

TEST_F(JxWidgetRoutingTest, HidingTheGrabbersAncestorReleasesTheGrab)
{
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 16, 16, kLeft, false, false, false));
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), a1_);
    // Hiding a takes both the grab and the focus away from its child a1, although a1 itself was
    // not hidden.
    a_->hide();
    EXPECT_EQ(JxWidgetTestAccess::mouseGrabber(*root_), nullptr);
    EXPECT_FALSE(a1_->focus());
}

TEST_F(JxWidgetRoutingTest, EventsForDeadOrHiddenWidgetsReachNobody)
{
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 120, 20, kLeft, false, false, false));
    delete b_; // the grabber dies mid-drag
    // The fixture's pointer is cleared because the widget it named is gone.
    b_ = nullptr;
    take();
    // With the grabber dead the release goes to the widget under the mouse, now the root. The root
    // logs it but declines, so the result is false.
    EXPECT_FALSE(JxWidgetTestAccess::onNativeMouseRelease(*root_, 120, 20, kLeft, false, false, false));
    EXPECT_EQ(take(), (Log{"root:release 120,20"}));
    root_->hide();
    take();
    // A hidden root returns false and logs nothing for mouse, wheel and keys. A disabled root
    // answers its keys with true instead.
    EXPECT_FALSE(JxWidgetTestAccess::onNativeMousePress(*root_, 15, 15, kLeft, false, false, false));
    EXPECT_FALSE(JxWidgetTestAccess::onNativeWheel(*root_, 15, 15, 120, false, false, false));
    EXPECT_FALSE(JxWidgetTestAccess::onNativeKeyRelease(*root_, 0x41, false, false, false));
    EXPECT_EQ(take(), Log{});
}

TEST_F(JxWidgetRoutingTest, TwoRootsKeepTwoFocusWidgets)
{
    // The second log is declared before its probes so that it outlives them.
    Log other;
    Probe root2("root2", &other, nullptr, {0, 0, 100, 100});
    auto* c2 = new Probe("c2", &other, &root2, {0, 0, 50, 50});
    test::TestWindow window2(&root2);
    a_->setFocus(true);
    c2->setFocus(true);
    EXPECT_TRUE(a_->focus());
    EXPECT_TRUE(c2->focus());
    EXPECT_EQ(root_->focusWidget(), a_);
    EXPECT_EQ(root2.focusWidget(), c2);
    // Moving the focus inside the first window takes it from a and leaves c2 alone, as each window
    // keeps its own focus widget.
    b_->setFocus(true);
    EXPECT_FALSE(a_->focus());
    EXPECT_TRUE(c2->focus());
    // A widget without a window keys its focus by its farthest ancestor.
    JxWidget loose;
    auto* inner = new JxWidget(&loose);
    inner->setFocus(true);
    EXPECT_EQ(loose.focusWidget(), inner);
    EXPECT_TRUE(b_->focus());
}

TEST_F(JxWidgetRoutingTest, KeysBubbleThenShortcuts)
{
    a1_->setFocus(true);
    int parentFired = 0, childFired = 0;
    // Both shortcuts ask for the same character, one on the focused widget and one on its parent,
    // so the counters tell which of them is chosen.
    auto* atChild = new JxShortcut(JxShortcut::Character, 's', false, false, false, a1_);
    auto* atParent = new JxShortcut(JxShortcut::Character, 's', false, false, false, a_);
    JxObject::connect(atChild, &JxShortcut::activated, [&] { ++childFired; });
    JxObject::connect(atParent, &JxShortcut::activated, [&] { ++parentFired; });

    struct Case {
        const char* name;
        int key;
        bool ctrl;
        std::uint16_t character;
        bool accepted;
        int child, parent;
    };
    // Key 0x53 matches the lower-case 's', but Ctrl held down prevents the match, and so does a
    // press that carries just the character with key 0.
    const std::vector<Case> cases = {
        {"key-down of S", 0x53, false, 0, true, 1, 0},
        {"Ctrl+S", 0x53, true, 0, false, 0, 0},
        {"the character", 0, false, 's', false, 0, 0},
        {"another key", 0x54, false, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        childFired = parentFired = 0;
        // No probe accepts keys here, so the press climbs from a1 to the root before shortcuts are
        // tried. The result is true when a shortcut fired, and just the one nearest the focus
        // does.
        EXPECT_EQ(JxWidgetTestAccess::onNativeKeyPress(*root_, c.key, c.ctrl, false, false, c.character, true),
                  c.accepted);
        EXPECT_EQ(take(), (Log{"a1:key " + std::to_string(c.key) + "/" + std::to_string(c.character),
                               "a:key " + std::to_string(c.key) + "/" + std::to_string(c.character),
                               "root:key " + std::to_string(c.key) + "/" + std::to_string(c.character)}));
        EXPECT_EQ(childFired, c.child);
        EXPECT_EQ(parentFired, c.parent);
    }
    atChild->setEnabled(false);
    childFired = parentFired = 0;
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(*root_, 0x53, false, false, false, 0, true));
    EXPECT_EQ(parentFired, 1) << "a disabled shortcut lets the ancestor's match";
    take();
    // Once a accepts keys the climb ends there, so the root is missing from the entries below. Key
    // 0x53 is logged as 83.
    a_->acceptKeys = true;
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyRelease(*root_, 0x53, false, false, false));
    EXPECT_EQ(take(), (Log{"a1:keyup 83", "a:keyup 83"}));
    // Shift+A arrives as two presses: the key, then the character.
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(*root_, 0x41, false, true, false, 0, true));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(*root_, 0, false, true, false, 'A', true));
    // The two presses give separate entries: 65/0 for the key without a character and 0/65 for 'A'
    // without a key.
    EXPECT_EQ(take(), (Log{"a1:key 65/0", "a:key 65/0", "a1:key 0/65", "a:key 0/65"}));
}

TEST(JxShortcutMatch, KindsAndCharacters)
{
    struct Case {
        int kind;
        char character;
        int key;
        bool match;
    };
    // Character matching ignores case, since 'a' and 'A' both match 0x41. A character of 0 matches
    // nothing, not even key 0, and kinds outside the known ones, 13 and -1, match nothing either.
    const std::vector<Case> cases = {
        {JxShortcut::None, 0, 0x41, false},        {JxShortcut::Character, 0, 0x41, false},
        {JxShortcut::Character, 0, 0, false},      {JxShortcut::Character, 'a', 0x41, true},
        {JxShortcut::Character, 'A', 0x41, true},  {JxShortcut::Character, '5', 0x35, true},
        {JxShortcut::Up, 0, 0x26, true},           {JxShortcut::Down, 0, 0x28, true},
        {JxShortcut::Left, 0, 0x25, true},         {JxShortcut::Right, 0, 0x27, true},
        {JxShortcut::Home, 0, 0x24, true},         {JxShortcut::End, 0, 0x23, true},
        {JxShortcut::Return, 0, 0x0D, true},       {JxShortcut::Escape, 0, 0x1B, true},
        {JxShortcut::Backspace, 0, 0x08, true},    {JxShortcut::Delete, 0, 0x2E, true},
        {JxShortcut::Space, 0, 0x20, true},        {13, 0, 0x20, false},
        {-1, 0, 0x26, false},                      {JxShortcut::Up, 0, 0x28, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.key));
        JxShortcut s(c.kind, c.character, false, false, false, nullptr);
        // The event carries character 0 throughout, so a match has to come from the key code.
        EXPECT_EQ(s.matches(KeyEvent(c.key, false, false, false, 0, true, Event::KeyPress)), c.match);
    }
}

// --- Cursors and screens ----------------------------------------------------------------------

TEST_F(JxWidgetRoutingTest, CursorShapesPerWindow)
{
    // The cast relies on SetUp having selected the off-screen platform before the application was
    // made.
    auto* off = static_cast<JxOffscreenPlatformIntegration*>(app_->platformIntegration());
    Log other;
    Probe root2("root2", &other, nullptr, {0, 0, 100, 100});
    test::TestWindow window2(&root2);
    auto* w1 = off->find(window_->handle());
    auto* w2 = off->find(window2.handle());
    // These stop the test on null, because both pointers are dereferenced below.
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    b_->setCursor(CursorType::Hand);
    root2.setCursor(CursorType::IBeam);
    // Setting a cursor changes the shape of the widget's own window at once, with no mouse move
    // needed, and the other window keeps its own shape.
    EXPECT_EQ(w1->cursorShape(), 1);
    EXPECT_EQ(w2->cursorShape(), 2);
    JxWidgetTestAccess::onNativeMouseMove(*root_, 120, 20, false, false, false);
    EXPECT_EQ(w1->cursorShape(), 1);
    JxWidgetTestAccess::onNativeMouseMove(*root_, 15, 15, false, false, false); // a1 shows the arrow
    EXPECT_EQ(w1->cursorShape(), 0);
    b_->setCursor(CursorType::Default); // shows as the arrow
    JxWidgetTestAccess::onNativeMouseMove(*root_, 120, 20, false, false, false);
    EXPECT_EQ(w1->cursorShape(), 0);
    // Values 0 to 9 arrive at the window unchanged, while 10 is shown as 0, the arrow.
    for (int shape = 0; shape <= 10; ++shape) {
        SCOPED_TRACE(shape);
        root2.setCursor(static_cast<CursorType>(shape));
        EXPECT_EQ(w2->cursorShape(), shape == 10 ? 0 : shape);
    }
    EXPECT_EQ(detail::primaryScreenRect(), (JxRect{0, 0, 1920, 1080}));
}

// --- Tool tips ----------------------------------------------------------------------------------

TEST_F(JxWidgetRoutingTest, ToolTipTrackerFollowsTheHoveredWidget)
{
    JxToolTip& tip = JxToolTip::instance();
    a_->setToolTips("about a");
    JxWidgetTestAccess::onNativeMouseMove(*root_, 16, 16, false, false, false); // a1 has none: its parent's text
    // The tracker records a, the widget that owns the text, and not a1, which is the one under the
    // mouse.
    EXPECT_EQ(tip.widget(), a_);
    EXPECT_EQ(tip.text(), JxString("about a"));
    EXPECT_EQ(tip.root(), root_.get());
    EXPECT_TRUE(tip.isTimerActive());
    JxWidgetTestAccess::onNativeMouseMove(*root_, 18, 17, false, false, false);
    // The position follows moves inside the same widget and is the point given to the root, not
    // the one local to a, which would be (8, 7).
    EXPECT_EQ(tip.position(), (JxPoint{18, 17}));
    JxWidgetTestAccess::onNativeMouseMove(*root_, 120, 20, false, false, false); // b: no text
    EXPECT_EQ(tip.widget(), nullptr);
    EXPECT_FALSE(tip.isTimerActive());
    // The tip is armed again first, so the press below has a running timer to stop.
    JxWidgetTestAccess::onNativeMouseMove(*root_, 16, 16, false, false, false);
    EXPECT_TRUE(tip.isTimerActive());
    JxWidgetTestAccess::onNativeMousePress(*root_, 16, 16, kLeft, false, false, false); // presses hide it
    EXPECT_FALSE(tip.isTimerActive());
    EXPECT_EQ(tip.widget(), nullptr);
}

TEST_F(JxWidgetRoutingTest, ReArmingCountsTheDelayAnew)
{
    JxToolTip& tip = JxToolTip::instance();
    a_->setToolTips("about a");
    b_->setToolTips("about b");
    // The count belongs to the shared tip instance and may already be above zero, so the checks
    // compare with this starting value.
    const int before = JxToolTipTestAccess::shownCount(tip);
    const std::int64_t start = os::LoopWait::now();
    JxWidgetTestAccess::onNativeMouseMove(*root_, 20, 20, false, false, false);
    // 300 ms later the pointer rests on another widget: the timer starts again.
    while (os::LoopWait::now() - start < 300'000'000LL) {
        app_->exec(20'000);
    }
    EXPECT_EQ(JxToolTipTestAccess::shownCount(tip), before) << "not yet";
    // The clock is read before the move that arms the timer again, so the measured delay can't
    // come out shorter than the real one.
    const std::int64_t rearmed = os::LoopWait::now();
    JxWidgetTestAccess::onNativeMouseMove(*root_, 120, 20, false, false, false);
    // The long deadline ends the wait if no tip appears; the loop normally stops as soon as the
    // count changes.
    const std::int64_t deadline = rearmed + static_cast<std::int64_t>(test::scaledMs(10000)) * 1'000'000;
    while (JxToolTipTestAccess::shownCount(tip) == before && os::LoopWait::now() < deadline) {
        app_->exec(5'000);
    }
    const std::int64_t fired = os::LoopWait::now();
    EXPECT_EQ(JxToolTipTestAccess::shownCount(tip), before + 1);
    // If the first timer had gone on running, the tip would show about 700 - 300 = 400 ms after
    // this second move and fail the check. The 2 ms are slack for timer rounding.
    EXPECT_GE(fired - rearmed, 700'000'000LL - 2'000'000LL) << "700 ms after the second arming";
    // Running on a little longer would catch a second showing from a timer that repeats.
    app_->exec(100'000);
    EXPECT_EQ(JxToolTipTestAccess::shownCount(tip), before + 1) << "once";
    EXPECT_FALSE(tip.isTimerActive()) << "a fired single-shot timer is inactive";
}

TEST_F(JxWidgetRoutingTest, RootDestroyedWithATipPendingLeavesNothingDangling)
{
    JxToolTip& tip = JxToolTip::instance();
    Log other;
    auto root2 = std::make_unique<Probe>("root2", &other, nullptr, JxRect{0, 0, 100, 100});
    root2->setToolTips("box");
    {
        // The window lives in an inner block, so the root is destroyed first, while its window
        // still exists and a tip is waiting.
        test::TestWindow window2(root2.get());
        JxWidgetTestAccess::onNativeMouseMove(*root2, 10, 10, false, false, false);
        EXPECT_EQ(tip.root(), root2.get());
        EXPECT_TRUE(tip.isTimerActive());
        root2.reset(); // like a message box on the stack after exec
    }
    EXPECT_EQ(tip.root(), nullptr);
    EXPECT_EQ(tip.widget(), nullptr);
    EXPECT_FALSE(tip.isTimerActive());
    const int before = JxToolTipTestAccess::shownCount(tip);
    // Calling the popup directly stands for a timer tick that comes after the root is gone. The
    // count must stay the same.
    JxToolTipTestAccess::showPopup(tip); // a late tick finds nothing
    tip.hideText();
    EXPECT_EQ(JxToolTipTestAccess::shownCount(tip), before);
    // The tracker goes on with the next root.
    a_->setToolTips("about a");
    JxWidgetTestAccess::onNativeMouseMove(*root_, 20, 20, false, false, false);
    EXPECT_EQ(tip.root(), root_.get());
    EXPECT_TRUE(tip.isTimerActive());
}

} // namespace
} // namespace jx
