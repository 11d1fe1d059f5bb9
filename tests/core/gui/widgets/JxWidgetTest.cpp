// The widget base: GUI events, registered properties and their signal order, geometry
// with style bounds, the style cascade, the class chain and the performance trace.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxWidget.h"

#include "core/gui/paint/JxGuiSupport.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/widgets/JxWidgetPerfTrace.h"
#include "core/types/JxAny.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// It adds no behaviour, just a class name of its own. That gives the style tests a type whose
// class chain is longer than a plain widget's, so they can compare rules for the base type with
// rules for the derived one.
class JxLabelLike : public JxWidget {
    JX_OBJECT(JxLabelLike, JxWidget)

public:
    using JxWidget::JxWidget;
};

// Writes down hooks, events and signals in the order they happen.
class Recorder : public JxWidget {
    JX_OBJECT(Recorder, JxWidget)

public:
    // Signals are connected by name and handlers are overridden, and both write to one vector, so
    // the relative order of an event and its signal can be checked. Signals sent while the base
    // class is being constructed come too early to be recorded.
    explicit Recorder(std::vector<std::string>* log, JxObject* parent = nullptr) : JxWidget(parent), log_(log)
    {
        connect("FocusChanged", [this](bool v) { add(std::string("FocusChanged(") + (v ? "1)" : "0)")); });
        connect("EnableChanged", [this](bool v) { add(std::string("EnableChanged(") + (v ? "1)" : "0)")); });
        connect("VisibleChanged", [this](bool v) { add(std::string("VisibleChanged(") + (v ? "1)" : "0)")); });
        connect("FocusPolicyChanged", [this](FocusPolicyEnum) { add("FocusPolicyChanged"); });
        connect("ToolTipsChanged", [this](JxString t) { add("ToolTipsChanged(" + std::string(t) + ")"); });
        connect("HoverChanged", [this](bool v) { add(std::string("HoverChanged(") + (v ? "1)" : "0)")); });
        connect("moved", [this](int x, int y) { add("moved(" + std::to_string(x) + "," + std::to_string(y) + ")"); });
        connect("resized", [this](int w, int h) { add("resized(" + std::to_string(w) + "," + std::to_string(h) + ")"); });
    }
    void add(std::string s)
    {
        // A null log is allowed and simply records nothing.
        if (log_ != nullptr) {
            log_->push_back(std::string(objectName()) + ":" + s);
        }
    }
    void showEvent(Event*) override { add("Show"); }
    void hideEvent(Event*) override { add("Hide"); }
    void moveEvent(MoveEvent* e) override { add("Move(" + std::to_string(e->x()) + "," + std::to_string(e->y()) + ")"); }
    void resizeEvent(ResizeEvent* e) override
    {
        add("Resize(" + std::to_string(e->width()) + "," + std::to_string(e->height()) + ")");
        // The entry is written before the base handler runs, so anything that handler triggers is
        // logged after the resize itself.
        JxWidget::resizeEvent(e);
    }

private:
    std::vector<std::string>* log_;
};

// Gives each test its own application on the off-screen platform. Tests written with plain TEST do
// without it, either because they need no application or because they check what happens before
// one exists.
class JxWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable must be in place before the application is constructed, and it is removed
        // after the application is gone.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
    }
    void TearDown() override
    {
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    std::unique_ptr<JxGuiApplication> app_;
};

// --- Events ---------------------------------------------------------------------------------

