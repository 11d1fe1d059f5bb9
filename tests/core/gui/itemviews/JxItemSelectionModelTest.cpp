// Selection model: current index, anchor and selection with the signals each change
// gives, clear and setModel, list selection, rebinding after a model reset, and a view's
// row ranges through a filtering proxy.
#include "core/gui/itemviews/JxItemSelectionModel.h"

#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxSortFilterProxyModel.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/object/JxEvent.h"

#include "core/gui/common/JxGuiThreadTest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace jx {

// A view rebinds at every reset; the test rebinds once after several.
struct JxItemSelectionModelTestAccess {
    static void rebindRows(JxItemSelectionModel& selection) { selection.rebindRows_(); }
    static std::size_t rowRanges(const JxItemSelectionModel& selection) { return selection.rowRangeCount_(); }
    static std::size_t selectedCount(const JxItemSelectionModel& selection) { return selection.selectedCount_(); }
};

namespace {

class JxItemSelectionModelTest : public test::GuiThreadTest {
protected:
    JxStandardItemModel model{4, 1};
    JxItemSelectionModel sel{&model};
    std::vector<std::string> log;

    void SetUp() override
    {
        JxObject::connect(&sel, &JxItemSelectionModel::currentChanged,
                          [this](const JxModelIndex& c, const JxModelIndex& p) {
                              log.push_back("current " + std::to_string(c.row()) + " " + std::to_string(p.row()));
                          });
        JxObject::connect(&sel, &JxItemSelectionModel::selectionChanged, [this] { log.push_back("selection"); });
        JxObject::connect(&sel, &JxItemSelectionModel::modelChanged, [this] { log.push_back("model"); });
    }
    JxModelIndex at(int row) const { return model.index(row, 0, {}); }
    std::vector<std::string> take() { return std::exchange(log, {}); }
    using Log = std::vector<std::string>;
};

TEST_F(JxItemSelectionModelTest, SetCurrentIndex)
{
    sel.setCurrentIndex(at(1), true, true);
    EXPECT_EQ(take(), (Log{"current 1 -1", "selection"}));
    EXPECT_EQ(sel.anchorIndex(), at(1));
    sel.setCurrentIndex(at(1), true, true); // current and the only selected: nothing
    sel.setCurrentIndex(at(1), false, false);
    EXPECT_TRUE(take().empty());
    sel.select(at(2), true);
    take();
    sel.setCurrentIndex(at(1), true, true); // two selected: goes on
    EXPECT_EQ(take(), (Log{"current 1 1", "selection"}));
    EXPECT_EQ(sel.selectedIndexes(), (std::vector<JxModelIndex>{at(1)}));
    sel.setCurrentIndex({}, true, false);
    EXPECT_EQ(take(), (Log{"current -1 1", "selection"}));
    EXPECT_TRUE(sel.selectedIndexes().empty());
    EXPECT_EQ(sel.anchorIndex(), at(1));
}

TEST_F(JxItemSelectionModelTest, SelectAndLists)
{
    sel.select(at(0), true);
    sel.select(at(0), true);
    sel.select({}, true);
    EXPECT_EQ(take(), (Log{"selection"}));
    sel.select(at(3), true);
    sel.select(at(0), false);
    sel.select(at(0), false);
    EXPECT_EQ(take(), (Log{"selection", "selection"}));
    EXPECT_EQ(sel.selectedIndexes(), (std::vector<JxModelIndex>{at(3)}));
    EXPECT_TRUE(sel.isSelected(at(3)));
    EXPECT_FALSE(sel.isSelected({}));
    sel.setSelectedIndexes({});
    sel.setSelectedIndexes({});
    EXPECT_EQ(take(), (Log{"selection", "selection"}));
    sel.select(std::vector<JxModelIndex>{at(2), at(1)});
    sel.select(sel.selection());
    EXPECT_EQ(take(), (Log{"selection", "selection"}));
    EXPECT_EQ(sel.selectedIndexes(), (std::vector<JxModelIndex>{at(2), at(1)}));
    EXPECT_FALSE(sel.currentIndex().isValid());
    sel.setAnchorIndex(at(3));
    EXPECT_EQ(sel.anchorIndex(), at(3));
    EXPECT_TRUE(take().empty());
}

// isSelected answers as a search of the list would, whatever order the list was built
// in: ranges, single additions in and out of order, removals, repeats and lists given
// out of order (merged runs and a full sort).
TEST_F(JxItemSelectionModelTest, MembershipMatchesTheListInAnyOrder)
{
    JxStandardItemModel big{64, 1};
    JxItemSelectionModel s{&big};
    auto idx = [&](int r) { return big.index(r, 0, {}); };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const std::vector<JxModelIndex>& list = s.selection();
        for (int r = 0; r < 64; ++r)
            EXPECT_EQ(s.isSelected(idx(r)), std::find(list.begin(), list.end(), idx(r)) != list.end()) << r;
        EXPECT_FALSE(s.isSelected(at(0))); // another model's row 0
    };
    std::vector<JxModelIndex> range;
    for (int r = 10; r < 30; ++r)
        range.push_back(idx(r));
    s.setSelectedIndexes(range);
    check("range");
    s.select(idx(40), true); // after the end: still in order
    s.select(idx(5), true);  // before: out of order
    check("added");
    s.select(idx(12), false);
    s.select(idx(5), false);
    s.select(idx(7), true);
    check("removed and added");
    std::vector<JxModelIndex> runs;
    for (int k = 0; k < 3; ++k)
        for (int r = 60 - 20 * k; r < 64 - 20 * k; ++r)
            runs.push_back(idx(r));
    runs.push_back(idx(61)); // a repeat
    s.setSelectedIndexes(std::move(runs));
    check("runs");
    EXPECT_EQ(s.selection().size(), 13u);
    std::vector<JxModelIndex> scattered;
    for (int r = 0; r < 64; r += 3)
        scattered.push_back(idx((r * 37) % 64));
    s.select(scattered);
    check("scattered");
    EXPECT_EQ(s.selection(), scattered); // the order of addition is kept
    s.select(idx(scattered[3].row()), false);
    check("removed from the scattered");
}

