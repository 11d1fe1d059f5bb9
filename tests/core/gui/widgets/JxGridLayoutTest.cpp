// The grid layout: line sizes from items and spans, fitting each axis into the content,
// placement in the cells, bad coordinates, and sums that would wrap an int.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/widgets/JxGridLayout.h"

#include "core/gui/widgets/JxLayoutTestWidgets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace jx {
namespace {

using test::HintWidget;
using test::SizedItem;

// A widget whose content (margins 8) is width x height, with a grid installed.
struct Grid {
    // The window is 16 larger each way than the asked content, for margins of 8 on both sides; the
    // default 84 makes it 100 high. The layout is installed before any item is added, so addWidget
    // can give a widget the window as its parent.
    explicit Grid(int contentWidth, int contentHeight = 84)
    {
        window.resize(contentWidth + 16, contentHeight + 16);
        grid = new JxGridLayout;
        window.setLayout(grid);
    }
    // The widgets are made without a parent and with a minimum of zero. className decides whether
    // a column expands: the tests pass "JxLineEdit" for a widget that takes spare width. The
    // geometry can be read right after the call.
    HintWidget* add(JxSize hint, int row, int column, int rowSpan = 1, int columnSpan = 1,
                    const char* className = "HintWidget")
    {
        auto* w = new HintWidget(hint, {0, 0}, nullptr, className);
        grid->addWidget(w, row, column, rowSpan, columnSpan);
        return w;
    }
    JxWidget window;
    JxGridLayout* grid = nullptr;
};

TEST(JxGridLayoutTest, SpareWidthWithoutStretchOrExpandingStaysEmpty)
{
    Grid g(300);
    HintWidget* a = g.add({100, 20}, 0, 0);
    HintWidget* b = g.add({50, 20}, 0, 1);
    // Rows have no stretch and none expands: the row stays 20 high.
    EXPECT_EQ(a->geometry(), (JxRect{8, 8, 100, 20}));
    // 100 + 8 + 50 use 158 of the 300; the other 142 go to neither column, and b starts at 8 + 100
    // + 8.
    EXPECT_EQ(b->geometry(), (JxRect{116, 8, 50, 20}));
}

TEST(JxGridLayoutTest, AnExpandingColumnTakesTheSpareWidth)
{
    Grid g(300);
    g.add({100, 20}, 0, 0);
    HintWidget* edit = g.add({50, 20}, 0, 1, 1, 1, "JxLineEdit");
    // 300 - 8 - 100 leaves 192, so the edit ends at 308, the right end of the content.
    EXPECT_EQ(edit->geometry(), (JxRect{116, 8, 192, 20}));
}

TEST(JxGridLayoutTest, ColumnStretchBeatsAnExpandingColumn)
{
    Grid g(300);
    HintWidget* a = g.add({100, 20}, 0, 0);
    HintWidget* edit = g.add({50, 20}, 0, 1, 1, 1, "JxLineEdit");
    g.grid->setColumnStretch(0, 1);
    // The stretched column takes all the spare width, 300 - 8 - 50 = 242, and the expanding one
    // stays at its hint.
    EXPECT_EQ(a->geometry().width, 242);
    EXPECT_EQ(edit->geometry().x, 8 + 242 + 8);
    EXPECT_EQ(edit->geometry().width, 50);
    EXPECT_EQ(g.grid->columnStretch(0), 1);
    EXPECT_EQ(g.grid->columnStretch(1), 0);
}

TEST(JxGridLayoutTest, ColumnsThatDoNotFitAreScaledDown)
{
    Grid g(200 + 16);
    HintWidget* w[3];
    for (int c = 0; c < 3; ++c) {
        w[c] = g.add({100, 20}, 0, c);
    }
    // Two gaps of 8 leave 200 for the 300 wanted, so each column gets 66 and the two pixels left
    // over go to the first two. The last one ends at 158 + 66 = 224, which is 8 + 216.
    EXPECT_EQ(w[0]->geometry(), (JxRect{8, 8, 67, 20}));
    EXPECT_EQ(w[1]->geometry(), (JxRect{83, 8, 67, 20}));
    EXPECT_EQ(w[2]->geometry(), (JxRect{158, 8, 66, 20}));
}

TEST(JxGridLayoutTest, ASpanningItemWidensTheColumnsItCrosses)
{
    Grid g(400);
    HintWidget* a = g.add({100, 20}, 0, 0);
    HintWidget* b = g.add({50, 20}, 0, 1);
    HintWidget* wide = g.add({300, 20}, 1, 0, 1, 2);
    // The wide item needs 300 and the columns with their gap offer 158, so the missing 142 are
    // split evenly: 100 + 71 and 50 + 71.
    EXPECT_EQ(a->geometry().width, 171);
    EXPECT_EQ(b->geometry().x, 8 + 171 + 8);
    EXPECT_EQ(b->geometry().width, 121);
    EXPECT_EQ(wide->geometry().width, 300);
    EXPECT_EQ(g.grid->sizeHint(), (JxSize{8 + 171 + 8 + 121 + 8, 8 + 20 + 8 + 20 + 8}));
}

TEST(JxGridLayoutTest, AFixedItemSitsAtItsCellsLeftAndCentredDown)
{
    Grid g(400, 200);
    HintWidget* fixed = g.add({40, 20}, 0, 0);
    ASSERT_TRUE(fixed->setProperty("HorizontalPolicy", JxAny(JxString("Fixed"))));
    ASSERT_TRUE(fixed->setProperty("VerticalPolicy", JxAny(JxString("Fixed"))));
    g.add({100, 10}, 1, 0); // column 0 is 100 wide
    g.add({10, 30}, 0, 1);  // row 0 is 30 high
    // The policies were set by name on an item already in the grid, so the layout is redone before
    // the geometry is read.
    g.grid->invalidate();
    g.grid->activate();
    EXPECT_EQ(fixed->geometry(), (JxRect{8, 8 + 5, 40, 20}));
}

TEST(JxGridLayoutTest, EmptyRowsAddOnlyTheirSpacing)
{
    Grid g(300);
    HintWidget* w = g.add({50, 20}, 2, 0);
    EXPECT_EQ(g.grid->rowCount(), 3);
    // Rows 0 and 1 are 0 high, but each still brings its gap of 8.
    EXPECT_EQ(w->geometry().y, 8 + 2 * 8);
}

TEST(JxGridLayoutTest, BadCoordinatesAndRepeatsAreIgnored)
{
    Grid g(300);
    HintWidget* w = g.add({50, 20}, 0, 0);
    g.grid->addWidget(w, 1, 1);
    g.grid->addWidget(nullptr, 0, 0);
    auto* stray = new HintWidget({10, 10}, {0, 0});
    g.grid->addWidget(stray, -1, 0);
    EXPECT_EQ(stray->parent(), &g.window); // reparented, not added
    g.grid->addWidget(new HintWidget({10, 10}, {0, 0}, &g.window), 0, 1, 0, 1);
    g.grid->addWidget(new HintWidget({10, 10}, {0, 0}, &g.window), 0, -2);
    // Lives on the stack, so the grid must neither keep nor delete an item it rejects.
    SizedItem rejected({1, 1}, {0, 0});
    g.grid->addItem(&rejected, 0, 0, 1, 0);
    g.grid->addItem(nullptr, 0, 0);
    EXPECT_EQ(g.grid->entries().size(), 1u);
    g.grid->addItem(new SizedItem({5, 5}, {0, 0}), 0, 0); // no duplicate test for items
    EXPECT_EQ(g.grid->entries().size(), 2u);
    g.grid->setColumnStretch(-1, 5);
    g.grid->setHorizontalSpacing(-3);
    EXPECT_EQ(g.grid->horizontalSpacing(), 0);
    g.grid->setVerticalSpacing(4);
    EXPECT_EQ(g.grid->verticalSpacing(), 4);
}

TEST(JxGridLayoutTest, SetSpacingLeavesTheGridSpacings)
{
    Grid g(300);
    // The grid has its own spacing for each axis, and the general setSpacing does not touch them.
    g.grid->setSpacing(20);
    EXPECT_EQ(g.grid->horizontalSpacing(), 8);
    EXPECT_EQ(g.grid->verticalSpacing(), 8);
}

TEST(JxGridLayoutTest, SizesSumLinesSpacingAndMargins)
{
    JxGridLayout empty;
    EXPECT_EQ(empty.sizeHint(), (JxSize{16, 16}));
    // When a span's shortfall is odd, the earlier row gets the extra pixel: in the minimum, 27
    // splits into 14 and 13.
    JxGridLayout grid;
    grid.addItem(new SizedItem({100, 30}, {10, 5}), 0, 0);
    grid.addItem(new SizedItem({50, 20}, {60, 4}), 0, 1);
    grid.addItem(new SizedItem({10, 100}, {0, 40}), 0, 2, 2, 1);
    // Hint: widths 100, 60 (the minimum wins), 10; rows 30 and 0, and the span's
    // 100 - 8 lacks 62, spread over both rows: 61 and 31.
    EXPECT_EQ(grid.sizeHint(), (JxSize{8 + 100 + 8 + 60 + 8 + 10 + 8, 8 + 61 + 8 + 31 + 8}));
    // Minimum: widths 10, 60, 0; rows 5 and 0, the span lacks 27: 19 and 13.
    EXPECT_EQ(grid.minimumSize(), (JxSize{8 + 10 + 8 + 60 + 8 + 0 + 8, 8 + 19 + 8 + 13 + 8}));
}

// Line sums used to be ints: two columns of 2147483647 wrapped negative and escaped the
// scaling step.
TEST(JxGridLayoutTest, HugeExtentsAreSummedWithoutWrapping)
{
    Grid g(300);
    auto* a = new SizedItem({INT_MAX, 20}, {0, 0});
    auto* b = new SizedItem({INT_MAX, 20}, {0, 0});
    g.grid->addItem(a, 0, 0);
    g.grid->addItem(b, 0, 1);
    EXPECT_EQ(a->geometry(), (JxRect{8, 8, 146, 20}));
    EXPECT_EQ(b->geometry(), (JxRect{162, 8, 146, 20}));
    // The two hints together exceed an int, so the width stops at INT_MAX, while the layout above
    // shares 300 - 8 evenly as 146 each.
    EXPECT_EQ(g.grid->sizeHint(), (JxSize{INT_MAX, 36}));
}

TEST(JxGridLayoutTest, DistributingAnAxis)
{
    using Flags = std::vector<std::uint8_t>;
    const struct {
        const char* name;
        std::vector<int> sizes;
        // Wider than int, as the sizes it is weighed against can add up past INT_MAX.
        long long available;
        std::vector<int> stretch;
        Flags occupied;
        Flags expanding;
        std::vector<int> expected;
    } cases[] = {
        {"ScaledExactly", {100, 50}, 90, {0, 0}, {1, 1}, {0, 0}, {60, 30}},
        {"ScaledWithRemainder", {10, 10, 10}, 20, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {7, 7, 6}},
        {"StretchLastTakesTheRest", {0, 0}, 10, {1, 3}, {1, 1}, {0, 0}, {2, 8}},
        {"StretchIgnoresExpanding", {0, 0}, 10, {0, 2}, {1, 1}, {1, 0}, {0, 10}},
        {"NoReceiverLeavesItEmpty", {10, 10}, 50, {0, 0}, {1, 1}, {0, 0}, {10, 10}},
        {"OccupiedAndExpanding", {10, 10, 10}, 51, {0, 0, 0}, {1, 1, 1}, {0, 1, 1}, {10, 21, 20}},
        {"ExpandingButEmptyGetsNothing", {10, 0}, 50, {0, 0}, {1, 0}, {0, 1}, {10, 0}},
        {"NothingToScale", {0, 0}, 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> sizes = c.sizes;
        // Changes sizes in place. Too little room scales them down, with leftover pixels going to
        // the first lines, so three tens in 20 become 7, 7, 6. Spare room goes by stretch, where
        // the last line takes the rest: 10 at 1 to 3 is 2 and 8. Without stretch the lines that
        // are both occupied and expanding share it: of 21 spare, 11 and 10.
        JxGridLayoutTestAccess::distributeAxis(sizes, c.available, c.stretch, c.occupied, c.expanding);
        EXPECT_EQ(sizes, c.expected);
    }
}

} // namespace
} // namespace jx
