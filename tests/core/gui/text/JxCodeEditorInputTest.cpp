// The code editor's input: clicks that keep the scroll position, drag auto-scrolling,
// Tab, Shift+Tab, Enter and "}" indentation, paste, completion, keys over folds, and a
// read-only editor that no key changes.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/runtime/JxTimer.h"

namespace jx::test {
namespace {

// The tests send presses, moves, releases and keys through the fixture's helpers, then compare the
// editor's text, cursor, selection and scroll position with literal results. The clipboard tests
// fill the platform clipboard first, and the completion test installs a completer and a provider
// that records each prefix it is asked for. Dragging depends on real timer ticks, so that test
// runs the event loop until enough of them have been seen. Several tests compare the document's
// text as well as the editor's, because an edit has to reach both.
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kUp = 38;
constexpr int kDown = 40;

using CodeEditorInput = CodeEditorTest;

// The text is 80 short lines and one of 400 characters, so both directions can scroll. A press on
// a row or column that is only partly shown is the case where bringing the cursor into view would
// move the text.
TEST_F(CodeEditorInput, AClickNeverScrolls)
{
    editor_->setPlainText(JxString(std::string(numberedLines(80)) + "\n" + std::string(400, 'w')));
    // Row 20 and offset 48 are away from both ends of their ranges, so a wrong scroll in either
    // direction shows up in the checks after each click.
    editor_->setScrollPosition(20, 48);
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    // Rows are 20 pixels high. The division drops the partly shown row, so `rows * 20 + 2` is two
    // pixels into the row after the last whole one.
    const int rows = l.height / 20;
    // The last, partly visible row and the far left and right edges.
    const JxPoint points[] = {{l.x + 5, l.y + rows * 20 + 2}, {l.x + 1, l.y + 1}, {l.x + l.width - 1, l.y + 30}};
    for (const JxPoint& p : points) {
        SCOPED_TRACE(p.y);
        press(p.x, p.y);
        release(p.x, p.y);
        EXPECT_EQ(editor_->firstVisibleLine(), 20);
        EXPECT_EQ(editor_->horizontalOffset(), 48);
    }
    EXPECT_FALSE(editor_->hasSelection());
}

TEST_F(CodeEditorInput, DragsBelowTheAreaScrollOneRowPerTickThenTwo)
{
    editor_->setPlainText(numberedLines(300));
    // The pending fold refresh would also bring the cursor's partly shown row into view.
    editor_->foldTimer()->stop();
    const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(*editor_);
    std::vector<int> rows;
    // The slot only records the first row at each tick. The checks use differences between
    // entries, so it doesn't matter whether it runs before or after the editor's own scrolling.
    JxObject::connect(editor_->autoScrollTimer(), &JxTimer::timeout, [&] { rows.push_back(editor_->firstVisibleLine()); });
    press(l.x + 2, l.y + 5);
    const int bottom = l.y + l.height;
    const struct {
        int y;
        int step;
    } cases[] = {{bottom, 1}, {bottom + 18, 1}, {bottom + 19, 2}, {bottom + 45, 3}};
    // The steps fit one row plus one more for each full 20 pixels beyond the last inside pixel,
    // `bottom - 1`: 18 below is 19 pixels and gives 1, 19 is 20 pixels and gives 2, 45 is 46
    // pixels and gives 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y - bottom);
        move(l.x + 10, c.y);
        ASSERT_TRUE(editor_->autoScrollTimer()->isActive());
        // Entries logged at the previous distance would mix two step sizes. Three fresh entries
        // give the two differences compared below, and 300 lines leave room so that the end of the
        // text does not shorten a step.
        rows.clear();
        ASSERT_TRUE(runUntil([&] { return rows.size() >= 3; }));
        EXPECT_EQ(rows[1] - rows[0], c.step);
        EXPECT_EQ(rows[2] - rows[1], c.step);
    }
    EXPECT_TRUE(editor_->hasSelection());
    EXPECT_EQ(editor_->selectionAnchor(), 0u);
    // Back inside: the next tick stops the timer; a release stops it at once.
    move(l.x + 10, l.y + 30);
    ASSERT_TRUE(runUntil([&] { return !editor_->autoScrollTimer()->isActive(); }));
    EXPECT_FALSE(editor_->autoScrollTimer()->isActive());
    move(l.x + 10, bottom + 5);
    ASSERT_TRUE(editor_->autoScrollTimer()->isActive());
    release(l.x + 10, bottom + 5);
    EXPECT_FALSE(editor_->autoScrollTimer()->isActive());
}

struct TabCase {
    const char* name;
    const char* before;
    int cursor;
    bool shift;
    const char* after;
    int cursorAfter;
};

// Tab fills up to the next multiple of four columns, so column 2 gets two spaces and column 4 gets
// four. Shift+Tab takes one tab or up to four spaces from the line's start, wherever the cursor is
// in the line. The cursor moves back by the number removed but not past the line's start: from 2
// with four removed it ends at 0.
TEST_F(CodeEditorInput, TabsToTheNextStopAndShiftTabUnindents)
{
    const TabCase cases[] = {
        {"column 0", "x", 0, false, "    x", 4},
        {"column 2", "ab", 2, false, "ab  ", 4},
        {"column 4", "abcd", 4, false, "abcd    ", 8},
        {"after a tab", "\tx", 1, false, "\t    x", 5},
        {"shift removes four spaces", "      x", 6, true, "  x", 2},
        {"shift removes one tab", "\t\tx", 2, true, "\tx", 1},
        {"shift removes fewer spaces", "  x", 3, true, "x", 1},
        {"shift inside the indent", "    x", 2, true, "x", 0},
        {"shift with nothing to remove", "x", 1, true, "x", 1},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        editor_->setPlainText(c.before);
        setCursor(c.cursor);
        key(kTab, 0, c.shift);
        EXPECT_TRUE(lastAccepted_);
        EXPECT_EQ(editor_->toPlainText(), JxString(c.after));
        EXPECT_EQ(editor_->cursorPosition(), static_cast<std::uint64_t>(c.cursorAfter));
        // The document is a second holder of the text beside the editor's own store, so a Tab that
        // changed just one of them would fail here.
        EXPECT_EQ(editor_->document()->toPlainText(), JxString(c.after));
    }
    // One undo has to take back all the spaces a Tab inserted, not one of them.
    editor_->setPlainText("ab");
    setCursor(1);
    key(kTab);
    editor_->undo();
    EXPECT_EQ(editor_->toPlainText(), JxString("ab"));
}

TEST_F(CodeEditorInput, EnterBetweenBracesOpensAnIndentedLine)
{
    editor_->setPlainText("    if (x) {}");
    // Position 12 is between the braces: four spaces and the eight characters of `if (x) {`. Enter
    // adds a line break, reaching 13, then eight spaces, so the cursor ends at 21 while the
    // closing brace drops to a line of its own with the original indent.
    setCursor(12);
    key(kEnter);
    EXPECT_EQ(editor_->toPlainText(), JxString("    if (x) {\n        \n    }"));
    EXPECT_EQ(editor_->cursorPosition(), 13u + 8u);
    EXPECT_FALSE(editor_->hasSelection());
    // After "{" alone: one deeper line; elsewhere the indentation repeats.
    editor_->setPlainText("  a {  ");
    // The blanks after the brace are skipped when looking for it, so the new line gets the old
    // indent of two plus four.
    setCursor(7);
    key(kEnter);
    EXPECT_EQ(editor_->toPlainText(), JxString("  a {  \n      "));
    // The tab counts as four columns, and the new line's indent is written as spaces rather than
    // as a copy of the tab.
    editor_->setPlainText("\tb");
    setCursor(2);
    key(kEnter);
    EXPECT_EQ(editor_->toPlainText(), JxString("\tb\n    "));
}

// On a line holding only blanks, the brace takes the indent of the line with the matching open
// brace. With no brace open it goes back four columns from the present indent, stopping at zero:
// ten blanks become six, two become none.
TEST_F(CodeEditorInput, AClosingBraceReindentsABlankLine)
{
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"to the open brace's line", "  f {\n        ", "  f {\n  }"},
        {"braces in strings do not count", "  f {\n  \"{\"\n          ", "  f {\n  \"{\"\n  }"},
        {"all closed: one stop less", "{\n}\n          ", "{\n}\n      }"},
        {"all closed, short indent", "{}\n  ", "{}\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_->setPlainText(c.before);
        setCursor(static_cast<int>(editor_->length()));
        // A key code of 0 leaves the character alone to select the brace handling.
        key(0, u'}');
        EXPECT_EQ(editor_->toPlainText(), JxString(c.after));
        EXPECT_EQ(editor_->cursorPosition(), editor_->length());
    }
    // Not a blank line: typed as it is.
    editor_->setPlainText("  x");
    setCursor(3);
    key(0, u'}');
    EXPECT_EQ(editor_->toPlainText(), JxString("  x}"));
}

