// List view: geometry (scroll bar policy, rowAt, visualRect, variable heights and their
// clamps, grid cells), keys, mouse and wheel, the disabled rule, rebinding after a model
// reset, painting through the delegate, and 64-bit content heights.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/itemviews/JxListView.h"

#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/widgets/JxScrollBar.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxGuiThreadTest.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace jx {

// The offsets of measured rows, which only their sum and rowAt show otherwise, and the
// grid cells.
struct JxListViewTestAccess {
    // There is one entry more than there are rows: entry r is the top of row r, and the last is
    // the total height. The vector belongs to the view.
    static const std::vector<long long>& rowOffsets(const JxListView& view) { return view.rowOffsets_(); }
    static JxRect gridItemRect(const JxListView& view, const JxRect& viewport, int index, int scrollOffset)
    {
        return view.gridItemRect_(viewport, index, scrollOffset);
    }
    // Gives the content area for a view rectangle: 6 less on every side, and a further 14 less on
    // the right while the scroll bar shows.
    static JxRect viewportRect(const JxListView& view, const JxRect& rect)
    {
        return view.viewportRect_(detail::ListViewportKey(), rect);
    }
};

namespace {

using Log = std::vector<std::string>;
using test::RecordingPainter;

constexpr int kReturn = 13;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kA = 65;

std::string rowOf(const JxModelIndex& i) { return std::to_string(i.row()); }

class JxListViewTest : public test::GuiThreadTest {
protected:
    JxStandardItemModel model{0, 1};
    std::unique_ptr<JxListView> view;
    Log log;

    void fill(int rows)
    {
        model.clear();
        for (int r = 0; r < rows; ++r) model.appendRow(new JxStandardItem(JxString("row " + std::to_string(r))));
    }
    // The tests count from these sizes: ten rows of 34 make 340, and a view of 200 x 100 with a
    // padding of 6 shows 188 x 88 of them, so the rows overflow. The signals of the view and its
    // selection model go into one log, which lets a test check their order across both objects.
    void SetUp() override
    {
        fill(10);
        view = std::make_unique<JxListView>();
        view->resize(200, 100);
        view->setModel(&model);
        JxItemSelectionModel* sel = view->selectionModel();
        JxObject::connect(sel, &JxItemSelectionModel::currentChanged,
                          [this](const JxModelIndex& c, const JxModelIndex&) { log.push_back("current " + rowOf(c)); });
        JxObject::connect(sel, &JxItemSelectionModel::selectionChanged, [this] { log.push_back("selection"); });
        JxObject::connect(view.get(), &JxListView::clicked, [this](const JxModelIndex& i) { log.push_back("clicked " + rowOf(i)); });
        JxObject::connect(view.get(), &JxListView::activated,
                          [this](const JxModelIndex& i) { log.push_back("activated " + rowOf(i)); });
        JxObject::connect(view.get(), &JxListView::doubleClicked,
                          [this](const JxModelIndex& i) { log.push_back("double " + rowOf(i)); });
        JxObject::connect(view.get(), &JxListView::contextMenuRequested, [this](const JxModelIndex& i, int x, int y) {
            log.push_back("menu " + rowOf(i) + " " + std::to_string(x) + " " + std::to_string(y));
        });
    }
    // log is declared after view, so it would be destroyed before it. Deleting the view here keeps
    // the log alive for any signal given during the view's destruction.
    void TearDown() override { view.reset(); }

    // Returns whether the view accepted the event, not whether something changed. The event skips
    // the focus routing, yet the view still refuses keys while it has no focus.
    bool key(int k, bool ctrl = false, bool shift = false)
    {
        KeyEvent e(k, ctrl, shift, false, 0, true, Event::KeyPress);
        view->event(&e);
        return e.isAccepted();
    }
    // Sends a press with no release, which is enough for the selection, clicked and the context
    // menu signal.
    bool click(int x, int y, JxMouseButton b = JxMouseButton::Left, bool ctrl = false, bool shift = false)
    {
        MouseEvent e(Event::MouseButtonPress, x, y, b, ctrl, shift, false);
        view->event(&e);
        return e.isAccepted();
    }
    bool wheel(int delta)
    {
        WheelEvent e(50, 50, delta, false, false, false);
        view->event(&e);
        return e.isAccepted();
    }
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (const JxModelIndex& i : view->selectionModel()->selectedIndexes()) rows.push_back(i.row());
        return rows;
    }
    int currentRow() const { return view->selectionModel()->currentIndex().row(); }
    Log take() { return std::exchange(log, {}); }
};

