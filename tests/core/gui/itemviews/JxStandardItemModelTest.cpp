// Standard item model: construction, lookups and refusals, data roles, setData, the
// stable folded sort at every level, appendRow, clear, and the items' further data.
#include "core/gui/itemviews/JxStandardItemModel.h"

#include "core/gui/paint/JxGuiTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace jx {
namespace {

// Each tally starts at zero when the counter is built, so a signal sent earlier is not counted.
// The two lambdas capture this, so a Counter has to stay at its address for as long as the model
// may still emit.
struct Counter {
    int resets = 0;
    int changes = 0;
    explicit Counter(JxAbstractItemModel& m)
    {
        JxObject::connect(&m, &JxAbstractItemModel::modelReset, [this] { ++resets; });
        JxObject::connect(&m, &JxAbstractItemModel::dataChanged,
                          [this](const JxModelIndex&, const JxModelIndex&) { ++changes; });
    }
};

// Reads the texts through index() and data() with role 0, the way a view would, and not through
// the items. The default parent is the invalid index, which stands for the top level.
std::vector<std::string> column0(const JxStandardItemModel& m, const JxModelIndex& parent = {})
{
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount(parent); ++r) out.push_back(detail::anyText(m.data(m.index(r, 0, parent), 0)));
    return out;
}

// Hands the caller a raw pointer to a new model, so the result has to go into an owner such as the
// unique_ptr used in the sort test. The rows are appended one by one, so the input order is the
// row order before any sort.
JxStandardItemModel* filled(const std::vector<const char*>& texts)
{
    auto* m = new JxStandardItemModel(0, 1);
    for (const char* t : texts) m->appendRow(new JxStandardItem(JxString(t)));
    return m;
}

TEST(JxStandardItemModel, ConstructionAndLookups)
{
    JxStandardItemModel zero(0, 0);
    // A model asked for no columns still reports one.
    EXPECT_EQ(zero.columnCount({}), 1);
    JxStandardItemModel m(3, 2);
    EXPECT_EQ(m.rowCount({}), 3);
    EXPECT_EQ(m.columnCount({}), 2);
    EXPECT_TRUE(m.index(2, 1, {}).isValid());
    // A cell that was never given a text has a valid index and reads as the empty string.
    EXPECT_EQ(detail::anyText(m.data(m.index(2, 1, {}), 0)), "");
    struct Row {
        int row;
        int column;
    };
    // The valid cells end at (2, 1), so each pair lies exactly one step outside: one column too
    // far, one row too far, and -1 for either.
    for (const Row r : {Row{0, 2}, Row{3, 0}, Row{-1, 0}, Row{0, -1}}) {
        SCOPED_TRACE(testing::Message() << r.row << ", " << r.column);
        EXPECT_FALSE(m.index(r.row, r.column, {}).isValid());
    }
    // Another model's index is no parent here.
    JxStandardItemModel other(1, 1);
    // Row 0 and column 0 exist in both models, so the numbers alone cannot give this index away.
    // It has to be refused because of the model it belongs to.
    const JxModelIndex foreign = other.index(0, 0, {});
    EXPECT_FALSE(m.index(0, 0, foreign).isValid());
    EXPECT_EQ(m.rowCount(foreign), 0);
    EXPECT_TRUE(m.data(foreign, 0).isEmpty());
    // A cell of this model has the flags 5 and the invalid index has 0.
    EXPECT_EQ(m.flags(m.index(0, 0, {})), 5);
    EXPECT_EQ(m.flags({}), 0);
}