TEST_F(CodeEditorInput, PastesWithLineFeeds)
{
    app_->platformIntegration()->setClipboardText("a\r\nb\rc");
    editor_->setPlainText("[]");
    setCursor(1);
    // 86 with Ctrl is the paste key. Both the CR LF pair and the lone CR have to become one line
    // feed each, since a CR kept in the text would put the expected string out.
    key(86, 0, false, true);
    EXPECT_TRUE(lastAccepted_);
    EXPECT_EQ(editor_->toPlainText(), JxString("[a\nb\nc]"));
    EXPECT_EQ(editor_->document()->toPlainText(), JxString("[a\nb\nc]"));
}

TEST_F(CodeEditorInput, OpensCompletionFromTwoLetters)
{
    auto* completer = new JxCompleter(editor_);
    completer->setModel(new JxStandardItemModel(0, 1, completer));
    editor_->setCompleter(completer);
    std::vector<JxString> prefixes;
    // The provider returns the same three items whatever the prefix, so the row counts below show
    // the completer's own filtering: `al` keeps two and drops `beta`, while an empty prefix keeps
    // all three. It holds `prefixes` by reference and must not run once the test has returned.
    editor_->setCompletionProvider([&](JxCodeEditor*, const JxString& prefix, std::uint64_t, bool) {
        prefixes.push_back(prefix);
        return std::vector<JxCodeCompletionItem>{{"alpha", "Alpha", "first"}, {"alpine", "", ""}, {"beta", "", ""}};
    });
    type("a");
    EXPECT_FALSE(completer->isPopupVisible());
    type("l");
    EXPECT_TRUE(completer->isPopupVisible());
    EXPECT_EQ(prefixes.back(), JxString("al"));
    EXPECT_EQ(completer->completionModel()->rowCount({}), 2);
    auto* model = static_cast<JxStandardItemModel*>(completer->model());
    EXPECT_EQ(model->invisibleRootItem()->child(0, 0)->label(), JxString("Alpha"));
    EXPECT_EQ(model->invisibleRootItem()->child(0, 0)->detail(), JxString("first"));
    // An item with an empty label is shown under its insertion text.
    EXPECT_EQ(model->invisibleRootItem()->child(1, 0)->label(), JxString("alpine"));
    key(kEscape);
    EXPECT_FALSE(completer->isPopupVisible());
    EXPECT_EQ(editor_->toPlainText(), JxString("al"));
    // Ctrl+Space opens it for an empty prefix too; Enter takes the current row.
    type(" ");
    key(32, u' ', false, true);
    EXPECT_TRUE(completer->isPopupVisible());
    EXPECT_EQ(prefixes.back(), JxString(""));
    EXPECT_EQ(completer->completionModel()->rowCount({}), 3);
    key(kEnter);
    EXPECT_FALSE(completer->isPopupVisible());
    // The accepted row inserts `alpha`, the item's text, and not its label `Alpha`.
    EXPECT_EQ(editor_->toPlainText(), JxString("al alpha"));
}