// --- Geometry -------------------------------------------------------------------------------

TEST_F(JxListViewTest, ScrollBarShowsWhenTheRowsOverflow)
{
    fill(3); // content 102
    struct Row {
        int height;
        int policy;
        bool shown;
    };
    // With 102 of content, a height of 100 leaves 88 and overflows, while 120 leaves 108 and does
    // not. Policy 0 follows that, 2 shows the bar although there is nothing to scroll, and 1 hides
    // it although there is.
    const Row rows[] = {{100, 0, true}, {120, 0, false}, {120, 2, true}, {100, 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "height " << r.height << " policy " << r.policy);
        view->setScrollBarPolicy(r.policy);
        view->resize(200, r.height);
        JxScrollBar* bar = view->verticalScrollBar();
        EXPECT_EQ(bar->visible(), r.shown);
        if (r.shown) {
            // The bar stands inside the padding and takes its 14 from the content, from x = 180 to
            // 194. Its range ends at 102 - 88 = 14 for the low view and at 0, not -6, for the high
            // one.
            EXPECT_EQ(bar->geometry(), (JxRect{6 + 188 - 14, 6, 14, r.height - 12}));
            EXPECT_EQ(bar->maximum(), std::max(0, 102 - (r.height - 12)));
            EXPECT_EQ(bar->pageStep(), r.height - 12);
            EXPECT_EQ(JxListViewTestAccess::viewportRect(*view, view->rect()).width, 188 - 14);
        } else {
            EXPECT_EQ(JxListViewTestAccess::viewportRect(*view, view->rect()), (JxRect{6, 6, 188, r.height - 12}));
        }
    }
}

TEST_F(JxListViewTest, RowAtEdgesAndVisualRect)
{
    view->setScrollBarPolicy(1);
    // Content width 188: x = 6 + 188 is still inside, 5 is not.
    EXPECT_EQ(view->rowAt(194, 6), 0);
    EXPECT_EQ(view->rowAt(5, 6), -1);
    EXPECT_EQ(view->rowAt(195, 6), -1);
    EXPECT_EQ(view->rowAt(50, 5), -1);
    // The lower edge counts as inside too: 94 is 6 + 88, and 88 / 34 lands in row 2. One pixel
    // further is outside.
    EXPECT_EQ(view->rowAt(50, 94), 2);
    EXPECT_EQ(view->rowAt(50, 95), -1);
    EXPECT_EQ(view->rowAt(50, 6 + 34), 1);
    view->verticalScrollBar()->setValue(10);
    // The hidden bar still holds the scroll position, so the top of row 2 is 6 + 68 - 10 = 64. In
    // the next line y = 30 lies 24 + 10 = 34 into the content, on the first pixel of row 1.
    EXPECT_EQ(view->visualRect(model.index(2, 0, {})), (JxRect{6, 64, 188, 34}));
    EXPECT_EQ(view->rowAt(50, 6 + 24), 1);
    JxStandardItemModel other(3, 1);
    // The row number exists in both models, so the view has to compare the model as well. A
    // foreign index gives an empty rectangle, as an invalid one does.
    EXPECT_EQ(view->visualRect(other.index(2, 0, {})), JxRect{});
    EXPECT_EQ(view->visualRect({}), JxRect{});
    EXPECT_FALSE(view->indexAt(5, 6).isValid());
    EXPECT_EQ(view->indexAt(50, 6), model.index(0, 0, {}));
}

// A delegate that asks for a height per row.
class Heights final : public JxStyledItemDelegate {
public:
    // sizeHint indexes this by row, so the list is filled before the delegate goes to the view.
    std::vector<int> heights;
    int asked = 0;
    JxSize sizeHint(const JxItemStyleOption&, const JxModelIndex& index) override
    {
        ++asked;
        return {10, heights[static_cast<std::size_t>(index.row())]};
    }
};