TEST(JxGuiEvents, ConstructorsCloneAndMapping)
{
    const KeyEvent key(0x41, false, true, false, 0, true, Event::KeyPress);
    EXPECT_EQ(key.type(), 8);
    // A key event starts out not accepted, while the close event below starts out accepted, so a
    // handler that does nothing has opposite results for the two.
    EXPECT_FALSE(key.isAccepted());
    EXPECT_FALSE(key.flag());
    std::unique_ptr<JxEvent> keyCopy(key.clone());
    // The copy is held through the base class, so this cast succeeds just when clone() kept the
    // real class of the event. It is an ASSERT because the result is used on the next line.
    ASSERT_NE(dynamic_cast<KeyEvent*>(keyCopy.get()), nullptr);
    EXPECT_EQ(static_cast<KeyEvent*>(keyCopy.get())->key(), 0x41);

    const CloseEvent close;
    EXPECT_EQ(close.type(), 17);
    EXPECT_TRUE(close.isAccepted());
    // The caller owns what clone() returns, hence the unique_ptr.
    std::unique_ptr<JxEvent> closeCopy(close.clone());
    EXPECT_NE(dynamic_cast<CloseEvent*>(closeCopy.get()), nullptr);
    EXPECT_TRUE(closeCopy->isAccepted());

    const MouseEvent move(Event::MouseMove, 3, 4, JxMouseButton::None, false, false, false);
    EXPECT_EQ(move.button(), JxMouseButton::None);
    // No global position was given, so it equals the local one, and the movement starts at 0.
    EXPECT_EQ(move.globalX(), 3);
    EXPECT_EQ(move.deltaX(), 0);

    // The mapping constructor: from one widget's coordinates into another's.
    JxWidget root;
    auto* a = new JxWidget(&root);
    auto* b = new JxWidget(&root);
    // The two siblings get different offsets, so a mapping that used just one of them, or swapped
    // them, would give a wrong position.
    a->move(10, 20);
    b->move(100, 50);
    MouseEvent press(Event::MouseButtonPress, 5, 6, JxMouseButton::Right, true, false, true);
    press.setGlobalPos(500, 600);
    press.setMovement(1, 2, 3.0, 4.0);
    press.accept();
    // This flag is set on purpose before the mapping. Button, modifiers, global position, movement
    // and the accepted state are carried over, but the in-dispatch mark must not be.
    press.setInDispatch(true);
    const MouseEvent mapped(press, a, b);
    // The offset of the source is added and that of the target taken away: x is 5 + 10 - 100 = -85
    // and y is 6 + 20 - 50 = -24.
    EXPECT_EQ(mapped.pos(), (JxPoint{5 + 10 - 100, 6 + 20 - 50}));
    EXPECT_EQ(mapped.button(), JxMouseButton::Right);
    EXPECT_TRUE(mapped.ctrl());
    EXPECT_TRUE(mapped.alt());
    EXPECT_EQ(mapped.globalX(), 500);
    EXPECT_EQ(mapped.deltaY(), 2);
    EXPECT_DOUBLE_EQ(mapped.velocityY(), 4.0);
    EXPECT_TRUE(mapped.isAccepted());
    EXPECT_FALSE(mapped.isInDispatch());
    // A null target leaves the position as it was. A null source, on the next line, means the
    // position is already absolute, so just b's offset is taken away, giving (-95, -44).
    EXPECT_EQ(MouseEvent(press, a, nullptr).pos(), press.pos());
    EXPECT_EQ(MouseEvent(press, nullptr, b).pos(), (JxPoint{5 - 100, 6 - 50})); // from screen coordinates
    const WheelEvent wheel(7, 8, -120, false, true, false);
    const WheelEvent wheelMapped(wheel, b, a);
    // Mapping the other way round, from b to a, gives 7 + 100 - 10 = 97.
    EXPECT_EQ(wheelMapped.x(), 7 + 100 - 10);
    EXPECT_EQ(wheelMapped.delta(), -120);
    EXPECT_TRUE(wheelMapped.shift());
}

class DispatchProbe : public JxWidget {
public:
    // Stores the flag as it was during delivery; after sendEvent returns it is already cleared and
    // could no longer be seen on the event.
    bool seenInDispatch = false;
    void keyPressEvent(KeyEvent* e) override { seenInDispatch = e->isInDispatch(); }
};

TEST(JxGuiEvents, InDispatchOnlyThroughNotify)
{
    {
        // This block runs before an application exists and its probe is gone before one is made.
        // The event is still delivered and the call returns true, but the in-dispatch mark stays
        // off.
        DispatchProbe probe;
        KeyEvent e(0x41, false, false, false, 0, true, Event::KeyPress);
        ASSERT_TRUE(detail::sendEvent(&probe, &e));
        EXPECT_FALSE(probe.seenInDispatch);
    }
    setenv("JX_PLATFORM", "offscreen", 1);
    // The application is declared before the probe, so the probe is destroyed first.
    JxGuiApplication app;
    DispatchProbe probe;
    KeyEvent e(0x41, false, false, false, 0, true, Event::KeyPress);
    ASSERT_TRUE(detail::sendEvent(&probe, &e));
    EXPECT_TRUE(probe.seenInDispatch);
    // The mark lasts just for the delivery, so the same event object is unmarked again afterwards.
    EXPECT_FALSE(e.isInDispatch());
    unsetenv("JX_PLATFORM");
}