TEST_F(CodeEditorInput, DownAndUpStepOverAFoldedRegion)
{
    load("top\nab {\n  hidden\n  more\n}\nbelow here");
    ASSERT_TRUE(editor_->toggleFold(1));
    setCursor(static_cast<int>(JxCodeEditorTestAccess::lineStart(*editor_, 1)) + 2);
    ASSERT_EQ(editor_->cursorPosition(), JxCodeEditorTestAccess::lineStart(*editor_, 1) + 2);
    key(kDown);
    EXPECT_EQ(editor_->cursorPosition(), JxCodeEditorTestAccess::lineStart(*editor_, 5) + 2);
    key(kUp); // through the short "}" line: the start line, at most its column
    EXPECT_EQ(editor_->textStore().lineOfPosition(editor_->cursorPosition()), 1);
    // The anchor is read back instead of computed, because the step up fixes the line but not the
    // exact column.
    const std::uint64_t anchor = editor_->cursorPosition();
    key(kDown, 0, true); // Shift keeps the anchor
    EXPECT_EQ(editor_->textStore().lineOfPosition(editor_->cursorPosition()), 5);
    EXPECT_EQ(editor_->selectionAnchor(), anchor);
}

struct ReadOnlyKey {
    const char* name;
    int key;
    char16_t ch;
    bool shift;
    bool ctrl;
    int cursor;
};

