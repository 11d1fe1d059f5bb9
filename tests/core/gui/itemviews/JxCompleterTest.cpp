// Completer: prefix filtering under both case settings and with syntax characters, the
// popup's place and size, keys that wrap round, activation, the string list's resets,
// the text-edited binding, rows that change under an open popup, the disabled popup,
// and a long prefix matched on a fiber's stack.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/itemviews/JxCompleter.h"

#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxSortFilterProxyModel.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/runtime/JxFiberPool.h"

#include "core/gui/common/JxGuiThreadTest.h"

#include <string>
#include <vector>

namespace jx {

// The row step, also for no rows, which the keys never reach.
struct JxCompleterTestAccess {
    static int nextRow(int row, int delta, int count) noexcept { return JxCompleter::nextRow_(row, delta, count); }
    static bool handleKey(JxCompleter& completer, KeyEvent* event)
    {
        return completer.handleKey_(detail::CompleterKey(), event);
    }
    // The completer comes as a pointer because null is a valid argument: TextEditedOpensAndHides
    // ends by passing one.
    static void textEdited(JxCompleter* completer, JxWidget* edit, const JxString& text)
    {
        JxCompleter::onTextEdited_(detail::CompleterKey(), completer, edit, text);
    }
};

namespace {

using Log = std::vector<std::string>;

constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kUp = 38;
constexpr int kDown = 40;

std::vector<JxString> texts(std::initializer_list<const char*> list)
{
    std::vector<JxString> out;
    for (const char* t : list) out.emplace_back(t);
    return out;
}

class JxCompleterTest : public test::GuiThreadTest {
protected:
    JxWidget root;
    JxWidget* edit = nullptr;
    JxCompleter* completer = nullptr;
    Log log;

