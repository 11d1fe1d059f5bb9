// Sort and filter proxy: fixed-text and pattern filters, filter columns, the stable
// folded sort, resets on every change, mapping both ways, sources without pointers,
// and the literal-prefix patterns that skip std::regex.
#include "core/gui/itemviews/JxSortFilterProxyModel.h"

#include "core/gui/itemviews/JxStandardItemModel.h"

#include "core/gui/common/JxGuiThreadTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

using JxSortFilterProxyModelTest = test::GuiThreadTest;

// Reads one column of a model's top-level rows through index() and data() with role 0, the same
// calls for a proxy and for its source, so results of both can be compared as plain lists. Only
// the empty parent is asked, so children of a row never appear.
std::vector<std::string> rows(const JxAbstractItemModel& m, int column = 0)
{
    std::vector<std::string> out;
    for (int r = 0; r < m.rowCount({}); ++r) out.push_back(detail::anyText(m.data(m.index(r, column, {}), 0)));
    return out;
}

// Builds a model with one row per inner list. The first list sets the column count and an empty
// table gives one column. Every inner list needs at least one text, because line[0] is read
// without a check.
std::unique_ptr<JxStandardItemModel> source(const std::vector<std::vector<const char*>>& table)
{
    auto m = std::make_unique<JxStandardItemModel>(0, table.empty() ? 1 : static_cast<int>(table[0].size()));
    for (const auto& line : table) {
        m->appendRow(new JxStandardItem(JxString(line[0])));
        // Column 0 arrived with the appended item, so the remaining columns are written one by one
        // into the row just added, which is always the last one.
        for (std::size_t c = 1; c < line.size(); ++c)
            (void)m->setData(m->index(m->rowCount({}) - 1, static_cast<int>(c), {}), JxAny(JxString(line[c])), 0);
    }
    return m;
}

// Each table row gets a fresh proxy over the shared source, so no filter or case setting carries
// over from the row before.
TEST_F(JxSortFilterProxyModelTest, FiltersByTextAndPattern)
{
    struct Row {
        const char* name;
        bool pattern;
        const char* filter;
        int filterCase;
        std::vector<std::string> expected;
    };
    // "ap" with case 0 finds "Apple" folded and "grape" from its third letter; with case 1 "Apple"
    // drops out, since it starts with "Ap". The pattern "p+l" needs no anchor and finds "ppl" in
    // "Apple". An empty or invalid filter keeps every row instead of hiding all of them.
    const Row table[] = {
        {"text, case 0", false, "ap", 0, {"Apple", "grape"}},
        {"text, case 1", false, "ap", 1, {"grape"}},
        {"text, case 2 ignores case too", false, "AP", 2, {"Apple", "grape"}},
        {"empty text", false, "", 1, {"Apple", "grape", "kiwi"}},
        {"pattern decides case", true, "^ap", 0, {}},
        {"pattern searches", true, "p+l", 0, {"Apple"}},
        {"unbalanced pattern", true, "(", 0, {"Apple", "grape", "kiwi"}},
        {"empty pattern", true, "", 0, {"Apple", "grape", "kiwi"}},
    };
    auto m = source({{"Apple"}, {"grape"}, {"kiwi"}});
    for (const Row& r : table) {
        SCOPED_TRACE(r.name);
        JxSortFilterProxyModel proxy;
        proxy.setSourceModel(m.get());
        // Set for pattern rows as well: "^ap" still misses "Apple" with case 0, which shows that
        // this setting reaches only the text filter and that a pattern brings its own case rule.
        proxy.setFilterCaseSensitive(r.filterCase);
        if (r.pattern)
            proxy.setFilterPattern(JxRegexPattern(JxString(r.filter)));
        else
            proxy.setFilterText(JxString(r.filter));
        EXPECT_EQ(rows(proxy), r.expected);
    }
    // The first source has no text that starts with a lower-case "ap", so an empty result there
    // could also come from a pattern that never matches. Here "^ap" must keep "apple" and still
    // drop "Apple".
    auto lower = source({{"apple"}, {"Apple"}, {"grape"}});
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(lower.get());
    proxy.setFilterPattern(JxRegexPattern(JxString("^ap")));
    EXPECT_EQ(rows(proxy), (std::vector<std::string>{"apple"}));
    // A pattern that does not compile reports itself invalid but keeps its text for pattern() to
    // return.
    EXPECT_FALSE(JxRegexPattern(JxString("(")).isValid());
    EXPECT_EQ(JxRegexPattern(JxString("(")).pattern(), "(");
}