// A read-only editor (the console's log) is changed by no key, and no undo state or
// "textChanged" comes of one.
TEST_F(CodeEditorInput, NoKeyChangesAReadOnlyEditor)
{
    const ReadOnlyKey keys[] = {
        {"enter", kEnter, 0, false, false, 9},        {"enter between braces", kEnter, 0, false, false, 10},
        {"tab", kTab, 0, false, false, 0},            {"shift tab", kTab, 0, true, false, 12},
        {"closing brace", 0, u'}', false, false, 15}, {"letter", 0, u'x', false, false, 3},
        {"backspace", 8, 0, false, false, 3},         {"delete", 46, 0, false, false, 3},
        {"paste", 86, 0, false, true, 3},
    };
    app_->platformIntegration()->setClipboardText("pasted");
    const JxString text("log {}\nline {}\n    \nend");
    for (const ReadOnlyKey& k : keys) {
        SCOPED_TRACE(k.name);
        // Writing is allowed while the text is loaded and switched off before the key. The counter
        // is connected after that, so the signals of loading are not counted.
        editor_->setReadOnly(false);
        editor_->setPlainText(JxString());
        editor_->setPlainText(text);
        editor_->setReadOnly(true);
        setCursor(k.cursor);
        int changes = 0;
        // The probe is the connection's context object and is declared after `changes`, so it is
        // destroyed first and the slot does not outlast the counter it writes to.
        JxObject probe;
        JxObject::connect(editor_, &JxPlainTextEdit::textChanged, &probe, [&] { ++changes; });
        key(k.key, k.ch, k.shift, k.ctrl);
        EXPECT_EQ(editor_->toPlainText(), text);
        EXPECT_EQ(editor_->document()->toPlainText(), text);
        EXPECT_EQ(editor_->undoCount(), 0u);
        EXPECT_EQ(changes, 0);
        // These keys are accepted although they change nothing, so they are not handed on as
        // unhandled keys.
        if (k.key == kEnter || k.key == kTab || k.ch == u'}') {
            EXPECT_TRUE(lastAccepted_);
        }
        // A refused key leaves no skip flag to swallow the next append's fold refresh.
        EXPECT_FALSE(editor_->skipFoldRefresh());
    }
    // Read-only stops keys, not the program: an append still adds its line.
    editor_->appendPlainText("more");
    EXPECT_EQ(editor_->toPlainText(), JxString(std::string(text) + "\nmore"));
}

} // namespace
} // namespace jx::test