TEST_F(JxListViewTest, VariableHeightsClampAndSearch)
{
    fill(4);
    auto* d = new Heights;
    d->heights = {5, 20000, 0, 40};
    view->setItemDelegate(d);
    EXPECT_EQ(d->parent(), view.get());
    view->setUniformRowHeights(false);
    // Heights are held between 18 and 10000, and 0 stands for the view's own row height: 5 becomes
    // 18, 20000 becomes 10000, 0 becomes 34, and 40 stays. The offsets below are the running sums.
    EXPECT_EQ(view->contentHeight(), 18 + 10000 + 34 + 40);
    EXPECT_EQ(JxListViewTestAccess::rowOffsets(*view), (std::vector<long long>{0, 18, 10018, 10052, 10092}));
    const int asked = d->asked;
    EXPECT_EQ(view->rowAt(50, 6 + 17), 0);
    EXPECT_EQ(view->rowAt(50, 6 + 18), 1);
    view->scrollTo(3);
    // The view scrolls until the end of row 3 meets the lower edge of the 88 visible pixels, at
    // 10004. Then y = 93 reads position 87 + 10004 = 10091, the last pixel of row 3, and y = 94
    // reads 10092, past the rows although still on the viewport's edge.
    EXPECT_EQ(view->verticalScrollBar()->value(), 10092 - 88);
    EXPECT_EQ(view->rowAt(50, 93), 3);
    EXPECT_EQ(view->rowAt(50, 94), -1); // at the content's end
    EXPECT_EQ(d->asked, asked); // measured once per invalidation
    view->setItemDelegate(nullptr);
    EXPECT_NE(view->itemDelegate(), nullptr);
}

TEST_F(JxListViewTest, GridCellsClamp)
{
    EXPECT_EQ(view->gridCellWidth(), 72);
    view->setGridCellSize(5, 600);
    EXPECT_EQ(view->gridCellWidth(), 8);
    EXPECT_EQ(view->gridCellHeight(), 512);
    // The cells now lie 8 + 6 = 14 apart. With 1024 columns index 1025 is column 1 of row 1; with
    // 2000 it would still be in row 0.
    view->setGridCellSize(8, 8);
    // Spacing 6: a viewport that would fit 2000 columns of 14 uses 1024.
    EXPECT_EQ(JxListViewTestAccess::gridItemRect(*view, {0, 0, 28000, 100}, 1025, 0), (JxRect{14, 14, 8, 8}));
    // A viewport with no width still gets one column, so index 2 is in row 2, at y = 4 + 2 x 14 -
    // 5 = 27.
    EXPECT_EQ(JxListViewTestAccess::gridItemRect(*view, {3, 4, 0, 100}, 2, 5), (JxRect{3, 4 + 28 - 5, 8, 8}));
}

TEST_F(JxListViewTest, HugeContentHeightsStayInside)
{
    // A million rows of 5000 pixels pass int; the scroll range stops at 2^30.
    class Many final : public JxAbstractItemModel {
    public:
        JxModelIndex index(int row, int column, const JxModelIndex& p) const override
        {
            return !p.isValid() && row >= 0 && row < 1000000 && column == 0 ? JxModelIndex(row, 0, nullptr, this)
                                                                            : JxModelIndex();
        }
        JxModelIndex parent(const JxModelIndex&) const override { return {}; }
        int rowCount(const JxModelIndex& p) const override { return p.isValid() ? 0 : 1000000; }
        int columnCount(const JxModelIndex&) const override { return 1; }
        JxAny data(const JxModelIndex&, int) const override { return {}; }
    } many;
    view->setModel(&many);
    view->setRowHeight(5000);
    EXPECT_EQ(view->contentHeight(), 5000000000LL);
    // The bar works in int, so its range is cut at 2^30 = 1073741824, while the content height
    // stays exact in 64 bits. scrollTo(999999) therefore ends at the cut, where the top row is
    // 1073741824 / 5000 = 214748.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 1 << 30);
    view->scrollTo(999999);
    EXPECT_EQ(view->verticalScrollBar()->value(), 1 << 30);
    EXPECT_EQ(view->rowAt(50, 6), (1 << 30) / 5000);
    // Row 999999 starts at 4999995000 in the content, which is 3926253176 past the scroll position
    // and does not fit an int. The rectangle's y stops at INT_MAX instead of wrapping to a wrong
    // place.
    EXPECT_EQ(view->visualRect(many.index(999999, 0, {})).y, INT_MAX);
    // Measured rows of the largest height add up past int too.
    class Tall final : public JxStyledItemDelegate {
    public:
        JxSize sizeHint(const JxItemStyleOption&, const JxModelIndex&) override { return {1, 20000}; }
    };
    view->setItemDelegate(new Tall);
    view->setUniformRowHeights(false);
    // The hint of 20000 is clamped to 10000 for each row, which makes 10^10 for a million rows.
    // The scroll value stays at 2^30, so the top row is now 1073741824 / 10000 = 107374.
    EXPECT_EQ(view->contentHeight(), 10000000000LL);
    EXPECT_EQ(JxListViewTestAccess::rowOffsets(*view).size(), 1000001u);
    EXPECT_EQ(JxListViewTestAccess::rowOffsets(*view)[999999], 9999990000LL);
    EXPECT_EQ(view->rowAt(50, 6), (1 << 30) / 10000);
}