TEST_F(JxSortFilterProxyModelTest, FilterColumns)
{
    auto m = source({{"red", "apple"}, {"green", "kiwi"}});
    struct Row {
        int column;
        const char* text;
        std::vector<std::string> expected;
    };
    // The results list column 0 whichever column was filtered: with -1, "kiwi" is found in column
    // 1 of the second row and shows as "green". Column 5 lies outside the two columns, so even
    // "nothing", which no cell holds, hides no row.
    const Row table[] = {
        {5, "nothing", {"red", "green"}},   // beyond the columns: every row
        {-1, "kiwi", {"green"}},            // any column
        {0, "kiwi", {}},
        {1, "apple", {"red"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.column);
        JxSortFilterProxyModel proxy;
        proxy.setSourceModel(m.get());
        proxy.setFilterColumn(r.column);
        proxy.setFilterText(JxString(r.text));
        EXPECT_EQ(rows(proxy), r.expected);
    }
}

TEST_F(JxSortFilterProxyModelTest, SortsStablyAndResetsEveryTime)
{
    struct Row {
        std::vector<const char*> input;
        int order;
        std::vector<std::string> expected;
    };
    // "A" and "a" are equal once folded, so they keep their input order in both directions:
    // descending gives b, A, a and not the mirror image b, a, A. In the last row the bytes C3 A9
    // sort before "a"; compared as unsigned values, 195 against 97, they would come after it.
    const Row table[] = {
        {{"b", "A", "a"}, 0, {"A", "a", "b"}},
        {{"a", "B"}, 0, {"a", "B"}},
        {{"b", "A", "a"}, 1, {"b", "A", "a"}},
        {{"a", "\xC3\xA9"}, 0, {"\xC3\xA9", "a"}},
    };
    for (const Row& r : table) {
        std::vector<std::vector<const char*>> lines;
        for (const char* t : r.input) lines.push_back({t});
        auto m = source(lines);
        JxSortFilterProxyModel proxy;
        proxy.setSourceModel(m.get());
        int resets = 0;
        // Connected after setSourceModel, so the reset of attaching the source is not counted and
        // the two sort calls alone must give 2.
        JxObject::connect(&proxy, &JxAbstractItemModel::modelReset, [&] { ++resets; });
        proxy.sort(0, r.order);
        EXPECT_EQ(rows(proxy), r.expected);
        proxy.sort(0, r.order); // unchanged arguments still reset
        EXPECT_EQ(resets, 2);
        EXPECT_EQ(rows(*m).size(), r.input.size()); // the source keeps its order
    }
}

// The counter runs through the whole test, so each expected number builds on the steps before it:
// 1 after attaching, 2 after an edit in the source, 4 after an edit through the proxy, 5 after the
// change of source.
TEST_F(JxSortFilterProxyModelTest, SourceChangesArriveAsResets)
{
    auto m = source({{"apple"}, {"kiwi"}});
    JxSortFilterProxyModel proxy;
    int resets = 0;
    int changes = 0;
    // Connected before the first setSourceModel, so that attaching a source counts as the first
    // reset.
    JxObject::connect(&proxy, &JxAbstractItemModel::modelReset, [&] { ++resets; });
    JxObject::connect(&proxy, &JxAbstractItemModel::dataChanged,
                      [&](const JxModelIndex&, const JxModelIndex&) { ++changes; });
    proxy.setSourceModel(m.get());
    EXPECT_EQ(resets, 1);
    // Setting the source that is already set is no change and must not reset.
    proxy.setSourceModel(m.get());
    EXPECT_EQ(resets, 1);
    // An edit can hide or move a row, so the proxy answers it with a full reset and sends no
    // dataChanged of its own; the changes counter stays at 0.
    ASSERT_TRUE(m->setData(m->index(1, 0, {}), JxAny(JxString("banana")), 0));
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(changes, 0);
    // Through the proxy: the source's own signal and the proxy's success, two resets.
    ASSERT_TRUE(proxy.setData(proxy.index(0, 0, {}), JxAny(JxString("cherry")), 0));
    EXPECT_EQ(resets, 4);
    // Proxy row 0 stood for source row 0, so "cherry" replaced "apple" while the earlier "banana"
    // stayed in row 1.
    EXPECT_EQ(rows(proxy), (std::vector<std::string>{"cherry", "banana"}));
    // Equal settings change nothing.
    proxy.setFilterColumn(-1);
    proxy.setFilterRole(0);
    proxy.setFilterCaseSensitive(0);
    // These four values are the ones a new proxy starts with, as none of the calls resets. Sorting
    // differs: repeating sort() with equal arguments does reset.
    proxy.setFilterText(JxString());
    EXPECT_EQ(resets, 4);
    // A new source: the old one is no longer followed.
    auto other = source({{"x"}});
    proxy.setSourceModel(other.get());
    EXPECT_EQ(resets, 5);
    // The old source is still alive here, so clearing it would raise the count to 6 if the proxy
    // were still connected to it.
    m->clear();
    EXPECT_EQ(resets, 5);
    EXPECT_EQ(rows(proxy), (std::vector<std::string>{"x"}));
}

// The text "a" keeps source rows 0 and 2, so proxy row 1 stands for source row 2. Source row 1,
// "kiwi", has no proxy row and maps to an invalid index.
TEST_F(JxSortFilterProxyModelTest, MapsBothWaysAndRefusesForeignIndexes)
{
    auto m = source({{"apple"}, {"kiwi"}, {"avocado"}});
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(m.get());
    proxy.setFilterText(JxString("a"));
    ASSERT_EQ(proxy.rowCount({}), 2);
    const JxModelIndex p1 = proxy.index(1, 0, {});
    EXPECT_EQ(proxy.mapToSource(p1), m->index(2, 0, {}));
    EXPECT_EQ(proxy.mapFromSource(m->index(2, 0, {})), p1);
    EXPECT_FALSE(proxy.mapFromSource(m->index(1, 0, {})).isValid()); // filtered out
    EXPECT_EQ(proxy.flags(p1), 5);
    EXPECT_FALSE(proxy.parent(p1).isValid());
    EXPECT_EQ(proxy.columnCount({}), 1);
    // The source's own index, a foreign parent, out-of-range rows.
    EXPECT_FALSE(proxy.mapToSource(m->index(0, 0, {})).isValid());
    // The proxy is flat and accepts only the empty parent: an index of the source has no rows
    // below it here, even though it is valid in its own model.
    EXPECT_EQ(proxy.rowCount(m->index(0, 0, {})), 0);
    EXPECT_FALSE(proxy.index(0, 0, m->index(0, 0, {})).isValid());
    // Two rows are kept, so row 2 is the first one past the end.
    EXPECT_FALSE(proxy.index(2, 0, {}).isValid());
    EXPECT_FALSE(proxy.index(-1, 0, {}).isValid());
    EXPECT_TRUE(proxy.data(m->index(0, 0, {}), 0).isEmpty());
    // Without a source.
    JxSortFilterProxyModel empty;
    EXPECT_EQ(empty.rowCount({}), 0);
    EXPECT_EQ(empty.columnCount({}), 0);
    EXPECT_FALSE(empty.index(0, 0, {}).isValid());
    // p1 belongs to the other proxy. One without a source must give no flags for it and refuse the
    // write.
    EXPECT_EQ(empty.flags(p1), 0);
    EXPECT_FALSE(empty.setData(p1, JxAny(JxString("x")), 0));
}

// A flat model whose cells carry no internal pointer.
class PointerlessModel final : public JxAbstractItemModel {
public:
    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override
    {
        if (parent.isValid() || row < 0 || row >= 3 || column != 0)
            return {};
        // The index is valid by its row, column and model, but its internal pointer is null; that
        // is the one thing this model is there to provide.
        return {row, column, nullptr, this};
    }
    JxModelIndex parent(const JxModelIndex&) const override { return {}; }
    int rowCount(const JxModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    int columnCount(const JxModelIndex&) const override { return 1; }
    JxAny data(const JxModelIndex& index, int role) const override
    {
        // Every valid cell answers "row", so an empty answer seen through a proxy comes from the
        // failed mapping and not from the source.
        return index.isValid() && role == 0 ? JxAny(JxString("row")) : JxAny();
    }
};

// Texts a model answers, counting the cells read.
class CountingTextModel final : public JxAbstractItemModel {
public:
    // Indexes hold the address of a string in this vector, and adding texts may move the strings.
    // Fill it before a proxy is attached or an index is kept.
    std::vector<std::string> texts;
    // Mutable because data() is const. It counts every call of data(), also those with an invalid
    // index or another role, so tests compare differences and not totals.
    mutable std::size_t reads = 0;
    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override
    {
        if (parent.isValid() || row < 0 || row >= int(texts.size()) || column != 0)
            return {};
        // The index takes a non-const pointer while this method is const. The pointer gives the
        // cell a non-null identity, and data() here reads by row instead.
        return {row, column, const_cast<std::string*>(&texts[std::size_t(row)]), this};
    }
    JxModelIndex parent(const JxModelIndex&) const override { return {}; }
    int rowCount(const JxModelIndex& parent) const override { return parent.isValid() ? 0 : int(texts.size()); }
    int columnCount(const JxModelIndex&) const override { return 1; }
    JxAny data(const JxModelIndex& index, int role) const override
    {
        ++reads;
        return index.isValid() && role == 0 ? JxAny(JxString(texts[std::size_t(index.row())])) : JxAny();
    }
};

// Typing a filter character by character gives what the whole filter gives at once, sorted
// or not, on a standard model and on another; each character past the first tests only
// the rows the last one kept (a case change too, the filter ignoring case). A shorter
// text tests every row again.
TEST_F(JxSortFilterProxyModelTest, TypedFilterNarrowsTheLastResult)
{
    CountingTextModel counted;
    JxStandardItemModel standard(0, 1);
    for (int i = 0; i < 300; ++i) {
        // 7919 leaves 119 modulo 300, which shares no factor with 300, so the suffixes run through
        // 0 to 299 without a repeat: "User0", "user119", "admin238". Two thirds of the texts, 200
        // rows, contain "user" in some case.
        const std::string t = (i % 3 == 0 ? "User" : i % 3 == 1 ? "user" : "admin") + std::to_string((i * 7919) % 300);
        counted.texts.push_back(t);
        standard.appendRow(new JxStandardItem(JxString(t)));
    }
    // The list covers each way a filter can change: growing up to "user12", back to the shorter
    // "user1", and then "User1", which differs from it only in case.
    const char* typed[] = {"u", "us", "use", "user", "user1", "user12", "user1", "User1"};
    // The standard model's cells are read in place, in blocks: the same rows as the
    // other model's, read one by one through data.
    std::map<std::pair<int, std::string>, std::vector<std::string>> throughData;
    // The counting model has to come first: its results fill throughData, and the standard model's
    // are then compared with them. The casts give the braced list one element type.
    for (JxAbstractItemModel* model : {static_cast<JxAbstractItemModel*>(&counted), static_cast<JxAbstractItemModel*>(&standard)}) {
        for (const int sortColumn : {-1, 0}) {
            SCOPED_TRACE(sortColumn);
            JxSortFilterProxyModel proxy;
            proxy.setSourceModel(model);
            proxy.sort(sortColumn, 1);
            std::size_t lastRows = 300;
            std::string last;
            for (const char* text : typed) {
                SCOPED_TRACE(text);
                const std::size_t before = counted.reads;
                proxy.setFilterText(JxString(text));
                const std::vector<std::string> got = rows(proxy);
                // Taken before the fresh proxy below reads the same model, or its reads would be
                // counted too. rows(proxy) is included and adds one read per kept row.
                const std::size_t read = counted.reads - before;
                JxSortFilterProxyModel fresh;
                fresh.setSourceModel(model);
                fresh.sort(sortColumn, 1);
                fresh.setFilterText(JxString(text));
                EXPECT_EQ(got, rows(fresh));
                // Results are stored by sort column and text, so the second model is compared with
                // the same step of the first.
                if (model == &counted)
                    throughData[{sortColumn, text}] = got;
                else
                    EXPECT_EQ(got, (throughData[{sortColumn, text}]));
                // Checked only without a sort column, because sorting may read cells as well and
                // the count would no longer be that of filtering alone.
                if (model == &counted && sortColumn < 0) {
                    // Case-insensitive: the texts compare folded.
                    auto lower = [](std::string t) {
                        for (char& c : t)
                            c = char(std::tolower(static_cast<unsigned char>(c)));
                        return t;
                    };
                    // A row that holds the new text also holds any part of it, so only the rows
                    // kept last can match. "u" reads 300 cells to filter and 200 in rows(), 500 in
                    // all; "us" then tests just those 200 and reads 400. "user1" after "user12"
                    // does not contain it and starts again from 300.
                    const bool narrows = !last.empty() && lower(text).find(lower(last)) != std::string::npos;
                    EXPECT_EQ(read, (narrows ? lastRows : 300) + got.size()) << "cells read";
                }
                lastRows = got.size();
                last = text;
            }
        }
    }
}

// Keys that share their first sixteen bytes or differ only in case, sorted over a
// standard model (texts read in place) and over another model (texts through data):
// both give a stable sort by the comparison, and the source keeps its order.
TEST_F(JxSortFilterProxyModelTest, SortOfManyRowsMatchesAStableSort)
{
    CountingTextModel counted;
    JxStandardItemModel standard(0, 1);
    // The first two stems are sixteen bytes long and equal when folded, so "user-at-example-0" and
    // "USER-AT-EXAMPLE-13" are decided by what follows. The other two have fifteen bytes, so a
    // digit of the number is the sixteenth.
    const char* const stems[] = {"user-at-example-", "USER-AT-EXAMPLE-", "user-at-example", "user-at-examplf"};
    for (int i = 0; i < 500; ++i) {
        // Stem and number both repeat after 40 rows, so the 500 rows hold 40 different texts, each
        // twelve or thirteen times.
        const std::string t = std::string(stems[i % 4]) + std::to_string((i * 53) % 40);
        counted.texts.push_back(t);
        standard.appendRow(new JxStandardItem(JxString(t)));
    }
    for (const int order : {0, 1}) {
        std::vector<std::string> expected = counted.texts;
        std::stable_sort(expected.begin(), expected.end(), [order](const std::string& a, const std::string& b) {
            const int cmp = detail::compareFoldedKeys(a, b);
            // Descending order turns the comparison round instead of reversing the ascending
            // result, since a reversal would also turn round the order of equal keys.
            return order == 0 ? cmp < 0 : cmp > 0;
        });
        for (JxAbstractItemModel* model :
             {static_cast<JxAbstractItemModel*>(&counted), static_cast<JxAbstractItemModel*>(&standard)}) {
            SCOPED_TRACE(testing::Message() << "order " << order << (model == &counted ? " other" : " standard"));
            JxSortFilterProxyModel proxy;
            proxy.setSourceModel(model);
            proxy.sort(0, order);
            EXPECT_EQ(rows(proxy), expected);
            EXPECT_EQ(rows(*model), counted.texts);
        }
    }
}

// A source index without an internal pointer still counts as a row, and the proxy hands out a
// valid index for it, but mapToSource() refuses it and data() therefore stays empty.
TEST_F(JxSortFilterProxyModelTest, NullInternalPointersCountButNeverMap)
{
    PointerlessModel m;
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&m);
    EXPECT_EQ(proxy.rowCount({}), 3);
    const JxModelIndex i = proxy.index(1, 0, {});
    EXPECT_TRUE(i.isValid());
    EXPECT_FALSE(proxy.mapToSource(i).isValid());
    EXPECT_TRUE(proxy.data(i, 0).isEmpty());
}

TEST_F(JxSortFilterProxyModelTest, DeletedSourceLeavesAnEmptyProxy)
{
    JxSortFilterProxyModel proxy;
    auto m = source({{"apple"}});
    proxy.setSourceModel(m.get());
    ASSERT_EQ(proxy.rowCount({}), 1);
    // The source is destroyed while the proxy still uses it. The proxy has to drop its pointer by
    // itself, so that sourceModel() is null and rowCount() touches no freed model.
    m.reset();
    EXPECT_EQ(proxy.sourceModel(), nullptr);
    EXPECT_EQ(proxy.rowCount({}), 0);
}

// A pattern that is "^" followed by plain or escaped characters can be answered by comparing the
// start of the text. The literal column says whether a pattern qualifies, the hit column whether
// the text matches.
TEST(JxRegexPattern, LiteralPrefixesMatchWithoutStdRegex)
{
    struct Row {
        const char* pattern;
        bool icase;
        bool literal;
        const char* text;
        bool hit;
    };
    // "^a\\.b\\+" stands for the prefix "a.b+", which "a.b+c" has and "axb" cannot have. "a" is
    // shorter than the prefix "al" and must miss. "^" alone leaves an empty prefix and hits even
    // the empty text.
    const Row table[] = {
        {"^al", false, true, "alice", true},
        {"^al", false, true, "Alan", false},
        {"^al", true, true, "Alan", true},
        {"^AL", true, true, "alice", true},
        {"^a\\.b\\+", false, true, "a.b+c", true},
        {"^a\\.b", false, true, "axb", false},
        {"^al", false, true, "a", false},
        {"^", false, true, "", true},
        {"^a.", false, false, "axe", true},     // a plain dot is a wildcard: std::regex
        {"^\\d", false, false, "7", true},       // an escaped letter is a class
        {"al", false, false, "Hal", true},       // not anchored
        {"^\xC3\xA9", true, true, "\xC3\xA9t\xC3\xA9", true},
        {"^\xC3\xA9", true, true, "\xC3\x89t\xC3\xA9", false}, // only ASCII folds
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.pattern);
        const JxRegexPattern p(JxString(r.pattern), r.icase);
        EXPECT_TRUE(p.isValid());
        EXPECT_EQ(p.isLiteralPrefix(), r.literal);
        EXPECT_EQ(p.search(r.text), r.hit);
        // Only literal prefixes need this comparison: they bypass std::regex, so the shortcut
        // could give another answer than the expression it replaces.
        if (r.literal) {
            // The same answer as the expression itself.
            auto flags = std::regex::ECMAScript;
            if (r.icase)
                flags |= std::regex::icase;
            EXPECT_EQ(std::regex_search(std::string(r.text), std::regex(r.pattern, flags)), r.hit);
        }
    }
    // anchoredLiteral() puts "^" in front and a backslash before each special character, so the
    // text is matched as it stands at the start.
    EXPECT_EQ(JxRegexPattern::anchoredLiteral("a.b+(c)"), "^a\\.b\\+\\(c\\)");
    // These characters have a meaning in ECMAScript patterns. One left without its backslash would
    // make the pattern a real expression or an invalid one, and isLiteralPrefix() would be false.
    const std::string every = "$()*+.?[\\]^{|}";
    const JxRegexPattern all(JxRegexPattern::anchoredLiteral(every));
    EXPECT_TRUE(all.isLiteralPrefix());
    EXPECT_TRUE(all.search(every + "tail"));
}

} // namespace
} // namespace jx

