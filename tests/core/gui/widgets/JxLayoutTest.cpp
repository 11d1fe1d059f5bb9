// Layout items, size policies and the layout base: policy names, class defaults and their
// override by properties, spacers, when a pass runs, installing a layout on a widget and
// the adoption of the widgets it holds.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxAbstractLayout.h"

#include "core/gui/widgets/JxBoxLayout.h"
#include "core/gui/widgets/JxLayoutItem.h"
#include "core/gui/widgets/JxLayoutTestWidgets.h"
#include "core/object/JxPointer.h"
#include "core/types/JxAny.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace jx {
namespace {

using test::CountingLayout;
using test::HintWidget;
using P = JxSizePolicy;

// Spaces, tabs and line ends around the text are dropped, a scope up to "::" is cut off, and the
// rest must match a name with its exact case. "Scope:: Ignored " thus yields 13, while "expanding"
// and "Expanding::", which leaves no name, fall back to 1, the value of Minimum.
TEST(JxSizePolicyTest, ParsesNamesAsWritten)
{
    const struct {
        const char* text;
        int policy;
    } cases[] = {
        {"Fixed", 0},
        {"Minimum", 1},
        {"MinimumExpanding", 3},
        {"Maximum", 4},
        {"Preferred", 5},
        {"Expanding", 7},
        {"Ignored", 13},
        {" \t Expanding\r\n", 7},
        {"JxSizePolicy::Ignored", 13},
        {"Scope:: Ignored ", 13},
        {"expanding", 1},
        {"", 1},
        {"Stretchy", 1},
        {"Expanding::", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JxAbstractLayout::parseSizePolicy(c.text), c.policy);
    }
}

// The way back has another fallback than the parser: a value without a name reads "Preferred", not
// "Minimum". The values have gaps, so 2 lies between two named policies and still counts as
// unknown. A round trip of 99 through both functions therefore ends at 5.
TEST(JxSizePolicyTest, NamesValuesAndCallsTheRestPreferred)
{
    const struct {
        int policy;
        const char* name;
    } cases[] = {{0, "Fixed"},     {1, "Minimum"},    {3, "MinimumExpanding"}, {4, "Maximum"}, {5, "Preferred"},
                 {7, "Expanding"}, {13, "Ignored"},   {2, "Preferred"},        {-1, "Preferred"}, {99, "Preferred"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(JxAbstractLayout::sizePolicyName(c.policy), c.name);
    }
}

// The lookup compares the whole name with its case, so "jxlineedit" misses the line edit's entry
// and gets the same Preferred pair as a plain widget. The first member of a pair is the horizontal
// policy, the second the vertical one.
TEST(JxSizePolicyTest, DefaultsFollowTheExactClassName)
{
    const struct {
        const char* className;
        JxSizePolicyPair pair;
    } cases[] = {
        {"JxPushButton", {P::Minimum, P::Fixed}},       {"JxCheckBox", {P::Minimum, P::Fixed}},
        {"JxLineEdit", {P::Expanding, P::Fixed}},       {"JxComboBox", {P::Preferred, P::Fixed}},
        {"JxSpinBox", {P::Preferred, P::Fixed}},        {"JxTabWidget", {P::Expanding, P::Expanding}},
        {"JxTextEdit", {P::Expanding, P::Expanding}},   {"JxPlainTextEdit", {P::Expanding, P::Expanding}},
        {"jxlineedit", {P::Preferred, P::Preferred}},   {"JxWidget", {P::Preferred, P::Preferred}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(JxAbstractLayout::defaultSizePolicyForClass(c.className), c.pair);
    }
    // A null widget is valid input and gets the general default.
    EXPECT_EQ(JxAbstractLayout::sizePolicyForWidget(nullptr), (JxSizePolicyPair{P::Preferred, P::Preferred}));
}

TEST(JxSizePolicyTest, TextPropertiesOverrideTheClassDefault)
{
    // The last argument is what className() returns, and that is how the policy lookup takes this
    // widget for a line edit.
    HintWidget edit({50, 20}, {0, 0}, nullptr, "JxLineEdit");
    EXPECT_EQ(JxAbstractLayout::sizePolicyForWidget(&edit), (JxSizePolicyPair{P::Expanding, P::Fixed}));
    ASSERT_TRUE(edit.setProperty("VerticalPolicy", JxAny(JxString("Expanding"))));
    EXPECT_EQ(JxAbstractLayout::sizePolicyForWidget(&edit), (JxSizePolicyPair{P::Expanding, P::Expanding}));
    // A text that is present but unknown does not bring the class default back. It goes through
    // the parser's fallback, so the horizontal policy becomes Minimum and not the line edit's
    // Expanding; the vertical override set before stays.
    ASSERT_TRUE(edit.setProperty("HorizontalPolicy", JxAny(JxString("Bogus"))));
    EXPECT_EQ(JxAbstractLayout::sizePolicyForWidget(&edit), (JxSizePolicyPair{P::Minimum, P::Expanding}));
}

// A policy property of another type used to throw the variant's mismatch error out of
// the pass, inside resize handling; it now reads as absent.
TEST(JxSizePolicyTest, APropertyThatHoldsNoTextKeepsTheClassDefault)
{
    HintWidget button({60, 30}, {0, 0}, nullptr, "JxPushButton");
    // 7 is also the number of Expanding, so the expected Minimum shows that an integer is not
    // taken as a policy value.
    ASSERT_TRUE(button.setProperty("HorizontalPolicy", JxAny(7)));
    ASSERT_TRUE(button.setProperty("VerticalPolicy", JxAny(true)));
    JxSizePolicyPair pair;
    EXPECT_NO_THROW(pair = JxAbstractLayout::sizePolicyForWidget(&button));
    EXPECT_EQ(pair, (JxSizePolicyPair{P::Minimum, P::Fixed}));

    // Inside a pass run by a resize: the button keeps its Fixed height, centred.
    JxWidget window;
    window.resize(300, 100);
    auto* box = new JxHorizontalLayout;
    auto* inBox = new HintWidget({50, 30}, {0, 0}, nullptr, "JxPushButton");
    box->addWidget(inBox);
    window.setLayout(box);
    // Set after the layout was installed, so the first pass used the class defaults. The resize
    // below needs a new width, since an equal size would not start a pass.
    ASSERT_TRUE(inBox->setProperty("VerticalPolicy", JxAny(7)));
    EXPECT_NO_THROW(window.resize(320, 100));
    // Margins of 8 leave 304 x 84 of the 320 x 100 window. The only item takes the full width, and
    // its fixed height of 30 is centred: 8 + (84 - 30) / 2 = 35.
    EXPECT_EQ(inBox->geometry(), (JxRect{8, 35, 304, 30}));
}

TEST(JxLayoutItemTest, SpacersClampTheirExtentAndFollowTheirPolicies)
{
    const JxSpacerItem negative(-5, 12, P::Fixed, P::Fixed);
    EXPECT_EQ(negative.sizeHint(), (JxSize{0, 12}));

    // Maximum may shrink but not grow, so the width ranges from 0 to 20. MinimumExpanding may grow
    // but not shrink, so the height ranges from 10 to INT_MAX.
    JxSpacerItem spacer(20, 10, P::Maximum, P::MinimumExpanding);
    EXPECT_EQ(spacer.minimumSize(), (JxSize{0, 10}));
    EXPECT_EQ(spacer.maximumSize(), (JxSize{20, INT_MAX}));
    EXPECT_EQ(spacer.sizeHint(), (JxSize{20, 10}));
    // The directions are bits, 1 for horizontal and 2 for vertical; here only the vertical policy
    // expands.
    EXPECT_EQ(spacer.expandingDirections(), 2);
    // Empty means that there is no widget to show, even though the spacer takes up 20 x 10.
    EXPECT_TRUE(spacer.isEmpty());
    EXPECT_EQ(spacer.spacerItem(), &spacer);
    EXPECT_EQ(spacer.widget(), nullptr);
    spacer.setGeometry({1, 2, 3, 4});
    EXPECT_EQ(spacer.geometry(), (JxRect{1, 2, 3, 4}));
    // Ignored does not count as expanding, which leaves the horizontal bit alone.
    EXPECT_EQ(JxSpacerItem(0, 0, P::Expanding, P::Ignored).expandingDirections(), 1);
}

TEST(JxLayoutItemTest, AWidgetItemPlacesItsWidgetAndForgetsOneDestroyed)
{
    JxWidget parent;
    parent.setGeometry(10, 20, 200, 200);
    auto* child = new HintWidget({40, 30}, {5, 6}, &parent);
    JxWidgetItem item(child);
    EXPECT_EQ(item.sizeHint(), (JxSize{40, 30}));
    EXPECT_EQ(item.minimumSize(), (JxSize{5, 6}));
    EXPECT_EQ(item.maximumSize(), (JxSize{INT_MAX, INT_MAX}));
    EXPECT_FALSE(item.isEmpty());
    item.setGeometry({3, 4, 50, 60});
    EXPECT_EQ(item.geometry(), (JxRect{3, 4, 50, 60}));
    EXPECT_EQ(child->geometry(), (JxRect{3, 4, 50, 60}));
    // The item's rectangle is in the parent's coordinates: 10 + 3 and 20 + 4.
    EXPECT_EQ(child->absolutePosition(), (JxPoint{13, 24}));

    // The widget dies while the item still refers to it. The item must notice this, as a layout
    // goes on asking its items for hints and placing them.
    delete child;
    EXPECT_EQ(item.widget(), nullptr);
    EXPECT_TRUE(item.isEmpty());
    EXPECT_EQ(item.sizeHint(), (JxSize{0, 0}));
    item.setGeometry({0, 0, 10, 10}); // touches nothing
    EXPECT_EQ(item.geometry(), (JxRect{0, 0, 10, 10}));
}

TEST(JxAbstractLayoutTest, APassGetsTheRectangleInsideTheMargins)
{
    JxWidget window;
    window.resize(100, 40);
    auto* layout = new CountingLayout;
    window.setLayout(layout);
    EXPECT_EQ(layout->passes, 1);
    // The default margin of 8 on each side leaves 100 - 16 by 40 - 16.
    EXPECT_EQ(layout->last, (JxRect{8, 8, 84, 24}));
    EXPECT_EQ(layout->lastGeometry(), (JxRect{8, 8, 84, 24}));
    EXPECT_FALSE(layout->isDirty());

    window.resize(16, 100); // width 0 inside the margins: no pass, still clean
    EXPECT_EQ(layout->passes, 1);
    // A skipped pass must not clear the dirty mark, or the change would be lost once the window
    // has room again. The resize further up left the layout clean only because nothing had changed
    // in it.
    layout->invalidate();
    window.resize(16, 120);
    EXPECT_EQ(layout->passes, 1);
    EXPECT_TRUE(layout->isDirty());
}

// The counter adds up over the whole case: 1 for installing, 2 after the first resize, 3 to 6 for
// the four setters, and 7 for the activation after invalidate(). A step that ran an extra pass
// would shift each later count.
TEST(JxAbstractLayoutTest, APassRunsAfterAChangeOrANewSizeOnly)
{
    JxWidget window;
    auto* layout = new CountingLayout;
    window.setLayout(layout);
    ASSERT_EQ(layout->passes, 1);
    window.resize(200, 90);
    window.resize(200, 90);
    EXPECT_EQ(layout->passes, 2);
    window.move(30, 40); // a pure move
    EXPECT_EQ(layout->passes, 2);
    layout->setSpacing(layout->spacing()); // unchanged value, still a change
    EXPECT_EQ(layout->passes, 3);
    layout->setSpacing(-4);
    EXPECT_EQ(layout->spacing(), 0);
    layout->setContentsMargins(-3);
    EXPECT_EQ(layout->last, (JxRect{0, 0, 200, 90}));
    // The order is left, top, right, bottom: 200 - 0 - 4 = 196 wide and 90 - 2 - 6 = 82 high.
    layout->setContentsMargins(0, 2, 4, 6);
    EXPECT_EQ(layout->last, (JxRect{0, 2, 196, 82}));
    window.setLayout(layout); // the same layout again: activation only
    EXPECT_EQ(layout->passes, 6);
    layout->invalidate();
    window.setLayout(layout);
    EXPECT_EQ(layout->passes, 7);
}

TEST(JxAbstractLayoutTest, WithoutAWidgetNothingRuns)
{
    CountingLayout layout;
    layout.activate();
    layout.setSpacing(3);
    EXPECT_EQ(layout.passes, 0);
    EXPECT_TRUE(layout.isDirty());
    // The negative size marks a layout that has not had a pass, which no real content rectangle
    // can be mistaken for.
    EXPECT_EQ(layout.lastGeometry(), (JxRect{0, 0, -1, -1}));
}

TEST(JxWidgetLayoutTest, ReplacingALayoutDeletesTheOldOne)
{
    JxWidget window;
    auto* first = new CountingLayout;
    window.setLayout(first);
    EXPECT_EQ(window.layout(), first);
    EXPECT_EQ(first->parent(), &window);
    EXPECT_EQ(first->parentWidget(), &window);
    // The guarded pointer turns null when the object is destroyed, so the deletion can be checked
    // without touching the old raw pointer.
    JxPointer<JxObject> firstAlive(first);

    auto* second = new CountingLayout;
    window.setLayout(second);
    EXPECT_TRUE(firstAlive.isNull());
    EXPECT_EQ(window.layout(), second);

    JxPointer<JxObject> secondAlive(second);
    // Passing null is the way to remove a layout, and it deletes the old one just as a replacement
    // does.
    window.setLayout(nullptr);
    EXPECT_TRUE(secondAlive.isNull());
    EXPECT_EQ(window.layout(), nullptr);
    window.resize(300, 300); // nothing left to activate
}

TEST(JxWidgetLayoutTest, ALayoutTakenByAnotherWidgetLeavesTheFirst)
{
    JxWidget a, b;
    auto* layout = new CountingLayout;
    a.setLayout(layout);
    // The layout moves with its ownership: the first widget has to forget it without deleting it,
    // as the second now holds the same object.
    b.setLayout(layout);
    EXPECT_EQ(a.layout(), nullptr);
    EXPECT_EQ(b.layout(), layout);
    EXPECT_EQ(layout->parentWidget(), &b);
    // Taken after the second widget's own installing pass, so that only a pass caused by the first
    // widget could change it.
    const int passes = layout->passes;
    a.resize(300, 300);
    EXPECT_EQ(layout->passes, passes);

    JxWidget c;
    auto* owned = new CountingLayout;
    c.setLayout(owned);
    delete owned; // deleted directly: the widget lets it go
    EXPECT_EQ(c.layout(), nullptr);
    // Would activate a destroyed layout if the widget had kept its pointer.
    c.resize(250, 250);
}

TEST(JxWidgetLayoutTest, ALayoutBuiltOnItsWidgetIsInstalledInPlace)
{
    JxWidget window;
    window.resize(200, 100);
    auto* column = new JxVerticalLayout(&window);
    EXPECT_EQ(column->parent(), &window);
    EXPECT_EQ(window.layout(), nullptr); // built on it, not yet installed
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new HintWidget({200, 28}, {0, 0});
    column->addWidget(bar, 0, 28); // with a widget already: reparented and placed
    // The stretch takes the 100 - 28 = 72 pixels left over, which keeps the bar at the top with
    // its height of 28.
    column->addStretch(1);
    EXPECT_EQ(bar->parent(), &window);
    EXPECT_EQ(bar->geometry(), (JxRect{0, 0, 200, 28}));
    window.setLayout(column);
    EXPECT_EQ(window.layout(), column);
    window.resize(300, 100);
    EXPECT_EQ(bar->geometry(), (JxRect{0, 0, 300, 28}));
}

TEST(JxWidgetLayoutTest, ALayoutThatOutlivesItsWidgetManagesNothing)
{
    // Becomes the layout's owner below and deletes it at the end of the case.
    JxObject keeper;
    auto* window = new JxWidget;
    auto* layout = new CountingLayout;
    window->setLayout(layout);
    layout->setParent(&keeper); // moved away: no longer the window's
    EXPECT_EQ(window->layout(), nullptr);
    delete window;
    EXPECT_EQ(layout->parentWidget(), nullptr);
    const int passes = layout->passes;
    layout->setSpacing(2);
    EXPECT_EQ(layout->passes, passes);
}

TEST(JxWidgetLayoutTest, TheLayoutGivesTheHintAndRaisesTheMinimum)
{
    JxWidget window;
    window.resize(40, 30);
    // Without a layout the hint is the widget's current size.
    EXPECT_EQ(window.sizeHint(), (JxSize{40, 30}));
    auto* box = new JxHorizontalLayout;
    box->addWidget(new HintWidget({100, 20}, {30, 10}));
    box->addWidget(new HintWidget({50, 40}, {20, 15}));
    window.setLayout(box);
    EXPECT_EQ(window.sizeHint(), (JxSize{8 + 100 + 8 + 50 + 8, 8 + 40 + 8}));
    // Widths add up along the row to 74, while the height is that of the tallest item with its
    // margins, 8 + 15 + 8 = 31.
    EXPECT_EQ(window.minimumSizeHint(), (JxSize{8 + 30 + 8 + 20 + 8, 8 + 15 + 8}));
    window.setMinimumSize(200, 0);
    EXPECT_EQ(window.minimumSizeHint(), (JxSize{200, 31}));
    // The maximum has the last word: the hint's 174 x 56 is first raised to a width of 200 and
    // then cut to a height of 25, and even the minimum that the layout asks for drops from 31 to
    // 25.
    window.setMaximumSize(250, 25);
    EXPECT_EQ(window.sizeHint(), (JxSize{200, 25}));
    EXPECT_EQ(window.minimumSizeHint(), (JxSize{200, 25}));
}

// Geometry is relative to the parent, so adoption changes the parent of the panel alone and the
// widgets below it move along. The leaf ends 5 + 7 and 6 + 8 from the panel's corner, wherever the
// layout puts the panel.
TEST(JxWidgetLayoutTest, AdoptionKeepsTheDescendantsInPlace)
{
    JxWidget elsewhere;
    elsewhere.setGeometry(500, 400, 300, 300);
    auto* panel = new JxWidget(&elsewhere);
    panel->setGeometry(30, 40, 120, 80);
    auto* inner = new JxWidget(panel);
    inner->setGeometry(5, 6, 50, 40);
    auto* leaf = new JxWidget(inner);
    leaf->setGeometry(7, 8, 20, 10);

    JxWidget window;
    window.setGeometry(10, 20, 400, 300);
    auto* mine = new JxWidget(&window);
    mine->setGeometry(60, 70, 33, 44);
    auto* mineChild = new JxWidget(mine);
    mineChild->setGeometry(1, 2, 3, 4);

    auto* box = new JxVerticalLayout;
    box->addWidget(panel, 0, 80);
    box->addWidget(mine, 0, 44);
    EXPECT_EQ(panel->parent(), &elsewhere); // no widget yet: nothing moves
    window.setLayout(box);

    EXPECT_EQ(panel->parent(), &window);
    EXPECT_EQ(elsewhere.childWidgets().size(), 0u);
    EXPECT_EQ(inner->geometry(), (JxRect{5, 6, 50, 40}));
    EXPECT_EQ(leaf->geometry(), (JxRect{7, 8, 20, 10}));
    const JxPoint p = panel->absolutePosition();
    EXPECT_EQ(inner->absolutePosition(), (JxPoint{p.x + 5, p.y + 6}));
    EXPECT_EQ(leaf->absolutePosition(), (JxPoint{p.x + 12, p.y + 14}));
    // Already the window's child: not reparented, its order among the children kept.
    EXPECT_EQ(window.children().front(), mine);
    EXPECT_EQ(mineChild->geometry(), (JxRect{1, 2, 3, 4}));
}

TEST(JxWidgetLayoutTest, AdoptionIgnoresTheOwnerAndOtherObjects)
{
    JxWidget owner;
    JxObject plain;
    // Taking the owner in would make it its own parent; an object that is no widget has no
    // geometry to manage.
    JxWidgetTestAccess::adoptLayoutWidget(&owner, &owner);
    JxWidgetTestAccess::adoptLayoutWidget(&owner, &plain);
    EXPECT_EQ(plain.parent(), nullptr);
    EXPECT_TRUE(owner.children().empty());
}

TEST(JxWidgetLayoutTest, CollectedGeometryPutsASubtreeBack)
{
    JxWidget root;
    auto* a = new JxWidget(&root);
    a->setGeometry(10, 10, 100, 50);
    auto* b = new JxWidget(a);
    b->setGeometry(4, 5, 30, 20);
    auto* c = new JxWidget(&root);
    c->setGeometry(0, 60, 10, 10);

    std::vector<JxWidgetGeometry> records;
    root.collectSubtreeGeometry(records);
    // The records run depth first, each parent ahead of its children, and leave out the root
    // itself.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].widget, a);
    EXPECT_EQ(records[1].widget, b);
    EXPECT_EQ(records[2].widget, c);
    EXPECT_EQ(records[1].geometry, (JxRect{4, 5, 30, 20}));

    a->setGeometry(0, 0, 10, 10);
    b->setGeometry(1, 1, 1, 1);
    delete c; // a dead entry is skipped
    JxWidget::applySubtreeGeometry(records);
    EXPECT_EQ(a->geometry(), (JxRect{10, 10, 100, 50}));
    EXPECT_EQ(b->geometry(), (JxRect{4, 5, 30, 20}));
}

} // namespace
} // namespace jx