// --- Input --------------------------------------------------------------------------------

TEST_F(JxListViewTest, KeysMoveTheCurrentRow)
{
    view->setFocus(true);
    ASSERT_TRUE(view->focus());
    EXPECT_TRUE(key(kDown)); // no current index: from row 0 to row 1
    EXPECT_EQ(currentRow(), 1);
    view->selectionModel()->clear();
    EXPECT_TRUE(key(kUp));
    EXPECT_EQ(currentRow(), 0);
    EXPECT_FALSE(key(kLeft));
    EXPECT_FALSE(key(kRight));
    take();
    // Shift+Down from row 2 without an anchor.
    view->selectionModel()->clear();
    // moveCurrentIndex sets the current row with neither anchor nor selection, so Shift+Down has
    // to take the old current row as its anchor.
    view->selectionModel()->moveCurrentIndex(model.index(2, 0, {}));
    take();
    EXPECT_TRUE(key(kDown, false, true));
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3}));
    EXPECT_EQ(currentRow(), 3);
    EXPECT_EQ(view->selectionModel()->anchorIndex().row(), 2);
    // A range reports the selection before the current row. A plain click reports them the other
    // way round, as ClicksSelect shows.
    EXPECT_EQ(take(), (Log{"selection", "current 3"}));
    // Ctrl alone moves only the current row.
    EXPECT_TRUE(key(kDown, true));
    EXPECT_EQ(currentRow(), 4);
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3}));
    // Ctrl+Shift adds the range to the selection.
    EXPECT_TRUE(key(kDown, true, true));
    // The anchor is still row 2, so the range runs from 2 to 5 and brings in row 4, which
    // Ctrl+Down had made current without selecting it.
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3, 4, 5}));
    take();
    EXPECT_TRUE(key(kReturn));
    EXPECT_EQ(take(), (Log{"activated 5"}));
    // Select all.
    view->selectionModel()->clear();
    take();
    EXPECT_TRUE(key(kA, true));
    EXPECT_EQ(selectedRows().size(), 10u);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(take(), (Log{"selection", "current 0"}));
    EXPECT_FALSE(key(kA));
    // Without focus nothing is taken.
    view->setFocus(false);
    EXPECT_FALSE(key(kDown));
}