TEST_F(JxWidgetTest, EventReturnsFalseForTypesItDoesNotHandle)
{
    JxWidget w;
    // Each type is sent as a plain Event. The widget must return false and also leave the accepted
    // flag untouched.
    for (int type : {1, 17, 18, 100}) {
        SCOPED_TRACE(type);
        Event e(type);
        EXPECT_FALSE(w.event(&e));
        EXPECT_FALSE(e.isAccepted());
    }
    CloseEvent close;
    // Even an event of the right class is not handled here, so the base widget leaves closing to
    // others. The event keeps its initial accepted state, which is why just the return value is
    // checked.
    EXPECT_FALSE(w.event(&close));
    // A type code whose class does not match is refused, not cast.
    Event fakeMouse(Event::MouseButtonPress);
    // The type code says mouse press, but the object is a plain Event, and casting it to
    // MouseEvent on the strength of the code would read members it doesn't have.
    EXPECT_FALSE(w.event(&fakeMouse));
    EXPECT_FALSE(w.event(nullptr));
}

// --- Properties and signal order ------------------------------------------------------------

TEST_F(JxWidgetTest, PropertyAndSignalOrder)
{
    std::vector<std::string> log;
    Recorder parent(&log);
    parent.setObjectName("p");
    auto* child = new Recorder(&log, &parent);
    child->setObjectName("c");
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // The rows run in order on the same two widgets, and each starts from the state the one before
    // left behind. A row that needs preparation clears the log inside its action, so just the last
    // step is compared. In each focus row the focus is lost before the signal of the change that
    // caused it.
    const std::vector<Case> cases = {
        {"disable focused", [&] { child->setFocus(true); log.clear(); child->setEnable(false); },
         {"c:FocusChanged(0)", "c:EnableChanged(0)"}},
        {"enable again, focus", [&] { child->setEnable(true); child->setFocus(true); },
         {"c:EnableChanged(1)", "c:FocusChanged(1)"}},
        {"NoFocus on focused", [&] { child->setFocusPolicy(FocusPolicyEnum::NoFocus); },
         {"c:FocusChanged(0)", "c:FocusPolicyChanged"}},
        {"focus refused with NoFocus", [&] { child->setFocus(true); }, {}},
        {"hide the focused widget's parent",
         [&] {
             // An earlier row left the policy at NoFocus, which refuses focus, so it is set back
             // before the child can take it. Hiding the parent then takes the focus from the child
             // before the parent reports its own Hide event and signal.
             child->setFocusPolicy(FocusPolicyEnum::Accept);
             child->setFocus(true);
             log.clear();
             parent.hide();
         },
         {"c:FocusChanged(0)", "p:Hide", "p:VisibleChanged(0)"}},
        {"show", [&] { parent.show(); }, {"p:Show", "p:VisibleChanged(1)"}},
        {"same value", [&] { parent.show(); parent.setEnable(true); parent.setToolTips(""); }, {}},
        {"case-only text change", [&] { parent.setToolTips("Tip"); parent.setToolTips("tip"); },
         {"p:ToolTipsChanged(Tip)", "p:ToolTipsChanged(tip)"}},
        {"disabled refuses focus", [&] { parent.setEnable(false); log.clear(); parent.setFocus(true); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.act();
        // An empty expected list means silence: setting a value that is already there sends no
        // signal, while "Tip" to "tip" counts as a change because text is compared with case.
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(JxWidgetTest, PropertiesByName)
{
    JxWidget w;
    jx::test::JxLogCapture capture;
    // Reading an unknown name gives an empty value and a log entry instead of failing.
    EXPECT_TRUE(w.property("Font").isEmpty());
    EXPECT_TRUE(capture.contains("Property not found: Font"));
    EXPECT_FALSE(w.hasProperty("Font"));

    const JxAny cursor = w.property("Cursor");
    EXPECT_EQ(cursor.typeName(), detail::typeName<CursorType>());
    // The value converts to the name of the enumerator, while its type name stays that of the
    // enum.
    EXPECT_EQ(cursor.toString(), JxString("Arrow"));
    EXPECT_EQ(w.cursor(), CursorType::Arrow);
    for (const char* name : {"FocusPolicy", "ToolTips", "Enable", "Focus", "Hover", "Visible", "Cursor", "StyleSheet"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(w.hasProperty(name));
        // The class name reported is the one that registered the property.
        EXPECT_EQ(w.propertyClassName(name), JxString("JxWidget"));
    }

    // Set by name through JxAny's conversions.
    EXPECT_TRUE(w.setProperty("Cursor", JxAny(JxString("i-beam"))));
    EXPECT_EQ(w.cursor(), CursorType::IBeam);
    // Older messages are dropped, so the check below can be met just by the conversion that
    // follows.
    capture.clear();
    // The call returns true although the text can't be read, because the fallback value is stored.
    // A value of an unsuitable type, further down, returns false and stores nothing.
    EXPECT_TRUE(w.setProperty("Cursor", JxAny(JxString("2nd")))); // unreadable: the fallback, logged
    EXPECT_EQ(w.cursor(), CursorType::Default);
    EXPECT_TRUE(capture.contains("Invalid int conversion"));
    EXPECT_TRUE(w.setProperty("FocusPolicy", JxAny(JxString("NoFocus"))));
    EXPECT_EQ(w.focusPolicy(), FocusPolicyEnum::NoFocus);
    EXPECT_TRUE(w.setProperty("Enable", JxAny(false)));
    EXPECT_FALSE(w.enable());
    // An unconvertible value changes nothing and says so.
    EXPECT_FALSE(w.setProperty("Enable", JxAny(std::vector<unsigned char>{1, 2})));
    EXPECT_FALSE(w.enable());
    EXPECT_FALSE(w.setProperty("ToolTips", JxAny(JxPoint{1, 2})));
    EXPECT_TRUE(w.toolTips().empty());
}

TEST_F(JxWidgetTest, NewChildStartsAtParentAndSharesItsWindow)
{
    JxWidget root;
    // The root is moved before the child exists, so the child has to take over the position when
    // it is constructed. Its geometry stays relative at (0, 0), and its absolute position is (30,
    // 40).
    root.move(30, 40);
    // Just the address of this variable matters; it serves as a recognisable window handle for the
    // comparison below.
    int dummy = 0;
    root.setNativeWindow({&dummy, nullptr});
    auto* child = new JxWidget(&root);
    EXPECT_EQ(child->absolutePosition(), (JxPoint{30, 40}));
    EXPECT_EQ(child->geometry(), (JxRect{0, 0, 100, 100}));
    EXPECT_EQ(child->nativeWindow().window, &dummy);
    EXPECT_EQ(child->cursor(), CursorType::Arrow);
    EXPECT_EQ(child->topLevelWidget(), &root);
    // The variable behind the handle is destroyed before the root, which was declared earlier, so
    // the handle is taken back first. Repaints queued for it are dropped as well.
    root.setNativeWindow({});
    detail::pendingRepaints_().clear();
}

TEST_F(JxWidgetTest, VisibilityCascadesWithoutTouchingTheChild)
{
    JxWidget root;
    auto* mid = new JxWidget(&root);
    auto* leaf = new JxWidget(mid);
    EXPECT_TRUE(leaf->isEffectivelyVisible());
    mid->hide();
    EXPECT_FALSE(leaf->isEffectivelyVisible());
    // The child's own flag stays true. Effective visibility is worked out from the widget and its
    // ancestors, which is why showing the parent again restores it without touching the child.
    EXPECT_TRUE(leaf->visible());
    mid->show();
    EXPECT_TRUE(leaf->isEffectivelyVisible());
    mid->setEnable(false);
    EXPECT_FALSE(leaf->isEffectivelyEnabled());
    EXPECT_TRUE(leaf->enable());
    EXPECT_EQ(JxWidgetTestAccess::styleStateMask(*leaf) & kStyleDisabled, 0); // the style bit stays the own Enable
}

// Writes down each effective-visibility notice it gets, with its name.
class VisibilityWatcher : public JxWidget {
public:
    VisibilityWatcher(std::vector<std::string>* log, const char* name, JxObject* parent)
        : JxWidget(parent), log_(log), name_(name)
    {
    }

protected:
    void effectiveVisibilityChanged_(bool visible) override
    {
        // A "?" is added when isEffectivelyVisible() disagrees with the notice. The expected lists
        // contain none, so the state must already be up to date when the notice is sent.
        log_->push_back(name_ + (visible ? "+" : "-") + (isEffectivelyVisible() == visible ? "" : "?"));
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST_F(JxWidgetTest, ShownDescendantsHearWhenAnAncestorTurnsTheirVisibility)
{
    std::vector<std::string> log;
    JxWidget root;
    auto* mid = new VisibilityWatcher(&log, "mid", &root);
    auto* leaf = new VisibilityWatcher(&log, "leaf", mid);
    auto* hidden = new VisibilityWatcher(&log, "hidden", mid);
    (void)new VisibilityWatcher(&log, "under-hidden", hidden);
    // The widget being hidden gets no notice, but its child does, since the child's visibility
    // changed without a call on the child itself.
    hidden->hide();
    EXPECT_EQ(log, (std::vector<std::string>{"under-hidden-"})) << "the hidden widget gets its Hide event instead";
    log.clear();

    // Both mid and leaf stop being visible. The hidden widget and its child were not visible
    // before, so nothing changes for them.
    root.hide();
    EXPECT_EQ(log, (std::vector<std::string>{"mid-", "leaf-"})) << "depth first, a hidden subtree skipped";
    log.clear();
    // While the root is hidden, hiding and showing mid changes its own flag but not whether
    // anything below it can be seen, so no notice is sent.
    mid->hide(); // already not shown: nothing turns
    mid->show();
    EXPECT_TRUE(log.empty());
    root.show();
    EXPECT_EQ(log, (std::vector<std::string>{"mid+", "leaf+"}));
    log.clear();
    (void)leaf;
}

// --- Geometry ------------------------------------------------------------------------------------

TEST_F(JxWidgetTest, GeometryBounds)
{
    struct Case {
        const char* name;
        const char* sheet;
        std::function<void(JxWidget&)> prepare;
        JxRect request;
        JxSize expected;
    };
    // Style bounds describe the content, and padding and border are added on both sides: the
    // minimum width is 50 + 4 + 4 + 1 + 1 = 60 and the height 10 + 8 + 2 = 20. A maximum of 30
    // with 2 of padding gives 34. In the last row the sum for the width passes INT_MAX and stops
    // there, while a height of 10 is raised to 40 by the two borders of 20.
    const std::vector<Case> cases = {
        {"min above max gives min", "", [](JxWidget& w) { w.setMaximumSize(50, 50); w.setMinimumSize(80, 90); },
         {0, 0, 500, 500}, {80, 90}},
        {"max applies", "", [](JxWidget& w) { w.setMaximumSize(50, 40); }, {0, 0, 500, 500}, {50, 40}},
        {"negative sizes end at the minimum", "", [](JxWidget&) {}, {0, 0, -5, -100}, {0, 0}},
        {"style minimum 50 + 4 + 4 + 2", "min-width: 50px; min-height: 10px; padding: 4px; border: 1px solid black",
         [](JxWidget&) {}, {0, 0, 1, 1}, {60, 20}},
        {"border style none adds nothing", "min-width: 50px; border-width: 3px; border-style: none", [](JxWidget&) {},
         {0, 0, 1, 1}, {50, 1}},
        {"style maximum", "max-width: 30px; max-height: 20px; padding: 2px", [](JxWidget&) {}, {0, 0, 500, 500},
         {34, 24}},
        {"huge style maximum clamps", "max-width: 2147483640px; padding-left: 100px; border: 20px solid red",
         [](JxWidget&) {}, {0, 0, INT_MAX, 10}, {INT_MAX, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxWidget w;
        // Sheet and explicit limits are in place before the geometry is requested, so the request
        // meets all the bounds at once.
        w.setStyleSheet(c.sheet);
        c.prepare(w);
        w.setGeometry(c.request);
        EXPECT_EQ(w.size(), c.expected);
    }
}

TEST_F(JxWidgetTest, StyleBoundsComputeInSixtyFourBits)
{
    JxWidget w;
    w.setStyleSheet("max-width: 2147483000px; padding: 1000px; border: 20px solid red;"
                    "min-width: 2147483000px; min-height: 5px");
    const JxWidget::StyleBounds b = JxWidgetTestAccess::styleBounds(w);
    // The exact sum is 2147483000 + 2000 + 40 = 2147485040, which is above INT_MAX. Added up in
    // int it would overflow, so the result has to be limited after a wider addition.
    EXPECT_EQ(b.maxWidth, INT_MAX);
    EXPECT_EQ(b.minWidth, INT_MAX);
    EXPECT_EQ(b.minHeight, 5 + 2000 + 40);
    EXPECT_EQ(b.maxHeight, INT_MAX); // not declared
    JxWidget plain;
    plain.setStyleSheet("max-width: 100px; padding: 5px");
    // Here 100 + 5 + 5 fits, so the limit must not change it.
    EXPECT_EQ(JxWidgetTestAccess::styleBounds(plain).maxWidth, 110); // what fits stays exact
}

TEST_F(JxWidgetTest, MovingAParentShiftsDescendantsWithOneMoveEvent)
{
    std::vector<std::string> log;
    Recorder root(&log);
    root.setObjectName("r");
    auto* mid = new Recorder(&log, &root);
    mid->setObjectName("m");
    auto* leaf = new Recorder(&log, mid);
    leaf->setObjectName("l");
    // The leaf gets an offset that differs from its parent's, so the absolute positions below show
    // that both were added.
    leaf->move(5, 6);
    log.clear();
    mid->move(10, 20);
    // The leaf logs nothing, because its position relative to its parent is the same. Just its
    // absolute position changes, to 10 + 5 = 15 and 20 + 6 = 26.
    EXPECT_EQ(log, (std::vector<std::string>{"m:Move(10,20)", "m:moved(10,20)"}));
    EXPECT_EQ(leaf->absolutePosition(), (JxPoint{15, 26}));
    EXPECT_EQ(leaf->geometry(), (JxRect{5, 6, 100, 100}));

    // Attaching gives each its own MoveEvent.
    Recorder other(&log);
    other.setObjectName("o");
    other.move(100, 200);
    log.clear();
    // The relative positions survive the change of parent, so the events repeat the old numbers.
    // The new absolute position of the leaf is 100 + 10 + 5 = 115 and 200 + 20 + 6 = 226.
    mid->setParent(&other);
    EXPECT_EQ(log, (std::vector<std::string>{"m:Move(10,20)", "m:moved(10,20)", "l:Move(5,6)", "l:moved(5,6)"}));
    EXPECT_EQ(leaf->absolutePosition(), (JxPoint{115, 226}));

    // resize keeps the position; move keeps the size.
    log.clear();
    mid->resize(30, 40);
    EXPECT_EQ(log, (std::vector<std::string>{"m:Resize(30,40)", "m:resized(30,40)"}));
    EXPECT_EQ(mid->geometry(), (JxRect{10, 20, 30, 40}));
    other.resize(300, 300);
    // Resizing must not reset the position; the widget was moved to (100, 200) before.
    EXPECT_EQ(other.absolutePosition(), (JxPoint{100, 200}));
}

TEST_F(JxWidgetTest, SetMinimumSizeRaisesASmallerMaximumAndGrows)
{
    JxWidget w;
    w.resize(20, 20);
    w.setMaximumSize(30, 300);
    // The new minimum width of 50 is above the maximum of 30, so the maximum is raised to 50, and
    // the current width grows from 20 to 50 as well. The negative height counts as 0 and leaves
    // the height of 20 alone.
    w.setMinimumSize(50, -4);
    EXPECT_EQ(w.minimumSize(), (JxSize{50, 0}));
    EXPECT_EQ(w.maximumSize(), (JxSize{50, 300}));
    EXPECT_EQ(w.size(), (JxSize{50, 20}));
    EXPECT_EQ(w.sizeHint(), (JxSize{50, 20}));
    EXPECT_EQ(w.minimumSizeHint(), (JxSize{50, 0}));
}

TEST_F(JxWidgetTest, UpdateOfAHiddenParentsChildAddsNothing)
{
    JxPlatformWindowCallbacks callbacks;
    // A real off-screen window supplies the handle, so updates have somewhere to go and an empty
    // list below has to come from the hidden parent. It is declared before the root and outlives
    // it.
    auto window = app_->platformIntegration()->createWindow("t", 200, 100, callbacks, {});
    JxWidget root;
    root.setNativeWindow({window->nativeHandle(), nullptr});
    auto* mid = new JxWidget(&root);
    auto* leaf = new JxWidget(mid);
    detail::pendingRepaints_().clear();
    mid->hide();
    // Hiding may itself queue a repaint of the area, so the list is emptied again and what follows
    // belongs to leaf->update() alone.
    detail::pendingRepaints_().clear();
    leaf->update();
    EXPECT_TRUE(detail::pendingRepaints_().empty());
    mid->show();
    detail::pendingRepaints_().clear();
    leaf->move(3, 3); // grown by 8 around the old and the new rectangle
    auto& pending = detail::pendingRepaints_();
    // The ASSERT guards the begin() below, which must not be read on an empty container.
    ASSERT_EQ(pending.size(), 1u);
    const detail::DirtyEntry& entry = pending.begin()->second;
    ASSERT_EQ(entry.count, 1);
    // The old rectangle ends at 100 and the new one at 103, so together they cover 0 to 103, and
    // growing by 8 gives -8 to 111. The entry holds edges, not a width and height, and both
    // rectangles were joined into one.
    EXPECT_EQ(entry.rects[0], (detail::DirtyRect{-8, -8, 111, 111}));
    root.setNativeWindow({});
    detail::pendingRepaints_().clear();
}

// --- Cascade -------------------------------------------------------------------------------------

class JxDerived : public JxWidget {
    JX_OBJECT(JxDerived, JxWidget)

public:
    // The default sheet is set in the constructor, so each object of this class has it without a
    // sheet of its own. The cascade test uses it to see how such a default ranks against a sheet
    // on an ancestor.
    explicit JxDerived(JxObject* parent = nullptr) : JxWidget(parent) { setDefaultStyleSheet("background: blue"); }
};

TEST_F(JxWidgetTest, Cascade)
{
    // Returns a colour of -1, -1, -1 when no background applies, so that "none" can't be mistaken
    // for a real colour such as black.
    auto background = [](JxWidget* w, int state = -1) {
        JxColor c;
        float a = 0;
        bool v = false;
        return w->styleBackground(state, c, a, v) ? c : JxColor{-1, -1, -1};
    };
    JxWidget root;
    auto* plain = new JxWidget(&root);
    auto* deep = new JxWidget(plain);
    auto* derived = new JxDerived(&root);
    root.setStyleSheet("background-color: red");
    EXPECT_EQ(background(&root), (JxColor{255, 0, 0}));
    EXPECT_EQ(background(deep), (JxColor{255, 0, 0})) << "a JxWidget's bare list reaches descendants";
    EXPECT_EQ(background(derived), (JxColor{0, 0, 255})) << "a derived-class default beats it";
    plain->setStyleSheet("background-color: lime");
    EXPECT_EQ(background(plain), (JxColor{0, 255, 0})) << "own beats ancestors";
    EXPECT_EQ(background(deep), (JxColor{0, 255, 0})) << "the nearer ancestor wins";
    plain->setStyleSheet("");
    EXPECT_EQ(background(plain), (JxColor{255, 0, 0})) << "\"\" removes own rules";

    // Both rules need a state, so a widget in neither state has no background at all. The red from
    // the previous sheet is gone, as setting a sheet replaces the old one.
    root.setStyleSheet("JxWidget:checked { background-color: yellow } JxWidget:hover { background-color: navy }");
    EXPECT_EQ(background(plain), (JxColor{-1, -1, -1}));
    EXPECT_TRUE(plain->setProperty("Checked", JxAny(true)));
    EXPECT_EQ(JxWidgetTestAccess::styleStateMask(*plain), kStyleChecked);
    EXPECT_EQ(background(plain), (JxColor{255, 255, 0})) << "dynamic Checked";
    EXPECT_TRUE(plain->setProperty("Checked", JxAny(JxString("true"))));
    EXPECT_EQ(JxWidgetTestAccess::styleStateMask(*plain), 0) << "a Checked that is no bool sets nothing";
    // This asks whether a rule for the state exists, not whether the widget is in it: nothing here
    // has hover. After the sheet is replaced the answer must change, so a stored answer may not
    // outlive the sheet.
    EXPECT_TRUE(plain->hasStateStyle(kStyleHover, "background-color"));
    root.setStyleSheet("background-color: red");
    EXPECT_FALSE(plain->hasStateStyle(kStyleHover, "background-color"));
    EXPECT_FALSE(plain->hasStateStyle(kStyleHover, "color"));

    JxLabelLike label;
    // Both selectors fit the label, and the value from its own class is used. With just the base
    // rule left, the next check gets that value, since a rule for a base class covers derived
    // ones.
    label.setStyleSheet("JxWidget { qproperty: w } JxLabelLike { qproperty: l }");
    EXPECT_EQ(label.styleSheetProperty("qproperty"), JxString("l"));
    label.setStyleSheet("JxWidget { qproperty: w }");
    EXPECT_EQ(label.styleSheetProperty("qproperty"), JxString("w"));
    label.setStyleSheet("JxLabelLike::pane { border-top-width: 2px }");
    EXPECT_EQ(label.styleSheetSubControlProperty("pane", "border-top-width"), JxString("2px"));
    EXPECT_EQ(label.styleSheetProperty(""), JxString());
}

TEST_F(JxWidgetTest, ClassChainAndAnyStyleBytes)
{
    JxLabelLike label;
    // The chain runs from the most derived class to the base.
    EXPECT_EQ(JxWidgetTestAccess::styleClassChain(label),
              (std::vector<JxString>{"JxLabelLike", "JxWidget", "JxObject"}));
    static const char kBytes[] = "\xff{\x00}::{{;;:\x80";
    // The array contains a zero byte, so the length is passed explicitly; reading up to the first
    // zero would cut it short. One is taken off for the terminator.
    const std::string bytes(kBytes, sizeof(kBytes) - 1);
    label.setStyleSheet(JxString(bytes));
    label.setStyleSheet("}}}{ background-color: #zzzzzz ; color");
    label.setStyleSheet("%1 %2 background: red");
    JxColor c;
    float a = 0;
    bool v = false;
    (void)label.styleBackground(-1, c, a, v); // any text yields a sheet; nothing throws
    // After the broken sheets the widget must still take a new size normally.
    label.resize(10, 10);
    EXPECT_EQ(label.width(), 10);
}

TEST_F(JxWidgetTest, DisabledBitAppliesAtTheNextResolve)
{
    JxWidget w;
    w.setStyleSheet("JxWidget { color: red } JxWidget:disabled { color: gray }");
    // State -1 stands for the widget's current state, so the same call gives red first and gray
    // once the widget is disabled, without the sheet being set again.
    EXPECT_EQ(w.styleTextColor(-1, {}), (JxColor{255, 0, 0}));
    w.setEnable(false);
    EXPECT_EQ(w.styleTextColor(-1, {}), (JxColor{128, 128, 128}));
    w.setFont(JxFont(u"Segoe UI", 12));
    // The sheet has no font rule, so the size set with setFont() is what remains.
    EXPECT_EQ(w.styleFont(-1).pointSize(), 12);
}

// --- Performance trace -------------------------------------------------------------------------

TEST(JxWidgetPerfTrace, OnlyWhenSetAndNotZero)
{
    // Just an unset, empty or exact "0" value turns the trace off. "00" is on, so the text is
    // compared and not read as a number.
    for (auto [value, on] : std::vector<std::pair<const char*, bool>>{
             {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"00", true}, {"yes", true}}) {
        SCOPED_TRACE(value == nullptr ? "(unset)" : value);
        EXPECT_EQ(detail::widgetPerfTraceSetting(value), on);
    }
    auto& table = detail::widgetPerfTraceTable_();
    table.clear();
    setenv("JX_WIDGET_PERF_TRACE", "0", 1);
    // The setting has to be read again after each change of the variable, as setenv alone doesn't
    // reach the stored value.
    detail::rereadWidgetPerfTrace_();
    {
        JxWidget w;
        w.update();
        // The scope object records its time when it is destroyed at the end of the block, so the
        // table is checked after the brace.
        JxWidgetPerfScope scope("paintEvent");
    }
    EXPECT_TRUE(table.empty());
    setenv("JX_WIDGET_PERF_TRACE", "1", 1);
    detail::rereadWidgetPerfTrace_();
    {
        JxWidget w;
        w.update();
        w.invalidateRect();
        JxWidgetPerfScope scope("paintEvent");
    }
    // The first two counts are lower bounds, because the widget may make such calls itself. The
    // scope was opened once by hand, so its count is exact.
    EXPECT_GE(table["update"].count, 1u);
    EXPECT_GE(table["invalidateRect"].count, 1u);
    EXPECT_EQ(table["paintEvent"].count, 1u);
    EXPECT_GE(table["paintEvent"].maxMs, 0.0);
    unsetenv("JX_WIDGET_PERF_TRACE");
    // The table and the setting outlast this test, so both are put back to keep later tests from
    // tracing.
    detail::rereadWidgetPerfTrace_();
    table.clear();
}

} // namespace
} // namespace jx