    // The expected popup places rest on these numbers: the entry starts at (20, 30) and is 24
    // high, so its lower edge is at 54 in root coordinates. Both objects take root as parent, and
    // the fixture never deletes them itself.
    void SetUp() override
    {
        root.resize(400, 300);
        edit = new JxWidget(&root);
        edit->setGeometry(20, 30, 100, 24);
        completer = new JxCompleter(&root);
        completer->setWidget(edit);
        JxObject::connect(completer, &JxCompleter::activated,
                          [this](const JxString& t) { log.push_back("activated " + std::string(t)); });
        JxObject::connect(completer, &JxCompleter::highlighted,
                          [this](const JxString& t) { log.push_back("highlighted " + std::string(t)); });
    }
    // Reads column 0 in role 0 of the completion model, that is, the rows left after filtering, in
    // their order. completionModel() still gives a model object after setModel(nullptr), so no
    // null check is needed here.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        const JxAbstractItemModel* m = completer->completionModel();
        for (int r = 0; r < m->rowCount({}); ++r) out.push_back(detail::anyText(m->data(m->index(r, 0, {}), 0)));
        return out;
    }
    bool key(int k)
    {
        KeyEvent e(k, false, false, false, 0, true, Event::KeyPress);
        return JxCompleterTestAccess::handleKey(*completer, &e);
    }
    Log take() { return std::exchange(log, {}); }
};

TEST_F(JxCompleterTest, PrefixesMatchLiterallyUnderBothCaseSettings)
{
    completer->setStringList(texts({"alice", "Alan", "bob", "a.b", "axb", "c+d", "cd", "(x"}));
    struct Row {
        int caseSensitivity;
        const char* prefix;
        std::vector<std::string> expected;
    };
    // Setting 1 tells case apart, while 0 and 2 both ignore it. Syntax characters must count as
    // plain text: as a regular expression "a." would also match "axb", "c+" would also match "cd",
    // and "(" would not compile. An empty prefix keeps the eight rows in source order.
    const Row rows[] = {
        {1, "al", {"alice"}},
        {1, "A", {"Alan"}},
        {0, "al", {"alice", "Alan"}},
        {2, "AL", {"alice", "Alan"}},
        {0, "a.", {"a.b"}},
        {0, "c+", {"c+d"}},
        {0, "(", {"(x"}},
        {0, "", {"alice", "Alan", "bob", "a.b", "axb", "c+d", "cd", "(x"}},
        {0, "zz", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.caseSensitivity << " '" << r.prefix << "'");
        completer->setCaseSensitivity(r.caseSensitivity);
        completer->setCompletionPrefix(JxString(r.prefix));
        EXPECT_EQ(shown(), r.expected);
        // The proxy keeps the setting as the number given, so 2 comes back as 2 and not as a
        // boolean.
        EXPECT_EQ(completer->proxyModel()->filterCaseSensitive(), r.caseSensitivity);
    }
}

TEST_F(JxCompleterTest, PopupSitsBelowTheEntryAndFitsItsRows)
{
    std::vector<JxString> twenty;
    for (int i = 0; i < 20; ++i) twenty.emplace_back("row " + std::to_string(i));
    struct Row {
        int count;
        int maxVisible;
        int anchorWidth;
        JxSize size;
    };
    // The heights are the visible rows times 28 plus 6: 3 rows give 84 + 6 = 90, and 20 rows cut
    // to 6 give 168 + 6 = 174. The widths are the anchor's plus 18, but no less than 168 here: 200
    // gives 218, while 100 would give only 118.
    const Row rows[] = {{3, 8, 100, {168, 90}}, {20, 6, 100, {168, 174}}, {20, 6, 200, {218, 174}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        completer->setStringList(std::vector<JxString>(twenty.begin(), twenty.begin() + r.count));
        completer->setMaxVisibleItems(r.maxVisible);
        completer->popup()->setRowHeight(28);
        edit->resize(r.anchorWidth, 24);
        completer->complete();
        JxListView* popup = completer->popup();
        ASSERT_TRUE(completer->isPopupVisible());
        EXPECT_EQ(popup->parent(), &root);
        EXPECT_EQ(popup->geometry(), (JxRect{20, 54, r.size.width, r.size.height}));
        EXPECT_EQ(completer->currentCompletion(), "row 0");
    }
    completer->setMaxVisibleItems(0);
    EXPECT_EQ(completer->maxVisibleItems(), 1);
    // An anchor rectangle of its own.
    completer->complete({5, 0, 300, 10});
    // The rectangle is relative to the entry: x is 20 + 5, y is 30 + 0 + 10, and the width again
    // gains 18.
    EXPECT_EQ(completer->popup()->geometry().x, 25);
    EXPECT_EQ(completer->popup()->geometry().y, 40);
    EXPECT_EQ(completer->popup()->width(), 318);
}

TEST_F(JxCompleterTest, KeysWrapRoundAndActivate)
{
    EXPECT_FALSE(key(kDown)); // no popup yet
    completer->setStringList(texts({"one", "two", "three"}));
    completer->complete();
    // Opening the popup makes the first row current, and this one change is reported twice. The
    // key steps below give the same pairs.
    EXPECT_EQ(take(), (Log{"highlighted one", "highlighted one"}));
    EXPECT_TRUE(key(kUp));
    EXPECT_EQ(completer->currentCompletion(), "three");
    EXPECT_TRUE(key(kDown));
    EXPECT_EQ(completer->currentCompletion(), "one");
    EXPECT_TRUE(key(kDown));
    EXPECT_EQ(take(), (Log{"highlighted three", "highlighted three", "highlighted one", "highlighted one",
                           "highlighted two", "highlighted two"}));
    EXPECT_FALSE(key('x'));
    EXPECT_TRUE(key(kTab));
    EXPECT_EQ(take(), (Log{"activated two"}));
    EXPECT_FALSE(completer->isPopupVisible());
    EXPECT_FALSE(key(kEnter)); // hidden: not taken
    completer->complete();
    EXPECT_TRUE(key(kEscape));
    EXPECT_FALSE(completer->isPopupVisible());
    // The step wraps within the count: 2 + 1 of 3 comes to 0, and 0 - 1 of 3 comes to 2. A count
    // of 0 gives 0.
    EXPECT_EQ(JxCompleterTestAccess::nextRow(0, -1, 0), 0);
    EXPECT_EQ(JxCompleterTestAccess::nextRow(2, 1, 3), 0);
    EXPECT_EQ(JxCompleterTestAccess::nextRow(0, -1, 3), 2);
}

TEST_F(JxCompleterTest, EnterWithAnEmptyCompletionOnlyHides)
{
    completer->setStringList(texts({"", "x"}));
    completer->complete();
    take();
    // Row 0, the empty text, became current on opening. The key still counts as handled, but no
    // activated signal goes out.
    EXPECT_TRUE(key(kEnter));
    EXPECT_FALSE(completer->isPopupVisible());
    EXPECT_TRUE(take().empty());
}

TEST_F(JxCompleterTest, PopupActivationPicksTheRow)
{
    completer->setStringList(texts({"one", "two"}));
    completer->complete();
    take();
    JxListView* popup = completer->popup();
    // In popup coordinates the rows start at 6 and are 34 high, so y = 45 lies 39 into them, on
    // row 1. The change of row is highlighted once here, not twice as for a key.
    MouseEvent dbl(Event::MouseButtonDblClick, 50, 6 + 34 + 5, JxMouseButton::Left, false, false, false);
    popup->event(&dbl);
    EXPECT_EQ(take(), (Log{"highlighted two", "activated two"}));
    EXPECT_FALSE(completer->isPopupVisible());
}

TEST_F(JxCompleterTest, StringListResetsFourTimesAndTheProxyOnceMore)
{
    int own = 0;
    int proxy = 0;
    JxObject::connect(completer->defaultModel(), &JxAbstractItemModel::modelReset, [&] { ++own; });
    JxObject::connect(completer->proxyModel(), &JxAbstractItemModel::modelReset, [&] { ++proxy; });
    completer->setStringList(texts({"a", "b", "c"}));
    EXPECT_EQ(own, 4);
    EXPECT_EQ(proxy, 5);
    EXPECT_EQ(completer->completionModel(), completer->proxyModel());
    // Another model: the list no longer reaches the proxy.
    JxStandardItemModel other(2, 1);
    completer->setModel(&other);
    // Cleared after setModel, so that the count covers only the string list. That list still goes
    // to the default model, while the proxy now reads the other one.
    proxy = 0;
    completer->setStringList(texts({"a"}));
    EXPECT_EQ(proxy, 0);
    EXPECT_EQ(shown().size(), 2u);
    // Detaches before the test ends, as other is a local and dies before the completer. Without a
    // source nothing is listed and complete() opens no popup.
    completer->setModel(nullptr);
    EXPECT_TRUE(shown().empty());
    completer->complete();
    EXPECT_FALSE(completer->isPopupVisible());
}

TEST_F(JxCompleterTest, TextEditedOpensAndHides)
{
    completer->setStringList(texts({"alice@example.org", "bob@example.org"}));
    // The entry is a plain JxWidget, so the test itself keeps its Text property in step with the
    // edited text.
    ASSERT_TRUE(edit->setProperty("Text", JxAny(JxString("  al \t"))));
    JxCompleterTestAccess::textEdited(completer, edit, JxString("  al \t"));
    EXPECT_FALSE(completer->isPopupVisible()); // no focus
    edit->setFocus(true);
    ASSERT_TRUE(edit->focus());
    JxCompleterTestAccess::textEdited(completer, edit, JxString("  al \t"));
    EXPECT_EQ(completer->completionPrefix(), "al");
    EXPECT_TRUE(completer->isPopupVisible());
    // The property still holds the old text here, so it is the empty argument that closes the
    // popup.
    JxCompleterTestAccess::textEdited(completer, edit, JxString());
    EXPECT_FALSE(completer->isPopupVisible());
    ASSERT_TRUE(edit->setProperty("Text", JxAny(JxString("zz"))));
    JxCompleterTestAccess::textEdited(completer, edit, JxString("zz"));
    EXPECT_FALSE(completer->isPopupVisible()); // nothing matches
    JxCompleterTestAccess::textEdited(nullptr, edit, JxString("zz"));
}

TEST_F(JxCompleterTest, CurrentCompletionFollowsRowsAfterAReset)
{
    completer->setStringList(texts({"one", "two", "three"}));
    completer->complete();
    EXPECT_TRUE(key(kDown));
    EXPECT_TRUE(key(kDown));
    ASSERT_EQ(completer->currentCompletion(), "three");
    completer->setStringList(texts({"uno", "dos"})); // row 2 is gone
    EXPECT_EQ(completer->currentCompletion(), "");
    EXPECT_FALSE(completer->currentIndex().isValid());
    completer->setStringList(texts({"one", "two", "three"}));
    completer->complete();
    // Row 1, "two", is current before the sort, so the text read afterwards shows that the
    // completer follows the row number and not the string.
    EXPECT_TRUE(key(kDown));
    completer->defaultModel()->sort(0, 1); // two, three, one: row 1 stays current
    EXPECT_EQ(completer->currentCompletion(), "three");
}

TEST_F(JxCompleterTest, DisabledPopupGetsNoInput)
{
    completer->setStringList(texts({"one", "two"}));
    completer->complete();
    take();
    JxListView* popup = completer->popup();
    popup->setEnable(false);
    // The second row in root coordinates: from the popup's origin (20, 54) it is 50 across and 6 +
    // 34 + 5 down, which gives (70, 99).
    const JxPoint at = popup->geometry().x == 20 ? JxPoint{20 + 50, 54 + 6 + 34 + 5} : JxPoint{};
    // The root reports the click as taken although the disabled popup does nothing with it.
    // Neither this nor the press may pick a row or close the popup.
    EXPECT_TRUE(
        JxWidgetTestAccess::onNativeMouseDoubleClick(root, at.x, at.y, JxMouseButton::Left, false, false, false));
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root, at.x, at.y, JxMouseButton::Left, false, false, false));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(completer->isPopupVisible());
    EXPECT_EQ(completer->currentCompletion(), "one");
    popup->setEnable(true);
    EXPECT_TRUE(
        JxWidgetTestAccess::onNativeMouseDoubleClick(root, at.x, at.y, JxMouseButton::Left, false, false, false));
    EXPECT_EQ(take(), (Log{"highlighted two", "activated two"}));
}

TEST_F(JxCompleterTest, LongPrefixOnAFiberStack)
{
    // std::regex would recurse per character, past a 128 KiB fiber stack; the literal
    // prefix is a plain comparison.
    const std::string prefix(5000, 'a');
    // Only the first string begins with all 5000 characters. The third is one short, so a
    // comparison that stopped at the shorter length would give two rows.
    completer->setStringList({JxString(prefix + "b"), JxString("b"), JxString(std::string(4999, 'a'))});
    JxFiberPool pool;
    int rows = -1;
    bool literal = false;
    ASSERT_TRUE(pool.submit(
        [&] {
            completer->setCompletionPrefix(JxString(prefix));
            completer->complete();
            rows = completer->completionModel()->rowCount({});
            literal = completer->proxyModel()->filterPattern().isLiteralPrefix();
        },
        2));
    // The work writes to locals of this test, so the pool is drained before they are read. If it
    // had not run, rows would still be -1 and literal false.
    while (pool.runNextWorkItem()) {
    }
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(literal);
    EXPECT_EQ(completer->currentCompletion(), JxString(prefix + "b"));
}

} // namespace
} // namespace jx