// Ctrl+Shift+End on a million rows with 20,000 selected: the range costs its rows (one
// index each from the model), not its rows times the selection, and adds the new rows
// after the old ones.
TEST_F(JxListViewTest, RangeOnAMillionRowsCostsItsRows)
{
    constexpr int kRows = 1000000;
    class Counted final : public JxAbstractItemModel {
    public:
        // Mutable because index() is const. Counting calls gives a measure of cost that does not
        // depend on the machine's speed.
        mutable std::size_t indexCalls = 0;
        JxModelIndex index(int row, int column, const JxModelIndex& p) const override
        {
            ++indexCalls;
            return !p.isValid() && row >= 0 && row < kRows && column == 0 ? JxModelIndex(row, 0, nullptr, this)
                                                                          : JxModelIndex();
        }
        JxModelIndex parent(const JxModelIndex&) const override { return {}; }
        int rowCount(const JxModelIndex& p) const override { return p.isValid() ? 0 : kRows; }
        int columnCount(const JxModelIndex&) const override { return 1; }
        JxAny data(const JxModelIndex&, int) const override { return {}; }
    } rows;
    view->setModel(&rows);
    view->setFocus(true);
    JxItemSelectionModel* sel = view->selectionModel();
    std::vector<JxModelIndex> first;
    for (int r = 0; r < 40000; r += 2)
        first.push_back(rows.index(r, 0, {}));
    sel->setSelectedIndexes(first);
    // Moves the current row and the anchor to 500000 and leaves the 20,000 rows selected: the
    // second argument is for the selection, the third for the anchor.
    sel->setCurrentIndex(rows.index(500000, 0, {}), false, true);
    rows.indexCalls = 0;
    constexpr int kEnd = 35;
    EXPECT_TRUE(key(kEnd, true, true));
    // The budget is one call for each of the 500,000 rows in the range and 100 more. Asking the
    // model again for the rows already selected would add 20,000.
    EXPECT_LE(rows.indexCalls, std::size_t(kRows / 2 + 100));
    const std::vector<JxModelIndex>& list = sel->selection();
    ASSERT_EQ(list.size(), 20000u + 500000u);
    // The old rows keep their places in front: 0, 2 and so on to 39998 fill entries 0 to 19999,
    // and the range begins at entry 20000.
    EXPECT_EQ(list[19999].row(), 39998);
    EXPECT_EQ(list[20000].row(), 500000);
    EXPECT_EQ(list.back().row(), kRows - 1);
    EXPECT_EQ(currentRow(), kRows - 1);
    EXPECT_TRUE(sel->isSelected(rows.index(2, 0, {})));
    EXPECT_FALSE(sel->isSelected(rows.index(3, 0, {})));
    EXPECT_TRUE(sel->isSelected(rows.index(777777, 0, {})));
    // Ctrl+Shift+Home from there: the rows above join after the rest, each once.
    rows.indexCalls = 0;
    constexpr int kHome = 36;
    // The anchor has stayed at row 500000, so the range is 0 to 500000. The even rows below 40000
    // and row 500000 itself are already selected. Listing them again would take the size past a
    // million.
    EXPECT_TRUE(key(kHome, true, true));
    EXPECT_LE(rows.indexCalls, std::size_t(kRows + 100));
    EXPECT_EQ(sel->selection().size(), std::size_t(kRows));
    EXPECT_TRUE(sel->isSelected(rows.index(3, 0, {})));
    // rows is a local and dies before the view, so the view goes back to the fixture's model
    // first.
    view->setModel(&model);
}

TEST_F(JxListViewTest, ClicksSelect)
{
    view->setScrollBarPolicy(1);
    EXPECT_TRUE(click(50, 6 + 34 + 5)); // row 1
    // The point is 39 below the padding, hence row 1. The order matters to a slot on clicked,
    // which finds the current row and the selection already changed.
    EXPECT_EQ(take(), (Log{"current 1", "selection", "clicked 1"}));
    // Ctrl+click on the current, selected row deselects it and leaves it current.
    EXPECT_TRUE(click(50, 6 + 34 + 5, JxMouseButton::Left, true));
    EXPECT_EQ(take(), (Log{"selection", "clicked 1"}));
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_EQ(currentRow(), 1);
    // Shift+click selects from the anchor.
    EXPECT_TRUE(click(50, 6 + 68 + 5, JxMouseButton::Left, false, true));
    // Row 1 remained the anchor through the Ctrl+click although that deselected it, so the range
    // starts there.
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2}));
    EXPECT_EQ(currentRow(), 2);
    take();
    // A right click on an unselected row selects only it.
    EXPECT_TRUE(click(50, 8, JxMouseButton::Right));
    EXPECT_EQ(take(), (Log{"current 0", "selection", "menu 0 50 8"}));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0}));
    // On a selected row it only moves the current row.
    view->selectionModel()->select(model.index(2, 0, {}), true);
    take();
    EXPECT_TRUE(click(50, 6 + 68 + 5, JxMouseButton::Right));
    // There is no selection entry, as rows 0 and 2 both stay selected. The menu signal carries the
    // point in view coordinates, with y = 6 + 68 + 5 = 79.
    EXPECT_EQ(take(), (Log{"current 2", "menu 2 50 79"}));
    EXPECT_FALSE(click(50, 6 + 68 + 5, JxMouseButton::Middle));
    EXPECT_FALSE(click(3, 50)); // the padding
    // A double click: current and selection, then doubleClicked, then activated.
    MouseEvent dbl(Event::MouseButtonDblClick, 50, 8 + 34, JxMouseButton::Left, false, false, false);
    view->event(&dbl);
    EXPECT_TRUE(dbl.isAccepted());
    EXPECT_EQ(take(), (Log{"current 1", "selection", "double 1", "activated 1"}));
}