namespace jx {
namespace {

// A standard model that answers data() its own way: the proxy must ask it.
class ShoutingModel final : public JxStandardItemModel {
public:
    JxAny data(const JxModelIndex& index, int role) const override
    {
        // The qualified call reaches the stored value; an unqualified one would call this override
        // again without end. Only role 0 gets the "!", other roles pass unchanged.
        JxAny v = JxStandardItemModel::data(index, role);
        return role == 0 ? JxAny(JxString(v.toString() + "!")) : v;
    }
};

// "e!" appears only in what data() answers, "apple!", and not in the stored "apple". A proxy that
// read the items' texts directly would keep no row.
TEST_F(JxSortFilterProxyModelTest, FiltersReadTheRoleTheModelAnswers)
{
    ShoutingModel shouting;
    shouting.appendRow(new JxStandardItem(JxString("apple")));
    shouting.appendRow(new JxStandardItem(JxString("kiwi")));
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&shouting);
    proxy.setFilterText(JxString("e!"));
    EXPECT_EQ(rows(proxy), (std::vector<std::string>{"apple!"}));

    auto plain = source({{"apple"}, {"kiwi"}});
    // Only "kiwi" gets a value for role 3, so the filter on that role must keep it although its
    // visible text has no "green". The upper-case filter text also shows that folding applies to
    // roles other than 0.
    ASSERT_TRUE(plain->setData(plain->index(1, 0, {}), JxAny(JxString("green fruit")), 3));
    JxSortFilterProxyModel tips;
    tips.setSourceModel(plain.get());
    tips.setFilterRole(3);
    tips.setFilterText(JxString("GREEN"));
    EXPECT_EQ(rows(tips), (std::vector<std::string>{"kiwi"}));
    // Nothing was stored for role 2, yet "^ap" finds "apple", so the standard model answers this
    // role with the cell's text. The pattern also takes the place of the text filter: with "GREEN"
    // still in force no row would be left.
    tips.setFilterRole(2);
    tips.setFilterPattern(JxRegexPattern(JxString("^ap")));
    EXPECT_EQ(rows(tips), (std::vector<std::string>{"apple"}));
}

} // namespace
} // namespace jx