TEST(JxStandardItemModel, RolesAndSetData)
{
    JxStandardItemModel m(1, 1);
    Counter count(m);
    const JxModelIndex i = m.index(0, 0, {});
    // Roles 0 and 3 are the ones this test stores through setData; each accepted call announces
    // one dataChanged, hence the count of 2 below.
    EXPECT_TRUE(m.setData(i, JxAny(JxString("Apple")), 0));
    EXPECT_TRUE(m.setData(i, JxAny(JxString("tip")), 3));
    EXPECT_EQ(count.changes, 2);
    EXPECT_EQ(m.data(i, 0).toString(), "Apple");
    // Role 2 was never written: it gives back the text stored under role 0.
    EXPECT_EQ(m.data(i, 2).toString(), "Apple");
    EXPECT_EQ(m.data(i, 3).toString(), "tip");
    // With no image set, role 1 still yields a JxAny that holds a JxImage of width 0 with no
    // bytes, not an empty JxAny. The type is checked with ASSERT so that get<JxImage>() is not
    // reached on another type.
    const JxAny image = m.data(i, 1);
    ASSERT_EQ(image.typeName(), JxAny(JxImage{}).typeName());
    EXPECT_EQ(image.get<JxImage>().width, 0);
    EXPECT_TRUE(image.get<JxImage>().bytes.empty());
    EXPECT_TRUE(m.data(i, 4).isEmpty());

    // One setData call that has to return false. The rows vary the role, the index or the value,
    // with the other two left acceptable, so each refusal has a single cause.
    struct Refusal {
        const char* name;
        JxModelIndex index;
        JxAny value;
        int role;
    };
    // A type without any text form, to tell a value that cannot become text from a value that is
    // missing.
    struct NoText {};
    const Refusal refusals[] = {
        {"role 1", i, JxAny(JxString("x")), 1}, {"role 2", i, JxAny(JxString("x")), 2},
        {"role 4", i, JxAny(JxString("x")), 4}, {"role -1", i, JxAny(JxString("x")), -1},
        {"invalid index", {}, JxAny(JxString("x")), 0}, {"no text", i, JxAny(NoText{}), 0},
        {"empty value", i, JxAny(), 0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(m.setData(r.index, r.value, r.role));
    }
    // After seven refusals the text and the change count are what they were before, so a refused
    // call neither stores nor announces anything.
    EXPECT_EQ(m.data(i, 0).toString(), "Apple");
    EXPECT_EQ(count.changes, 2);
    // The same text again is stored and announced all the same.
    EXPECT_TRUE(m.setData(i, JxAny(JxString("Apple")), 0));
    EXPECT_EQ(count.changes, 3);
    EXPECT_EQ(count.resets, 0);
}

TEST(JxStandardItemModel, SortIsStableFoldedAndSigned)
{
    // The texts in row order, the order argument for sort() (0 ascending, 1 descending), and the
    // texts expected afterwards.
    struct Row {
        std::vector<const char*> input;
        int order;
        std::vector<std::string> expected;
    };
    // Case is folded, so "A" and "a" are equal keys and keep their input order in both directions.
    // Descending therefore gives b, B, A, a, and not B, b, a, A, which reversing the ascending
    // result would give.
    const Row rows[] = {
        {{"b", "A", "a", "B"}, 0, {"A", "a", "b", "B"}},
        {{"b", "A", "a", "B"}, 1, {"b", "B", "A", "a"}},
        // 'é' is 0xC3 0xA9: negative as a signed byte, so before every ASCII letter.
        {{"a", "\xC3\xA9", "Z"}, 0, {"\xC3\xA9", "a", "Z"}},
        {{"ab", "a", ""}, 0, {"", "a", "ab"}},
    };
    for (const Row& r : rows) {
        std::unique_ptr<JxStandardItemModel> m(filled(r.input));
        // Attached after filled() has appended its rows, so the single reset counted below comes
        // from sort() alone.
        Counter count(*m);
        m->sort(0, r.order);
        EXPECT_EQ(column0(*m), r.expected);
        EXPECT_EQ(count.resets, 1);
        // Every item has to know its new row after the move; a sort that only reordered the
        // storage would leave the old numbers in row().
        for (int k = 0; k < m->rowCount({}); ++k)
            EXPECT_EQ(m->invisibleRootItem()->child(k, 0)->row(), k);
    }
    std::unique_ptr<JxStandardItemModel> m(filled({"b", "a"}));
    Counter count(*m);
    // The model has the single column 0, so 1 and -1 lie just outside on either side. Such a sort
    // leaves the rows alone and sends no reset.
    m->sort(1, 0);
    m->sort(-1, 0);
    EXPECT_EQ(count.resets, 0);
    EXPECT_EQ(column0(*m), (std::vector<std::string>{"b", "a"}));
}

TEST(JxStandardItemModel, SortReachesChildRowsAndParentsPointUp)
{
    JxStandardItemModel m(0, 1);
    auto* top = new JxStandardItem(JxString("top"));
    // A row may contain a null cell; this one makes the item two columns wide. "y" goes in before
    // "x" so that the nested level also has something to sort.
    top->appendRow({new JxStandardItem(JxString("y")), nullptr});
    top->appendRow({new JxStandardItem(JxString("x"))});
    m.appendRow(new JxStandardItem(JxString("z")));
    m.appendRow(top);
    m.sort(0, 0);
    // Taken after the sort: "top" was appended second, behind "z", and now stands at row 0.
    const JxModelIndex topIndex = m.index(0, 0, {});
    ASSERT_EQ(detail::anyText(m.data(topIndex, 0)), "top");
    EXPECT_EQ(column0(m, topIndex), (std::vector<std::string>{"x", "y"}));
    const JxModelIndex child = m.index(1, 0, topIndex);
    EXPECT_EQ(m.parent(child), topIndex);
    EXPECT_FALSE(m.parent(topIndex).isValid());
    // The null cell became an empty item at column 1.
    EXPECT_NE(top->child(1, 1), nullptr);
    // "y" moved from row 0 to row 1, and the cell made from the null went with it, which is why it
    // is looked up in row 1.
    EXPECT_EQ(top->child(1, 1)->column(), 1);
    // Unlike the model, which answers with an invalid index, an item answers a row or column out
    // of range with a null pointer.
    EXPECT_EQ(top->child(5, 0), nullptr);
    EXPECT_EQ(top->child(0, -1), nullptr);
}

// Many rows of two cells whose keys share their first sixteen bytes or differ only in
// case: the rows move whole, in the order a stable sort by the comparison gives, every
// cell renumbered, with one reset.
TEST(JxStandardItemModel, SortOfManyRowsMovesWholeRowsStably)
{
    // The first two stems are 16 bytes long and equal once folded. The other two have 15 bytes:
    // the third departs from them at the 16th byte, where its number begins, and the fourth at the
    // 15th.
    const char* const stems[] = {"endpoint-prefix-", "Endpoint-Prefix-", "endpoint-prefix", "endpoint-prefiy"};
    JxStandardItemModel m(0, 2);
    std::vector<std::string> keys;
    for (int i = 0; i < 600; ++i) {
        // The stem repeats every 4 rows and the number every 50, so there are 100 different keys
        // and each occurs six times. Those repeats are the ties that show whether the sort is
        // stable.
        keys.push_back(std::string(stems[i % 4]) + std::to_string((i * 37) % 50));
        m.invisibleRootItem()->appendRow(
            {new JxStandardItem(JxString(keys.back())), new JxStandardItem(JxString(std::to_string(i)))});
    }
    Counter count(m);
    // The descending pass starts from the rows the ascending pass left behind, so the starting
    // order is read again each time round.
    for (const int order : {0, 1}) {
        SCOPED_TRACE(order);
        std::vector<std::string> before;
        // Joins both cells of a row into one string. The second cell holds the row's original
        // number, so the string shows whether a row was torn apart and which of several equal keys
        // came first.
        for (int r = 0; r < m.rowCount({}); ++r)
            before.push_back(detail::anyText(m.data(m.index(r, 0, {}), 0)) + "|" +
                             detail::anyText(m.data(m.index(r, 1, {}), 0)));
        std::vector<std::string> expected = before;
        std::stable_sort(expected.begin(), expected.end(), [order](const std::string& a, const std::string& b) {
            // Only the part before the bar is compared. With the second cell in the key there
            // would be no ties left, and stability would go unchecked.
            const int cmp = detail::compareFoldedKeys(std::string_view(a).substr(0, a.find('|')),
                                                      std::string_view(b).substr(0, b.find('|')));
            // Descending tests for cmp > 0 instead of negating the ascending answer: equal keys
            // then compare false both ways, as std::stable_sort requires, and stay in order.
            return order == 0 ? cmp < 0 : cmp > 0;
        });
        const int resets = count.resets;
        m.sort(0, order);
        EXPECT_EQ(count.resets, resets + 1);
        std::vector<std::string> after;
        for (int r = 0; r < m.rowCount({}); ++r) {
            after.push_back(detail::anyText(m.data(m.index(r, 0, {}), 0)) + "|" +
                            detail::anyText(m.data(m.index(r, 1, {}), 0)));
            for (int c = 0; c < 2; ++c) {
                const JxStandardItem* cell = m.invisibleRootItem()->child(r, c);
                EXPECT_EQ(cell->row(), r);
                EXPECT_EQ(cell->column(), c);
                EXPECT_EQ(cell->parent(), m.invisibleRootItem());
            }
        }
        EXPECT_EQ(after, expected);
    }
}

TEST(JxStandardItemModel, AppendRowAndClear)
{
    JxStandardItemModel m(0, 3);
    Counter count(m);
    auto* item = new JxStandardItem(JxString("first"));
    // An appended row is announced as a reset, not as a data change. The pointer stays usable for
    // the checks below because the model holds this very item and no copy.
    m.appendRow(item);
    EXPECT_EQ(count.resets, 1);
    EXPECT_EQ(count.changes, 0);
    EXPECT_EQ(m.rowCount({}), 1);
    EXPECT_EQ(item->row(), 0);
    EXPECT_EQ(item->column(), 0);
    EXPECT_EQ(item->parent(), m.invisibleRootItem());
    // One item went into a model of three columns, yet the cells beside it have valid indexes and
    // read as empty text.
    EXPECT_TRUE(m.index(0, 2, {}).isValid());
    EXPECT_EQ(detail::anyText(m.data(m.index(0, 2, {}), 0)), "");
    // The rows go but the column count of 3 stays. The item pointer is not used from here on.
    m.clear();
    EXPECT_EQ(count.resets, 2);
    EXPECT_EQ(m.rowCount({}), 0);
    EXPECT_EQ(m.columnCount({}), 3);
}

TEST(JxStandardItemModel, ItemsCarryFurtherData)
{
    // An item that was never appended has no parent and reports row -1.
    JxStandardItem item(JxString("text"));
    EXPECT_TRUE(item.label().empty());
    EXPECT_TRUE(item.detail().empty());
    EXPECT_TRUE(item.list().empty());
    EXPECT_EQ(item.itemFlags(), 0);
    EXPECT_EQ(item.parent(), nullptr);
    EXPECT_EQ(item.row(), -1);
    item.setLabel(JxString("print"));
    item.setDetail(JxString("(text) -> None"));
    item.setList({JxString("a"), JxString("b")});
    item.setItemFlags(2);
    EXPECT_EQ(item.label(), "print");
    EXPECT_EQ(item.detail(), "(text) -> None");
    EXPECT_EQ(item.list().size(), 2u);
    EXPECT_EQ(item.itemFlags(), 2);
}

TEST(JxModelIndex, EqualityAndValidity)
{
    // Only the address of this variable matters, as a pointer to put into the indexes; its value
    // is not read.
    int cell = 0;
    JxStandardItemModel m(1, 1);
    // Validity needs a model: a cell pointer without one is not enough, while a null cell pointer
    // with a model is accepted.
    EXPECT_FALSE((JxModelIndex{0, 0, &cell, nullptr}).isValid());
    EXPECT_TRUE((JxModelIndex{0, 0, nullptr, &m}).isValid());
    EXPECT_EQ((JxModelIndex{1, 0, &cell, &m}), (JxModelIndex{1, 0, &cell, &m}));
    // The cell pointer takes part in the comparison, so equal row, column and model do not make
    // two indexes equal.
    EXPECT_NE((JxModelIndex{1, 0, &cell, &m}), (JxModelIndex{1, 0, nullptr, &m}));
    EXPECT_EQ(JxModelIndex(), (JxModelIndex{-1, -1, nullptr, nullptr}));
}

} // namespace
} // namespace jx