TEST_F(JxListViewTest, WheelScrollsAndPassesAtTheTop)
{
    // An upward turn at the top has nothing to scroll, so the event stays unaccepted.
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(wheel(-240)); // 2 x max(34, 88 / 10)
    EXPECT_EQ(view->verticalScrollBar()->value(), 68);
    WheelEvent shifted(50, 50, -120, false, true, false);
    view->event(&shifted);
    EXPECT_FALSE(shifted.isAccepted());
}

TEST_F(JxListViewTest, WithoutAModelNothingIsTaken)
{
    JxListView empty;
    empty.resize(200, 100);
    empty.setFocus(true);
    KeyEvent k(kDown, false, false, false, 0, true, Event::KeyPress);
    empty.event(&k);
    EXPECT_FALSE(k.isAccepted());
    MouseEvent m(Event::MouseButtonPress, 50, 10, JxMouseButton::Left, false, false, false);
    empty.event(&m);
    EXPECT_FALSE(m.isAccepted());
    WheelEvent w(50, 50, -120, false, false, false);
    empty.event(&w);
    EXPECT_FALSE(w.isAccepted());
    RecordingPainter painter;
    PaintEvent e(&painter, empty.rect());
    empty.event(&e);
    ASSERT_EQ(painter.calls.size(), 3u); // the frame, the content clip pushed and popped
    EXPECT_EQ(painter.calls[0].op, "fillRoundedRect");
}

TEST_F(JxListViewTest, DisabledViewGetsNoInput)
{
    JxWidget root;
    root.resize(300, 200);
    // The view passes from the fixture to this test. TearDown then finds a null pointer, and the
    // delete at the end runs before root, the view's parent, goes out of scope.
    JxListView* v = view.release();
    v->setParent(&root);
    v->move(10, 10);
    v->setFocus(true);
    v->setEnable(false);
    const int before = v->verticalScrollBar()->value();
    // Root (60, 20) is (50, 10) in the view, on row 0. The root reports the input as taken, yet
    // nothing may reach the log. The same press after setEnable(true) selects the row, which shows
    // that the point was a good one.
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root, 60, 20, JxMouseButton::Left, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseRelease(root, 60, 20, JxMouseButton::Left, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMouseDoubleClick(root, 60, 20, JxMouseButton::Left, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root, 60, 20, JxMouseButton::Right, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeWheel(root, 60, 50, -240, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeWheel(root, 200, 50, -240, false, false, false)); // over the bar
    (void)JxWidgetTestAccess::onNativeKeyPress(root, kDown, false, false, false, 0,
                                               true); // the focused view is skipped
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(v->verticalScrollBar()->value(), before);
    EXPECT_FALSE(v->selectionModel()->currentIndex().isValid());
    v->setEnable(true);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root, 60, 20, JxMouseButton::Left, false, false, false));
    EXPECT_EQ(take(), (Log{"current 0", "selection", "clicked 0"}));
    EXPECT_TRUE(v->focus()); // the click gave it focus
    EXPECT_EQ(root.focusWidget(), v);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeKeyPress(root, kDown, false, false, false, 0, true));
    EXPECT_EQ(v->selectionModel()->currentIndex().row(), 1);
    delete v;
}

