// The plain text edit's editing, driven by key and mouse events the way the window
// delivers them: undo merging and limits, whole-character deletes, pastes, the read-only
// matrix, navigation, word selection, shortcuts, synthesised keys and surrogate pairs.
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/text/JxPlainTextEdit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace jx {
namespace {

constexpr int kBackspace = 8, kReturn = 13, kEscape = 27, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39,
              kDown = 40, kDelete = 46, kTab = 9;

class PlainTextEditEditing : public ::testing::Test {
public:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new JxPlainTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFocus(true);
        ASSERT_TRUE(edit_->focus());
    }
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    // A key-down with no character, as the window sends it.
    bool key(int code, bool ctrl = false, bool shift = false, bool alt = false)
    {
        KeyEvent e(code, ctrl, shift, alt, 0, true, Event::KeyPress);
        e.setAccepted(false);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        return e.isAccepted();
    }
    // One character event per UTF-16 unit.
    bool unit(char16_t c, bool ctrl = false, bool alt = false)
    {
        KeyEvent e(0, ctrl, false, alt, c, true, Event::KeyPress);
        e.setAccepted(false);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        return e.isAccepted();
    }
    void type(const std::u16string& text)
    {
        for (char16_t c : text)
            unit(c);
    }
    JxString text() const { return edit_->toPlainText(); }
    void place(std::uint64_t cursor)
    {
        // Setting the text again puts the cursor at 0 with no selection and no undo;
        // Right then walks there through the key path.
        const JxString kept = edit_->toPlainText();
        edit_->setPlainText(JxString());
        edit_->setPlainText(kept);
        for (std::uint64_t i = 0; i < cursor; ++i)
            key(kRight);
    }
    JxPlatformIntegration* platform() const { return app_->platformIntegration(); }

    std::unique_ptr<JxGuiApplication> app_;
    JxPlainTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

TEST_F(PlainTextEditEditing, UndoMergesRunsAtOnePlace)
{
    struct Row {
        const char* name;
        std::function<void(PlainTextEditEditing&)> steps;
        std::vector<std::string> undoTexts;  // the text after each Ctrl+Z
    };
    const Row rows[] = {
        {"three typed characters are one step", [](auto& t) { t.type(u"abc"); }, {""}},
        {"a move splits typing",
         [](auto& t) {
             t.type(u"ab");
             t.key(kLeft);
             t.type(u"c");
         },
         {"ab", ""}},
        {"three Backspaces are one step",
         [](auto& t) {
             t.edit_->setPlainText(JxString("abcdef"));
             t.key(kEnd);
             t.key(kBackspace), t.key(kBackspace), t.key(kBackspace);
         },
         {"abcdef"}},
        {"a Backspace after typing is its own step",
         [](auto& t) {
             t.type(u"ab");
             t.key(kBackspace);
         },
         {"ab", ""}},
        {"three Deletes are one step",
         [](auto& t) {
             t.edit_->setPlainText(JxString("abcdef"));
             t.key(kDelete), t.key(kDelete), t.key(kDelete);
         },
         {"abcdef"}},
        {"typing over a selection is a step of its own",
         [](auto& t) {
             t.type(u"abc");
             t.key('A', true);
             t.type(u"xy");
         },
         {"x", "abc", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->clear();
        row.steps(*this);
        for (const std::string& expected : row.undoTexts) {
            EXPECT_TRUE(key('Z', true));
            EXPECT_EQ(text(), JxString(expected));
        }
        EXPECT_EQ(edit_->undoCount(), 0u);
    }
}

TEST_F(PlainTextEditEditing, UndoLimitAndRedo)
{
    // 201 separate edits: the oldest state is dropped, 200 steps remain.
    for (int i = 0; i < 201; ++i) {
        type(u"a");
        key(kLeft);
    }
    EXPECT_EQ(edit_->undoCount(), 200u);
    for (int i = 0; i < 200; ++i)
        key('Z', true);
    EXPECT_EQ(text(), JxString("a"));
    EXPECT_EQ(edit_->redoCount(), 200u);

    // Redo by Ctrl+Y and Ctrl+Shift+Z; then a new edit empties the redo stack.
    key('Y', true);
    EXPECT_EQ(text(), JxString("aa"));
    key('Z', true, true);
    EXPECT_EQ(text(), JxString("aaa"));
    type(u"b");
    EXPECT_EQ(edit_->redoCount(), 0u);
    const JxString now = text();
    key('Y', true);
    EXPECT_EQ(text(), now);
}

// Ctrl+A, Delete, Ctrl+Z: the removed text comes back as the undo state held it, taken
// over whole, not copied byte by byte into the store; the undo and its paint allocate
// the line index (8 bytes a 64-byte line) and the rows in view, not the text again.
TEST_F(PlainTextEditEditing, UndoOfDeletingEverythingTakesTheTextBack)
{
    std::string lines;
    while (lines.size() < (4u << 20))
        lines += "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXY\n";
    const JxString original(lines);
    edit_->setPlainText(original);
    key('A', true);
    key(kDelete);
    ASSERT_EQ(edit_->length(), 0u);
    const std::size_t before = test::allocatedBytes();
    key('Z', true);
    test::RecordingPainter painter;
    PaintEvent event(&painter, edit_->rect());
    JxWidgetTestAccess::paintEvent(*edit_, &event);
    const std::size_t allocated = test::allocatedBytes() - before;
    ASSERT_EQ(edit_->length(), original.size());
    EXPECT_TRUE(edit_->toPlainText() == original);
    EXPECT_LE(allocated, original.size() / 4) << allocated << " bytes allocated for " << original.size();
    // Redo removes it again, and a second undo brings it back as well.
    key('Y', true);
    EXPECT_EQ(edit_->length(), 0u);
    key('Z', true);
    EXPECT_TRUE(edit_->toPlainText() == original);
    EXPECT_EQ(edit_->textStore().lineCount(), int(original.size() / 64) + 1);
}

// A state keeps the range an edit replaced, not the document: replacing 10 bytes of 1 MB
// holds those 10 bytes. Undo and redo give the texts back, and a raw store change made
// between them goes the way whole-text states sent it (undone with its state, dropped by
// a redo, which an undo returns to).
TEST_F(PlainTextEditEditing, UndoHoldsTheReplacedRangeOnly)
{
    // Equal texts, or where they part (a 1 MB diff would take gtest minutes).
    auto same = [](const JxString& have, const std::string& want) -> ::testing::AssertionResult {
        const std::string h(have);
        if (h == want)
            return ::testing::AssertionSuccess();
        std::size_t at = 0;
        while (at < h.size() && at < want.size() && h[at] == want[at])
            ++at;
        return ::testing::AssertionFailure() << "sizes " << h.size() << " and " << want.size() << ", apart at "
                                             << at << ": \"" << h.substr(at, 20) << "\" for \"" << want.substr(at, 20) << "\"";
    };
    std::string original;
    for (int i = 0; original.size() < (1u << 20); ++i)
        original += "line " + std::to_string(i) + "\n";
    edit_->setPlainText(JxString(original));
    for (int i = 0; i < 10; ++i)
        key(kRight, false, true);
    type(u"XY");                       // replaces "line 0\nlin", then types on
    key(kEnd);
    type(u"abc");
    key(kBackspace);
    key(kHome);
    key(kDelete);
    const JxString edited = text();
    std::string expected = "XY" + original.substr(10);
    expected.insert(expected.find('\n'), "ab");
    expected.erase(0, 1);
    ASSERT_TRUE(same(edited, expected));
    EXPECT_LE(edit_->undoTextBytes(), 10u + 1u + 1u); // the range, "c" and "X"
    EXPECT_EQ(edit_->undoCount(), 5u); // "X" over the range, "Y", "abc", Backspace, Delete

    while (edit_->undoCount() > 0)
        key('Z', true);
    EXPECT_TRUE(same(text(), original));
    EXPECT_LE(edit_->undoTextBytes(), 2u + 3u + 2u); // what redo puts back
    // A raw change with a redo pending: the redo still gives the edited text's first step,
    // and its undo the text as the redo found it.
    edit_->insertText(3, JxString("RAW"));
    key('Y', true);
    EXPECT_TRUE(same(text(), "X" + original.substr(10)));
    // A raw change under an undo state is undone with it.
    edit_->removeText(0, 1);
    key('Z', true);
    EXPECT_TRUE(same(text(), original.substr(0, 3) + "RAW" + original.substr(3)));
    while (edit_->redoCount() > 0)
        key('Y', true);
    EXPECT_TRUE(same(text(), edited));
}

TEST_F(PlainTextEditEditing, DeletesWholeCharactersAndPastesLineFeeds)
{
    edit_->setPlainText(JxString("a\xC3\xA9" "b"));
    place(2);  // after é
    key(kBackspace);
    EXPECT_EQ(text(), JxString("ab"));
    EXPECT_EQ(edit_->cursorPosition(), 1u);

    edit_->setPlainText(JxString("a\xE2\x82\xAC" "b"));
    place(1);  // before €
    key(kDelete);
    EXPECT_EQ(text(), JxString("ab"));
    EXPECT_EQ(edit_->cursorPosition(), 1u);

    const struct {
        const char* clip;
        const char* expected;
    } pastes[] = {{"1\r\n2\r3\n4", "1\n2\n3\n4"}, {"\r\r\n", "\n\n"}, {"", ""}, {"x\r", "x\n"},
                  {"\r\nab\r\r", "\nab\n\n"}, {"no feeds", "no feeds"}};
    for (const auto& row : pastes) {
        SCOPED_TRACE(row.clip);
        edit_->clear();
        platform()->setClipboardText(JxString(row.clip));
        EXPECT_TRUE(key('V', true));
        EXPECT_EQ(text(), JxString(row.expected));
    }

    // Over all of a text (the store empty by then, taking the pasted bytes as they are)
    // and into the middle of one: Ctrl+Z gives each text back, Ctrl+Y the paste again.
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "over all" : "in the middle");
        edit_->setPlainText(JxString("abcd"));
        if (all)
            key('A', true);
        else
            place(2);
        platform()->setClipboardText(JxString("1\r\n2"));
        EXPECT_TRUE(key('V', true));
        const JxString pasted = all ? JxString("1\n2") : JxString("ab1\n2cd");
        EXPECT_EQ(text(), pasted);
        EXPECT_EQ(edit_->cursorPosition(), all ? 3u : 5u);
        EXPECT_EQ(edit_->textStore().lineCount(), 2);
        key('Z', true);
        EXPECT_EQ(text(), JxString("abcd"));
        key('Y', true);
        EXPECT_EQ(text(), pasted);
    }
}

TEST_F(PlainTextEditEditing, ReadOnlyMatrix)
{
    struct Row {
        const char* name;
        std::function<bool(PlainTextEditEditing&)> act;
        bool accepted;
        std::uint64_t cursor;  // after the action, from 2 with no selection
    };
    const Row rows[] = {
        {"Ctrl+V", [](auto& t) { return t.key('V', true); }, true, 2},
        {"Ctrl+X", [](auto& t) { return t.key('X', true); }, true, 2},
        {"Ctrl+Z", [](auto& t) { return t.key('Z', true); }, true, 2},
        {"Backspace", [](auto& t) { return t.key(kBackspace); }, false, 2},
        {"Delete", [](auto& t) { return t.key(kDelete); }, false, 2},
        {"Return", [](auto& t) { return t.key(kReturn); }, false, 2},
        {"typing", [](auto& t) { return t.unit(u'x'); }, false, 2},
        {"Escape", [](auto& t) { return t.key(kEscape); }, true, 2},
        {"Left still moves", [](auto& t) { return t.key(kLeft); }, true, 1},
        {"Shift+Right still selects", [](auto& t) { return t.key(kRight, false, true); }, true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setReadOnly(false);
        edit_->setPlainText(JxString("abcd"));
        place(2);
        type(u"x");  // undo states to refuse
        key(kBackspace);
        ASSERT_EQ(edit_->undoCount(), 2u);
        platform()->setClipboardText(JxString("pasted"));
        edit_->setReadOnly(true);
        EXPECT_EQ(row.act(*this), row.accepted);
        EXPECT_EQ(text(), JxString("abcd"));
        EXPECT_EQ(edit_->cursorPosition(), row.cursor);
    }
    // Ctrl+C copies while read-only.
    place(0);
    key(kRight, false, true), key(kRight, false, true);
    EXPECT_TRUE(key('C', true));
    EXPECT_EQ(platform()->clipboardText(), JxString("ab"));
}

TEST_F(PlainTextEditEditing, NavigationCollapsesAndExtends)
{
    // Two lines: "abcd" (0..4), "ef" (5..7). Each row starts with "bc" selected (anchor 1,
    // cursor 3) or with the cursor at 3 and no selection.
    struct Row {
        int code;
        bool shift;
        bool selected;
        std::uint64_t anchor;
        std::uint64_t cursor;
    };
    const Row rows[] = {
        {kEnd, false, true, 3, 3},    {kHome, false, true, 1, 1},  {kLeft, false, true, 1, 1},
        {kUp, false, true, 1, 1},     {kRight, false, true, 3, 3}, {kDown, false, true, 3, 3},
        {kEnd, false, false, 4, 4},   {kHome, false, false, 0, 0}, {kLeft, false, false, 2, 2},
        {kUp, false, false, 3, 3},    {kRight, false, false, 4, 4}, {kDown, false, false, 7, 7},
        {kEnd, true, false, 3, 4},    {kHome, true, false, 3, 0},  {kLeft, true, false, 3, 2},
        {kRight, true, false, 3, 4},  {kDown, true, false, 3, 7},  {kLeft, true, true, 1, 2},
        {kHome, true, true, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "key " << row.code << " shift " << row.shift << " selected "
                                          << row.selected);
        edit_->setPlainText(JxString("abcd\nef"));
        if (row.selected) {
            place(1);
            key(kRight, false, true), key(kRight, false, true);
        } else {
            place(3);
        }
        EXPECT_TRUE(key(row.code, false, row.shift));
        EXPECT_EQ(edit_->selectionAnchor(), row.anchor);
        EXPECT_EQ(edit_->cursorPosition(), row.cursor);
        EXPECT_EQ(edit_->selectionEnd(), edit_->cursorPosition());
    }
    // Up on the first line and Down on the last stay; the column is kept in bytes.
    edit_->setPlainText(JxString("abcd\nef"));
    place(1);
    key(kUp);
    EXPECT_EQ(edit_->cursorPosition(), 1u);
    key(kDown), key(kDown);
    EXPECT_EQ(edit_->cursorPosition(), 6u);
}

TEST_F(PlainTextEditEditing, DoubleClickSelectsAWordOrEverything)
{
    edit_->setFont(JxFont(u"Courier New", 11));
    edit_->setPlainText(JxString("ab_1 x, yz"));
    const int letter = detail::measureTextWidth(edit_->nativeWindow().window, JxString("m"), edit_->font(), 1, 1);
    const int left = 12 + 1;
    struct Row {
        int letterIndex;
        std::uint64_t anchor;
        std::uint64_t end;
    };
    // On "ab_1", on the blank, on the comma, on "yz".
    const Row rows[] = {{1, 0, 4}, {4, 0, 10}, {6, 0, 10}, {8, 8, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.letterIndex);
        MouseEvent e(Event::MouseButtonDblClick, left + row.letterIndex * letter + letter / 4, 15, JxMouseButton::Left,
                     false, false, false);
        JxWidgetTestAccess::mouseDoubleClickEvent(*edit_, &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(edit_->selectionAnchor(), row.anchor);
        EXPECT_EQ(edit_->selectionEnd(), row.end);
        EXPECT_EQ(edit_->cursorPosition(), row.end);
    }
}

TEST_F(PlainTextEditEditing, ShortcutsAltGrSynthesisedKeysAndTab)
{
    // Tab's key-down is left alone and brings no character.
    EXPECT_FALSE(key(kTab));
    // An AltGr character (Ctrl+Alt with a character) types; Ctrl+Alt+A without one is a shortcut.
    EXPECT_TRUE(unit(u'@', true, true));
    EXPECT_EQ(text(), JxString("@"));
    EXPECT_TRUE(key('A', true, false, true));
    EXPECT_EQ(edit_->selectionAnchor(), 0u);
    EXPECT_EQ(edit_->cursorPosition(), 1u);
    // Another Ctrl combination falls through and a plain key-down waits for its character.
    edit_->clear();
    EXPECT_FALSE(key('Q', true));
    EXPECT_FALSE(key('Q'));
    EXPECT_TRUE(text().empty());

    // Synthesised events (pressed flag clear, no character) use the US layout.
    const struct {
        int code;
        bool shift;
        const char* typed;
    } rows[] = {{65, false, "a"}, {65, true, "A"}, {50, true, "@"}, {48, false, "0"}, {186, true, ":"},
                {222, true, "\""}, {32, false, " "}, {192, true, "~"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        edit_->clear();
        KeyEvent e(row.code, false, row.shift, false, 0, false, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(text(), JxString(row.typed));
    }
    edit_->clear();
    KeyEvent unknown(112, false, false, false, 0, false, Event::KeyPress);
    unknown.setAccepted(false);
    JxWidgetTestAccess::keyPressEvent(*edit_, &unknown);
    EXPECT_FALSE(unknown.isAccepted());
    EXPECT_TRUE(text().empty());
}

// The window delivers one event per UTF-16 unit: a pair becomes one character (one undo
// step), a lone half becomes U+FFFD.
TEST_F(PlainTextEditEditing, SurrogatePairsTypeOneCharacter)
{
    type(u"a\U0001F600b");
    EXPECT_EQ(text(), JxString("a\xF0\x9F\x98\x80" "b"));
    key('Z', true);
    EXPECT_TRUE(text().empty());

    const std::string replacement = "\xEF\xBF\xBD";
    struct Row {
        const char* name;
        std::function<void(PlainTextEditEditing&)> steps;
        std::string expected;
    };
    const Row rows[] = {
        {"a high half before a letter", [](auto& t) { t.unit(0xD83D), t.unit(u'x'); }, replacement + "x"},
        {"a high half before a key", [](auto& t) { t.unit(0xD83D), t.key(kLeft); }, replacement},
        {"two high halves", [](auto& t) { t.unit(0xD83D), t.unit(0xD83D), t.unit(0xDE00); },
         replacement + "\xF0\x9F\x98\x80"},
        {"a lone low half", [](auto& t) { t.unit(0xDE00); }, replacement},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->clear();
        row.steps(*this);
        EXPECT_EQ(text(), JxString(row.expected));
    }
}

TEST_F(PlainTextEditEditing, ShiftClickExtendsAndDragSelects)
{
    edit_->setPlainText(JxString("abcdef"));
    place(1);
    MouseEvent press(Event::MouseButtonPress, 400, 15, JxMouseButton::Left, false, true, false);
    JxWidgetTestAccess::mousePressEvent(*edit_, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(edit_->selectionAnchor(), 1u);
    EXPECT_EQ(edit_->cursorPosition(), 6u);
    MouseEvent release(Event::MouseButtonRelease, 400, 15, JxMouseButton::Left, false, false, false);
    JxWidgetTestAccess::mouseReleaseEvent(*edit_, &release);
    EXPECT_TRUE(release.isAccepted());

    // A plain press then a drag to the left edge.
    MouseEvent plain(Event::MouseButtonPress, 400, 15, JxMouseButton::Left, false, false, false);
    JxWidgetTestAccess::mousePressEvent(*edit_, &plain);
    EXPECT_EQ(edit_->selectionAnchor(), 6u);
    MouseEvent drag(Event::MouseMove, 0, 15, JxMouseButton::Left, false, false, false);
    JxWidgetTestAccess::mouseMoveEvent(*edit_, &drag);
    EXPECT_EQ(edit_->selectionAnchor(), 6u);
    EXPECT_EQ(edit_->selectionEnd(), 0u);
    JxWidgetTestAccess::mouseReleaseEvent(*edit_, &release);
    // Outside the widget a press stays unaccepted.
    MouseEvent outside(Event::MouseButtonPress, 500, 15, JxMouseButton::Left, false, false, false);
    outside.setAccepted(false);
    JxWidgetTestAccess::mousePressEvent(*edit_, &outside);
    EXPECT_FALSE(outside.isAccepted());
}

} // namespace
} // namespace jx