TEST_F(JxItemSelectionModelTest, ClearAndSetModel)
{
    struct Row {
        const char* name;
        bool current;
        bool selected;
        Log clear;
    };
    const Row rows[] = {
        {"nothing", false, false, {}},
        {"current only", true, false, {"current -1 2"}},
        {"selection only", false, true, {"selection"}},
        {"both", true, true, {"current -1 2", "selection"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool viaModel : {false, true}) {
            JxStandardItemModel other(1, 1);
            sel.setModel(&model);
            sel.clear();
            if (r.current)
                sel.moveCurrentIndex(at(2));
            if (r.selected)
                sel.select(at(3), true);
            sel.setAnchorIndex(at(1));
            take();
            Log expected = r.clear;
            if (viaModel) {
                sel.setModel(&other);
                expected.push_back("model");
                EXPECT_EQ(sel.model(), &other);
            } else {
                sel.clear();
            }
            EXPECT_EQ(take(), expected);
            EXPECT_FALSE(sel.anchorIndex().isValid());
            sel.setModel(sel.model()); // the same model: nothing
            EXPECT_TRUE(take().empty());
            sel.setModel(&model);
            take();
        }
    }
}

TEST_F(JxItemSelectionModelTest, RebindAfterResetKeepsRowsAndDropsTheRest)
{
    sel.setCurrentIndex(at(3), true, true);
    sel.select(at(1), true);
    take();
    // Same rows after a reset: new indexes, no signal.
    model.sort(0, 1);
    JxItemSelectionModelTestAccess::rebindRows(sel);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(sel.currentIndex(), at(3));
    EXPECT_EQ(sel.selectedIndexes(), (std::vector<JxModelIndex>{at(3), at(1)}));
    // Two rows left: row 3 goes, with both signals; row 1 stays.
    model.clear();
    model.appendRow(new JxStandardItem(JxString("a")));
    model.appendRow(new JxStandardItem(JxString("b")));
    JxItemSelectionModelTestAccess::rebindRows(sel);
    EXPECT_EQ(take(), (Log{"current -1 3", "selection"}));
    EXPECT_FALSE(sel.currentIndex().isValid());
    EXPECT_FALSE(sel.anchorIndex().isValid());
    EXPECT_EQ(sel.selectedIndexes(), (std::vector<JxModelIndex>{at(1)}));
    EXPECT_EQ(sel.selectedIndexes()[0].internalPointer(), model.invisibleRootItem()->child(1, 0));
}

// Every row selected in a view stays one range through the filter's resets, Shift
// ranges and Ctrl toggles edit the ranges, and the listed indexes are the same rows.
TEST_F(JxItemSelectionModelTest, EveryRowSelectedStaysAFewRangesThroughAFilter)
{
    JxStandardItemModel names(0, 1);
    for (int r = 0; r < 5000; ++r)
        names.appendRow(new JxStandardItem(JxString((r % 2 == 0 ? "even " : "odd ") + std::to_string(r))));
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&names);
    JxListView view;
    view.resize(200, 300);
    view.setModel(&proxy);
    view.setFocus(true);
    JxItemSelectionModel& s = *view.selectionModel();
    auto key = [&](int k, bool ctrl, bool shift) {
        KeyEvent e(k, ctrl, shift, false, 0, true, Event::KeyPress);
        view.event(&e);
    };
    constexpr int kA = 65, kEnd = 35, kHome = 36;
    key(kA, true, false);
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 1u);
    EXPECT_EQ(JxItemSelectionModelTestAccess::selectedCount(s), 5000u);
    // Each typed character resets the proxy: the rows past its count go, one range stays.
    for (const char* typed : {"o", "od", "odd 1"}) {
        SCOPED_TRACE(typed);
        proxy.setFilterText(JxString(typed));
        const int rows = proxy.rowCount({});
        EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 1u);
        EXPECT_EQ(JxItemSelectionModelTestAccess::selectedCount(s), static_cast<std::size_t>(rows));
        EXPECT_TRUE(s.isSelected(proxy.index(rows - 1, 0, {})));
    }
    proxy.setFilterText(JxString());
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 1u);
    // Ctrl toggles split and join the range; Ctrl+Shift+End and Home join the rest.
    s.setCurrentIndex(proxy.index(10, 0, {}), true, true);
    key(kEnd, false, true);
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 1u);
    EXPECT_EQ(JxItemSelectionModelTestAccess::selectedCount(s), 4990u);
    s.select(proxy.index(100, 0, {}), false);
    s.select(proxy.index(200, 0, {}), false);
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 3u);
    EXPECT_FALSE(s.isSelected(proxy.index(100, 0, {})));
    EXPECT_TRUE(s.isSelected(proxy.index(101, 0, {})));
    s.select(proxy.index(100, 0, {}), true);
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 2u);
    key(kHome, true, true);
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 2u); // rows 0..199 and 201..4999
    const std::vector<JxModelIndex> listed = s.selectedIndexes();
    ASSERT_EQ(listed.size(), 4999u);
    EXPECT_EQ(listed[199], proxy.index(199, 0, {}));
    EXPECT_EQ(listed[200], proxy.index(201, 0, {}));
    // A list given back becomes a list again, with its own order.
    s.setSelectedIndexes(std::vector<JxModelIndex>{proxy.index(7, 0, {}), proxy.index(3, 0, {})});
    EXPECT_EQ(JxItemSelectionModelTestAccess::rowRanges(s), 0u);
    EXPECT_EQ(s.selection(), (std::vector<JxModelIndex>{proxy.index(7, 0, {}), proxy.index(3, 0, {})}));
    EXPECT_FALSE(s.isSelected(proxy.index(4, 0, {})));
}

} // namespace
} // namespace jx