TEST_F(JxListViewTest, ResetRebindsCurrentAndSelection)
{
    // Read what activated names, as the console's slots do: stale indexes would name
    // deleted items here (AddressSanitizer reports the read).
    std::vector<std::string> texts;
    JxObject::connect(view.get(), &JxListView::activated,
                      [&](const JxModelIndex& i) { texts.push_back(detail::anyText(i.model()->data(i, 0))); });
    view->setFocus(true);
    view->selectionModel()->setCurrentIndex(model.index(3, 0, {}), true, true);
    view->selectionModel()->select(model.index(1, 0, {}), true);
    take();
    model.clear();
    EXPECT_EQ(take(), (Log{"current -1", "selection"}));
    EXPECT_FALSE(key(kReturn));
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(selectedRows().empty());
    // Rows that survive a reset stay selected and current, bound to the new items.
    fill(3);
    view->selectionModel()->setCurrentIndex(model.index(1, 0, {}), true, true);
    take();
    // This turns the rows into row 2, row 1, row 0. The middle one keeps its number and text, so
    // what counts is that the current index equals the one the model gives after the reset.
    model.sort(0, 1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(view->selectionModel()->currentIndex(), model.index(1, 0, {}));
    EXPECT_TRUE(key(kReturn));
    EXPECT_EQ(texts, (std::vector<std::string>{"row 1"}));
    RecordingPainter painter;
    PaintEvent e(&painter, view->rect());
    view->event(&e);
    int selectedFills = 0;
    for (const auto& c : painter.calls)
        if (c.op == "fillRoundedRect" && c.color == JxStyledItemDelegate::kSelectedFill) {
            ++selectedFills;
            EXPECT_EQ(c.rect.y, 6 + 34);
        }
    EXPECT_EQ(selectedFills, 1);
    EXPECT_TRUE(click(50, 8));
    EXPECT_EQ(currentRow(), 0);
}

TEST_F(JxListViewTest, DeletedModelLeavesAnEmptyView)
{
    auto doomed = std::make_unique<JxStandardItemModel>(5, 1);
    view->setModel(doomed.get());
    view->selectionModel()->setCurrentIndex(doomed->index(2, 0, {}), true, true);
    // The model goes first, while the view still points to it and has a current row. From here the
    // view has to act as one without a model, for clicks as well as for painting.
    doomed.reset();
    EXPECT_EQ(view->model(), nullptr);
    EXPECT_FALSE(view->selectionModel()->currentIndex().isValid());
    EXPECT_FALSE(click(50, 8));
    RecordingPainter painter;
    PaintEvent e(&painter, view->rect());
    view->event(&e);
}

// --- Painting -----------------------------------------------------------------------------

TEST_F(JxListViewTest, PaintsTheFrameAndOnlyTheVisibleRows)
{
    view->setScrollBarPolicy(1);
    view->selectionModel()->setCurrentIndex(model.index(0, 0, {}), true, true);
    // Puts the pointer on row 0, which is also selected, so that the two states compete for the
    // fill.
    MouseEvent move(Event::MouseMove, 50, 8, JxMouseButton::None, false, false, false);
    view->event(&move);
    ASSERT_EQ(view->hoverRow(), 0);
    RecordingPainter painter;
    PaintEvent e(&painter, view->rect());
    view->event(&e);
    const auto& calls = painter.calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "fillRoundedRect");
    EXPECT_EQ(calls[0].rect, (JxRect{0, 0, 200, 100}));
    EXPECT_EQ(calls[0].color, (JxColor{220, 224, 232}));
    // For a rounded rectangle the recorder holds the corner radius in flags; FrameFollowsTheSheet
    // reads it the same way.
    EXPECT_EQ(calls[0].flags, 12);
    EXPECT_EQ(calls[0].width, 1);
    EXPECT_EQ(calls[1].op, "pushClip");
    EXPECT_EQ(calls[1].rect, (JxRect{6, 6, 188, 88}));
    std::vector<std::string> texts;
    for (const auto& c : calls) {
        if (c.op == "drawText")
            texts.push_back(c.text);
        if (c.op == "fillRoundedRect" && c.rect.y == 6) { // row 0: selected beats hovered
            EXPECT_EQ(c.color, JxStyledItemDelegate::kSelectedFill);
        }
    }
    // Rows 0 and 1 fit whole. Row 2 runs from 68 to 102 and is cut at 88, and row 3 starts at 102,
    // so it is not painted.
    EXPECT_EQ(texts, (std::vector<std::string>{"row 0", "row 1", "row 2"}));
    EXPECT_EQ(calls.back().op, "popClip");
    // Scrolled by 20: rows 0 to 3 touch the viewport.
    view->verticalScrollBar()->setValue(20);
    RecordingPainter scrolled;
    PaintEvent e2(&scrolled, view->rect());
    view->event(&e2);
    int first = 0;
    texts.clear();
    for (const auto& c : scrolled.calls)
        if (c.op == "drawText") {
            if (texts.empty())
                first = c.rect.y;
            texts.push_back(c.text);
        }
    // The visible part is now 20 to 108. Row 0 is painted from its real top, -14, and left to the
    // clip to cut, while row 3 begins at 102 and so comes in.
    EXPECT_EQ(first, 6 - 20);
    EXPECT_EQ(texts, (std::vector<std::string>{"row 0", "row 1", "row 2", "row 3"}));
}

