// Box layouts: sizes along the line from minimums, hints, stretch factors, fixed extents
// and policies; placement across it; insertion rules; sums that would wrap an int.
#include "core/gui/widgets/JxBoxLayout.h"

#include "core/gui/widgets/JxLayoutTestWidgets.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace jx {
namespace {

using test::HintWidget;
using test::SizedItem;
using P = JxSizePolicy;

// A widget of the given width (margins 8 each side) with a horizontal layout installed.
struct Row {
    explicit Row(int width, int height = 100)
    {
        // With margins of 8 on each side, a width of 300 leaves 284 of content and a height of 100
        // leaves 84; most expected numbers below start from these.
        window.resize(width, height);
        box = new JxHorizontalLayout;
        window.setLayout(box);
    }
    // A fixedExtent of -1 means no fixed extent, while 0 is a real one. className picks the
    // defaults a widget gets from its class; JxPushButton, for one, brings a vertical policy of
    // Fixed.
    HintWidget* add(JxSize hint, JxSize minimum = {0, 0}, int stretch = 0, int fixedExtent = -1,
                    const char* className = "HintWidget")
    {
        auto* w = new HintWidget(hint, minimum, nullptr, className);
        box->addWidget(w, stretch, fixedExtent);
        return w;
    }
    JxWidget window;
    JxHorizontalLayout* box = nullptr;
};

std::vector<JxRect> geometries(const JxBoxLayout& box)
{
    std::vector<JxRect> out;
    for (const auto& e : box.entries()) {
        out.push_back(e.item->geometry());
    }
    return out;
}

// Content 284 less two gaps of 8 is 268; the hints take 150, leaving 118. That is 39 each and 1
// over, which goes to the first widget: 90, 89, 89.
TEST(JxBoxLayoutTest, GrowingWidgetsShareTheSpareWidthFirstOnesFirst)
{
    Row row(300);
    for (int i = 0; i < 3; ++i) {
        row.add({50, 20});
    }
    EXPECT_EQ(geometries(*row.box),
              (std::vector<JxRect>{{8, 8, 90, 84}, {106, 8, 89, 84}, {203, 8, 89, 84}}));
}

// The spacer costs a gap as well: 284 - 24 - 150 leaves 110. It goes to the spacer whole, so the
// widgets stay at their hint of 50 even though they can grow.
TEST(JxBoxLayoutTest, AnExpandingSpacerTakesAllTheSpareWidth)
{
    Row row(300);
    for (int i = 0; i < 3; ++i) {
        row.add({50, 20});
    }
    row.box->addStretch(0);
    EXPECT_EQ(geometries(*row.box),
              (std::vector<JxRect>{{8, 8, 50, 84}, {66, 8, 50, 84}, {124, 8, 50, 84}, {182, 8, 110, 84}}));
}

// Expanding entries are tried first, then growing spacers, then growing widgets. The first group
// found takes the spare 176 and ends at 50 + 176 = 226; if there is none, the space stays unused.
TEST(JxBoxLayoutTest, ReceiversOfSpareSpaceFollowTheFirstRuleThatFindsAny)
{
    // Content 284, two entries of 50: 176 spare.
    const struct {
        const char* name;
        int firstPolicy;  // horizontal policy of the first widget
        bool spacer;      // a Minimum spacer of width 50 second, else a widget of class Fixed
        std::vector<int> widths;
    } cases[] = {
        {"ExpandingWidgetBeatsGrowingSpacer", P::Expanding, true, {226, 50}},
        {"GrowingSpacerBeatsGrowingWidget", P::Preferred, true, {50, 226}},
        {"GrowingWidgetOnly", P::Preferred, false, {226, 50}},
        {"NothingGrows", P::Fixed, false, {50, 50}},
        {"IgnoredCountsAsGrowing", P::Ignored, false, {226, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row row(300);
        HintWidget* first = row.add({50, 20});
        ASSERT_TRUE(first->setProperty("HorizontalPolicy", JxAny(JxAbstractLayout::sizePolicyName(c.firstPolicy))));
        if (c.spacer) {
            row.box->insertItem(1, new JxSpacerItem(50, 0, P::Minimum, P::Minimum), 0, -1);
        } else {
            HintWidget* second = row.add({50, 20});
            ASSERT_TRUE(second->setProperty("HorizontalPolicy", JxAny(JxString("Fixed"))));
        }
        row.box->invalidate(); // a property change alone runs no pass
        row.box->activate();
        const auto g = geometries(*row.box);
        EXPECT_EQ(g[0].width, c.widths[0]);
        EXPECT_EQ(g[1].width, c.widths[1]);
    }
}

// The hints need 200 of 150, so 50 must go. The widgets can give up 80 and 50 before reaching
// their minimums; exact shares would be about 30.8 and 19.2, and in whole pixels they lose 30 and
// 20.
TEST(JxBoxLayoutTest, ADeficitComesFromWhatEachCanGiveUp)
{
    Row row(150 + 16 + 8); // available 150
    row.add({100, 20}, {20, 0});
    row.add({100, 20}, {50, 0});
    const auto g = geometries(*row.box);
    EXPECT_EQ(g[0].width, 70);
    EXPECT_EQ(g[1].width, 80);
    EXPECT_EQ(g[1].x, 8 + 70 + 8);
}

// Hints of 0 make the whole 92 spare. Split 1:2 that is 30.67 and 61.33; the first is cut to 30
// and the second gets the remaining 62, so no pixel is lost. Likewise 100 splits into 33 and 67.
TEST(JxBoxLayoutTest, StretchFactorsShareTheSpareWidth)
{
    Row row(100 + 16 + 8); // two entries of hint 0: 100 spare
    row.add({0, 20}, {0, 0}, 1);
    row.add({0, 20}, {0, 0}, 2);
    row.add({0, 20}, {0, 0}, 0, -1, "JxPushButton"); // stretch 0 among stretched: nothing
    // Three entries: available 100 + 8 - 16 = 92.
    const auto g = geometries(*row.box);
    EXPECT_EQ(g[0].width, 30);
    EXPECT_EQ(g[1].width, 62);
    EXPECT_EQ(g[2].width, 0);

    Row two(100 + 16 + 8);
    two.add({0, 20}, {0, 0}, 1);
    two.add({0, 20}, {0, 0}, 2);
    EXPECT_EQ(geometries(*two.box)[0].width, 33);
    EXPECT_EQ(geometries(*two.box)[1].width, 67);
}

// The minimums need 400 of the 276 available. Each widget stays at 200 rather than shrink below
// it, and the second ends at 416, beyond the window's 300.
TEST(JxBoxLayoutTest, MinimumsThatDoNotFitOverflowTheContent)
{
    Row row(300);
    row.add({250, 20}, {200, 0});
    row.add({250, 20}, {200, 0});
    EXPECT_EQ(geometries(*row.box), (std::vector<JxRect>{{8, 8, 200, 84}, {216, 8, 200, 84}}));
}

// Sums of int extents used to wrap: two minimums of 2147483647 read as a negative total,
// so the pass took the wrong branch and grew sizes past int.
TEST(JxBoxLayoutTest, HugeExtentsAreSummedWithoutWrapping)
{
    Row row(300);
    // Index 2 is past the end both times and is clamped, so the items land in the order they are
    // inserted.
    row.box->insertItem(2, new SizedItem({INT_MAX, INT_MAX}, {INT_MAX, 5}), 0, -1);
    row.box->insertItem(2, new SizedItem({INT_MAX, 10}, {INT_MAX, 5}), 0, -1);
    const auto g = geometries(*row.box);
    EXPECT_EQ(g[0], (JxRect{8, 8, INT_MAX, 84}));
    // The second x would be 8 + INT_MAX + 8; it stops at INT_MAX.
    EXPECT_EQ(g[1], (JxRect{INT_MAX, 8, INT_MAX, 84}));
    EXPECT_EQ(row.box->sizeHint(), (JxSize{INT_MAX, INT_MAX}));
    EXPECT_EQ(row.box->minimumSize(), (JxSize{INT_MAX, 21}));
    // A result that fits is unchanged.
    JxVerticalLayout column;
    column.insertItem(0, new SizedItem({30, 1000000000}, {10, 1000000000}), 0, -1);
    column.insertItem(1, new SizedItem({40, 1000000000}, {10, 1000000000}), 0, -1);
    // Two extents, one gap of 8 and 16 of margins still fit an int. A third item brings the sum to
    // about 3000000000, which stops at INT_MAX.
    EXPECT_EQ(column.sizeHint(), (JxSize{56, 2000000024}));
    column.insertItem(2, new SizedItem({40, 1000000000}, {10, 1000000000}), 0, -1);
    EXPECT_EQ(column.sizeHint(), (JxSize{56, INT_MAX}));
}

// The Fixed item keeps its hint of 30 and is moved down by (40 - 30) / 2 = 5; the Preferred one
// fills the 40. The minimum of 60 wins over the content, and that item starts at the top margin,
// where centring would put it at -2.
TEST(JxBoxLayoutTest, ItemsAreCentredAcrossByTheirPolicy)
{
    Row row(200, 40 + 16);
    row.add({50, 30}, {0, 0}, 0, -1, "JxPushButton"); // vertical Fixed
    row.add({50, 30});                                 // vertical Preferred
    row.add({50, 30}, {0, 60}, 0, -1, "JxPushButton"); // larger than the content
    const auto g = geometries(*row.box);
    EXPECT_EQ(g[0].y, 8 + 5);
    EXPECT_EQ(g[0].height, 30);
    EXPECT_EQ(g[1].y, 8);
    EXPECT_EQ(g[1].height, 40);
    EXPECT_EQ(g[2].y, 8);
    EXPECT_EQ(g[2].height, 60);
}

TEST(JxBoxLayoutTest, AVerticalLayoutRunsAlongTheHeight)
{
    JxWidget window;
    window.resize(100, 300);
    auto* column = new JxVerticalLayout;
    window.setLayout(column);
    // Without margins and spacing the heights must add up to exactly 300: 300 - 28 - 26 leaves 246
    // for the middle widget. Its fixed extent of 0 overrides both the hint of 500 and the minimum
    // of 400.
    column->setContentsMargins(0);
    column->setSpacing(0);
    column->addWidget(new HintWidget({100, 28}, {0, 0}), 0, 28);
    column->addWidget(new HintWidget({100, 500}, {0, 400}), 1, 0);
    column->addWidget(new HintWidget({100, 26}, {0, 0}), 0, 26);
    EXPECT_EQ(geometries(*column), (std::vector<JxRect>{{0, 0, 100, 28}, {0, 28, 100, 246}, {0, 274, 100, 26}}));
}

TEST(JxBoxLayoutTest, InsertionClampsTheIndexAndIgnoresRepeats)
{
    Row row(300);
    HintWidget* a = row.add({10, 10});
    auto* b = new HintWidget({10, 10}, {0, 0});
    row.box->insertWidget(-1, b);
    row.box->insertWidget(99, a); // already held
    row.box->insertWidget(0, nullptr);
    row.box->insertItem(0, nullptr);
    ASSERT_EQ(row.box->count(), 2);
    EXPECT_EQ(row.box->entries()[0].item->widget(), b);
    EXPECT_EQ(row.box->entries()[1].item->widget(), a);
    EXPECT_EQ(b->parent(), &row.window);

    // An index past the end appends, and a negative stretch is stored as 0.
    row.box->insertStretch(99, -3);
    ASSERT_EQ(row.box->count(), 3);
    EXPECT_EQ(row.box->entries()[2].stretch, 0);
    JxSpacerItem* spacer = row.box->entries()[2].item->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizePolicy(), (JxSizePolicyPair{P::Expanding, P::Minimum}));
    // The caller owns the spacer, which outlives the temporary layout that made it.
    std::unique_ptr<JxSpacerItem> vertical(JxVerticalLayout().createStretchSpacer());
    EXPECT_EQ(vertical->sizePolicy(), (JxSizePolicyPair{P::Minimum, P::Expanding}));
}

TEST(JxBoxLayoutTest, StretchSetterAndMembership)
{
    Row row(300);
    HintWidget* a = row.add({50, 20});
    HintWidget* b = row.add({50, 20});
    JxWidget stranger;
    EXPECT_TRUE(row.box->containsWidget(a));
    EXPECT_FALSE(row.box->containsWidget(&stranger));
    EXPECT_FALSE(row.box->containsWidget(nullptr));

    // The only entry with a stretch factor takes all the spare 176, so a falls back to its hint of
    // 50 although its policy lets it grow.
    row.box->setStretch(1, 1);
    EXPECT_EQ(a->width(), 50);
    EXPECT_EQ(b->width(), 226);
    row.box->setStretch(1, -5);
    EXPECT_EQ(row.box->entries()[1].stretch, 0);
    row.box->setStretch(-1, 4);
    row.box->setStretch(2, 4);
    EXPECT_EQ(row.box->entries()[0].stretch, 0);
    EXPECT_EQ(row.box->count(), 2);
}

// Without spacing, 284 - 100 - 50 leaves 134. That is less than the widget's own minimum of 300,
// which the fixed extent replaces.
TEST(JxBoxLayoutTest, AFixedExtentOfZeroWithStretchTakesWhatIsLeft)
{
    Row row(300);
    row.box->setSpacing(0);
    row.add({40, 20}, {0, 0}, 0, 100);
    HintWidget* rest = row.add({500, 20}, {300, 0}, 1, 0);
    row.add({40, 20}, {0, 0}, 0, 50);
    EXPECT_EQ(rest->geometry(), (JxRect{108, 8, 134, 84}));
}

TEST(JxBoxLayoutTest, AWidgetDestroyedInTheLayoutIsLeftAlone)
{
    Row row(300);
    HintWidget* gone = row.add({50, 20});
    HintWidget* kept = row.add({50, 20});
    delete gone;
    // The resize makes the layout place its entries again with one widget gone; that entry now
    // counts as width 0.
    row.window.resize(400, 100);
    EXPECT_FALSE(row.box->containsWidget(gone));
    EXPECT_EQ(kept->geometry().x, 8 + 8); // the empty entry keeps its spacing
}

TEST(JxBoxLayoutTest, SizesSumHintsAndSpacing)
{
    JxHorizontalLayout empty;
    EXPECT_EQ(empty.sizeHint(), (JxSize{16, 16}));
    JxHorizontalLayout box;
    box.insertItem(0, new SizedItem({30, 10}, {20, 25}), 0, -1);
    box.insertItem(1, new SizedItem({40, 12}, {50, 5}), 0, 7);
    // Hint: 30 and the fixed 7, the largest cross hint 12 (not raised to the minimum).
    EXPECT_EQ(box.sizeHint(), (JxSize{8 + 30 + 8 + 7 + 8, 8 + 12 + 8}));
    EXPECT_EQ(box.minimumSize(), (JxSize{8 + 20 + 8 + 7 + 8, 8 + 25 + 8}));
}

} // namespace
} // namespace jx