TEST_F(JxListViewTest, FrameFollowsTheSheet)
{
    struct Row {
        const char* sheet;
        const char* op;
        JxColor border;
        int width;
        int radius;
    };
    // A visible background draws fill and border in one call. A transparent one leaves only the
    // outline, and with no border either there is no frame, so the clip comes first. The second
    // row expects the default border colour: a new sheet replaces the one before it, and nothing
    // of rgb(1, 2, 3) stays.
    const Row rows[] = {
        {"JxListView { border-color: rgb(1, 2, 3); border-width: 3px; border-radius: 4px; }", "fillRoundedRect",
         {1, 2, 3}, 3, 4},
        {"JxListView { background-color: rgba(0, 0, 0, 0); border-width: 2px; }", "drawRect", {220, 224, 232}, 2, 0},
        {"JxListView { background-color: rgba(0, 0, 0, 0); border-style: none; }", "pushClip", {}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sheet);
        view->setStyleSheet(JxString(r.sheet));
        RecordingPainter painter;
        PaintEvent e(&painter, view->rect());
        view->event(&e);
        ASSERT_FALSE(painter.calls.empty());
        EXPECT_EQ(painter.calls[0].op, r.op);
        if (std::string(r.op) != "pushClip") {
            EXPECT_EQ(painter.calls[0].color, r.border);
            EXPECT_EQ(painter.calls[0].width, r.width);
        }
        if (std::string(r.op) == "fillRoundedRect") {
            EXPECT_EQ(painter.calls[0].flags, r.radius);
        }
    }
}

TEST_F(JxListViewTest, DelegateSizesAndPaintsOneRow)
{
    JxStyledItemDelegate d;
    JxStandardItemModel m(1, 1);
    const JxModelIndex i = m.index(0, 0, {});
    JxItemStyleOption o;
    const JxSize empty = d.sizeHint(o, i);
    EXPECT_EQ(empty.width, 24);
    EXPECT_EQ(empty.height, std::max(JxFont(o.font).lineHeight() + 12, 28));
    // The default font's line height plus 12 does not pass the floor of 28. The width of 24 above
    // is 12 on either side of an empty text.
    EXPECT_EQ(empty.height, 28);
    EXPECT_EQ(d.sizeHint(o, {}), (JxSize{0, 0}));
    ASSERT_TRUE(m.setData(i, JxAny(JxString("wide text")), 0));
    EXPECT_GT(d.sizeHint(o, i).width, 24);

    struct Row {
        bool selected;
        bool hovered;
        int width;
        std::vector<std::string> ops;
        JxColor text;
        int textWidth;
    };
    // Selected wins over hovered, and a row with neither gets no background. The text starts at 6
    // + 12 = 18 and has 188 - 24 = 164 of width; for a row 20 wide the difference would be -4 and
    // is held at 0.
    const Row rows[] = {
        {true, true, 188, {"fillRoundedRect", "drawText"}, JxStyledItemDelegate::kSelectedText, 164},
        {false, true, 188, {"fillRoundedRect", "drawText"}, JxStyledItemDelegate::kText, 164},
        {false, false, 188, {"drawText"}, JxStyledItemDelegate::kText, 164},
        {true, false, 20, {"fillRoundedRect", "drawText"}, JxStyledItemDelegate::kSelectedText, 0},
    };
    for (const Row& r : rows) {
        o.rect = {6, 40, r.width, 34};
        o.selected = r.selected;
        o.hovered = r.hovered;
        RecordingPainter painter;
        d.paint(&painter, o, i);
        std::vector<std::string> ops;
        for (const auto& c : painter.calls) ops.push_back(c.op);
        EXPECT_EQ(ops, r.ops);
        const auto& text = painter.calls.back();
        EXPECT_EQ(text.rect, (JxRect{18, 40, r.textWidth, 34}));
        EXPECT_EQ(text.color, r.text);
        EXPECT_EQ(text.flags, 36);
        EXPECT_EQ(text.text, "wide text");
    }
    RecordingPainter none;
    d.paint(&none, o, {});
    d.paint(nullptr, o, i);
    EXPECT_TRUE(none.calls.empty());
}

} // namespace
} // namespace jx
