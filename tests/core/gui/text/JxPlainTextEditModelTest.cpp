// The plain text edit's model: defaults, the whole-text operations and their signal, the
// raw store access, character boundaries and the cursor blink that follows the focus.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/runtime/JxTimer.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace jx {
namespace {

// Checks the state of the plain text edit apart from its layout: text, cursor, selection, change
// signal, undo counters and blink timer. The fixture listens to the change signal in two ways, and
// changes() demands equal counts before it returns one, so each test that asks for the count
// checks both. The whole-text calls move or clamp the cursor and signal, while the raw store calls
// do neither. Tests that need a count or a cursor untouched by earlier steps build an edit of
// their own for each row. The blink test also needs a shown window, since it works through focus
// and a running event loop.
class PlainTextEditModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = std::make_unique<JxPlainTextEdit>();
        JxObject::connect(edit_.get(), &JxPlainTextEdit::textChanged, [this] { ++changes_; });
        edit_->connect("textChanged", [this] { ++changesByName_; });
    }
    void TearDown() override
    {
        // The edit goes before the application it was created under. The listeners capture the
        // fixture, whose counters outlive the edit.
        edit_.reset();
        app_.reset();
    }
    // Both ways of listening see the same count.
    int changes() const
    {
        EXPECT_EQ(changes_, changesByName_);
        return changes_;
    }

    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxPlainTextEdit> edit_;
    int changes_ = 0;
    int changesByName_ = 0;
};

TEST_F(PlainTextEditModel, ConstructionDefaults)
{
    JxPlainTextEdit& e = *edit_;
    EXPECT_EQ(e.className(), JxString("JxPlainTextEdit"));
    const auto chain = e.classHierarchy();
    // Fatal, because size() - 2 on a shorter chain would wrap round to a huge index.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[chain.size() - 2], JxString("JxFrame"));
    EXPECT_EQ(chain.back(), JxString("JxPlainTextEdit"));
    EXPECT_EQ(e.size(), (JxSize{420, 160}));
    EXPECT_EQ(e.cursor(), CursorType::IBeam);
    EXPECT_EQ(e.focusPolicy(), FocusPolicyEnum::Strong);
    EXPECT_EQ(e.frameShape(), JxFrame::kBox);
    const JxFont font = e.font();
    EXPECT_EQ(font.family(), u"Segoe UI");
    EXPECT_EQ(font.pointSize(), 11);
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), 500);
    EXPECT_FALSE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.cursorPosition(), 0u);
    EXPECT_FALSE(e.hasSelection());
    EXPECT_EQ(e.firstVisibleLine(), 0);
    EXPECT_FALSE(e.isReadOnly());
    EXPECT_FALSE(e.lineWrap());
    EXPECT_TRUE(e.isUndoEnabled());
    EXPECT_EQ(e.undoLimit(), 200u);
    EXPECT_EQ(e.undoCount(), 0u);
    EXPECT_EQ(e.redoCount(), 0u);
    EXPECT_TRUE(e.isCursorVisible());
    EXPECT_EQ(e.focusBorderColor(), (JxColor{59, 130, 246}));
    // Fatal, because the next lines dereference the timer.
    ASSERT_NE(e.cursorBlinkTimer(), nullptr);
    EXPECT_EQ(e.cursorBlinkTimer()->parent(), &e);
    EXPECT_EQ(e.cursorBlinkTimer()->intervalMicros(), 500'000);
    EXPECT_FALSE(e.cursorBlinkTimer()->isActive());
    EXPECT_EQ(changes(), 0);
}

TEST_F(PlainTextEditModel, SetPlainTextClampsTheCursorAndSkipsAnEqualText)
{
    JxPlainTextEdit& e = *edit_;
    // Appending is what brings the cursor to 10; setPlainText by itself leaves it where it was if
    // it still fits.
    e.appendPlainText(JxString("0123456789"));
    EXPECT_EQ(e.cursorPosition(), 10u);
    EXPECT_EQ(changes(), 1);

    e.setPlainText(JxString("ab"));
    EXPECT_EQ(e.toPlainText(), JxString("ab"));
    // The cursor stood at 10 and the new text has 2 bytes, so it is pulled back to the end, and
    // the selection collapses there.
    EXPECT_EQ(e.cursorPosition(), 2u);
    EXPECT_EQ(e.selectionAnchor(), 2u);
    EXPECT_EQ(e.selectionEnd(), 2u);
    EXPECT_EQ(changes(), 2);

    // The same text again: no signal, no cursor move.
    e.setPlainText(JxString("ab"));
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(e.cursorPosition(), 2u);

    // A longer text keeps a cursor that still fits.
    e.setPlainText(JxString("abcdef"));
    EXPECT_EQ(e.cursorPosition(), 2u);
    EXPECT_EQ(changes(), 3);
    EXPECT_EQ(e.length(), 6u);
    // Ten bytes are asked for from offset 4, but the text ends at 6, so the range is clipped to
    // two. A start past the end gives an empty text, and charAt at the length gives a zero
    // character.
    EXPECT_EQ(e.text(4, 10), JxString("ef"));
    EXPECT_EQ(e.text(9, 1), JxString());
    EXPECT_EQ(e.charAt(1), 'b');
    EXPECT_EQ(e.charAt(6), '\0');
}

TEST_F(PlainTextEditModel, AppendPlainTextAddsOneLineBreakAtMost)
{
    struct Row {
        const char* name;
        const char* before;
        const char* appended;
        const char* after;
    };
    // A line feed is put in between only if there is text that does not end in one already.
    // Appending an empty text to "a" therefore still adds the feed, while an empty edit gains
    // nothing.
    const Row rows[] = {
        {"after a letter", "a", "x", "a\nx"},
        {"after a line feed", "a\n", "x", "a\nx"},
        {"into an empty edit", "", "x", "x"},
        {"an empty text", "a", "", "a\n"},
        {"an empty text onto nothing", "", "", ""},
        {"a text of lines", "a", "b\nc", "a\nb\nc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JxPlainTextEdit e;
        int signals = 0;
        e.setPlainText(JxString(row.before));
        // Connected after setPlainText, so that the append alone is counted.
        JxObject::connect(&e, &JxPlainTextEdit::textChanged, [&signals] { ++signals; });
        e.appendPlainText(JxString(row.appended));
        EXPECT_EQ(e.toPlainText(), JxString(row.after));
        // One signal even where the text stays empty, unlike setPlainText, which is silent for an
        // equal text.
        EXPECT_EQ(signals, 1);
        const auto end = e.length();
        EXPECT_EQ(e.cursorPosition(), end);
        EXPECT_EQ(e.selectionAnchor(), end);
        EXPECT_EQ(e.selectionEnd(), end);
    }
}

TEST_F(PlainTextEditModel, ClearSignalsOnlyWhenThereWasText)
{
    JxPlainTextEdit& e = *edit_;
    e.clear();
    EXPECT_EQ(changes(), 0);

    e.appendPlainText(JxString("one\ntwo"));
    e.clear();
    // One signal for the append and one for the clear; the clear of the empty edit before them
    // added none.
    EXPECT_EQ(changes(), 2);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.cursorPosition(), 0u);
    EXPECT_EQ(e.selectionAnchor(), 0u);
    EXPECT_EQ(e.selectionEnd(), 0u);
    EXPECT_EQ(e.firstVisibleLine(), 0);
    e.clear();
    EXPECT_EQ(changes(), 2);
}

TEST_F(PlainTextEditModel, RawStoreAccessClipsAndKeepsCharactersWhole)
{
    // "aé€b": a at 0, é at 1..2, € at 3..5, b at 6.
    const JxString text("a\xC3\xA9\xE2\x82\xAC" "b");
    struct Row {
        const char* name;
        bool insert;
        std::uint64_t position;
        std::uint64_t count;
        const char* inserted;
        JxString after;
    };
    // A position inside a character moves back to its start: 2 becomes 1, before the é, and 5
    // becomes 3, before the €. Positions and counts past the end are clipped. The literals are
    // split before "b" because a hex escape takes in every hex digit that follows, and b is one.
    const Row rows[] = {
        {"insert inside a 2-byte character", true, 2, 0, "X", JxString("aX\xC3\xA9\xE2\x82\xAC" "b")},
        {"insert inside a 3-byte character", true, 5, 0, "X", JxString("a\xC3\xA9X\xE2\x82\xAC" "b")},
        {"insert past the end", true, 99, 0, "X", JxString("a\xC3\xA9\xE2\x82\xAC" "bX")},
        {"insert nothing", true, 3, 0, "", text},
        {"remove past the end", false, 99, 5, "", text},
        {"remove at the end", false, 7, 5, "", text},
        {"remove nothing", false, 1, 0, "", text},
        {"remove clipped to the end", false, 3, 99, "", JxString("a\xC3\xA9")},
        {"remove the middle", false, 1, 2, "", JxString("a\xE2\x82\xAC" "b")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JxPlainTextEdit e;
        e.setPlainText(text);
        e.appendPlainText(JxString());  // cursor to the end, then back to a known text
        e.setPlainText(text);
        int signals = 0;
        JxObject::connect(&e, &JxPlainTextEdit::textChanged, [&signals] { ++signals; });
        // The set-up leaves the cursor at 7: the append adds a line feed and moves it to 8, and
        // the second setPlainText clamps it to the length.
        const auto cursor = e.cursorPosition();
        if (row.insert)
            e.insertText(row.position, JxString(row.inserted));
        else
            e.removeText(row.position, row.count);
        EXPECT_EQ(e.toPlainText(), row.after);
        EXPECT_EQ(signals, 0);
        // The raw calls leave the cursor's number alone, even where the text before it grows or
        // where only 3 bytes remain. A caller of these has to place the cursor itself.
        EXPECT_EQ(e.cursorPosition(), cursor);
        EXPECT_EQ(e.undoCount(), 0u);
    }
    JxPlainTextEdit empty;
    empty.removeText(0, 5);
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(PlainTextEditModel, CharacterBoundaries)
{
    JxPlainTextEdit& e = *edit_;
    // a | é (1, 2) | € (3, 4, 5) | b, length 7; a stray continuation byte at 0 of a second text.
    e.setPlainText(JxString("a\xC3\xA9\xE2\x82\xAC" "b"));
    struct Row {
        std::uint64_t position;
        std::uint64_t start;
        std::uint64_t previous;
        std::uint64_t nextEnd;
    };
    // Inside a character, the previous start is that character's own start: from 4 it is 3,
    // whereas from 3 it is 1. At the limits the values stay put: 0 has no earlier start, 7 no
    // later end, and 1000 acts like 7.
    const Row rows[] = {
        {0, 0, 0, 1}, {1, 1, 0, 3}, {2, 1, 1, 3}, {3, 3, 1, 6}, {4, 3, 3, 6},
        {5, 3, 3, 6}, {6, 6, 3, 7}, {7, 7, 6, 7}, {1000, 7, 6, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_EQ(e.characterStart(row.position), row.start);
        EXPECT_EQ(e.previousCharacterStart(row.position), row.previous);
        EXPECT_EQ(e.nextCharacterEnd(row.position), row.nextEnd);
    }
    // Continuation bytes with nothing to lead them never walk below 0.
    e.setPlainText(JxString("\x80\x80"));
    EXPECT_EQ(e.characterStart(1), 0u);
    EXPECT_EQ(e.previousCharacterStart(2), 0u);
    // The two stray bytes count as one character, as the second is taken for a continuation of the
    // first.
    EXPECT_EQ(e.nextCharacterEnd(0), 2u);
}

TEST_F(PlainTextEditModel, CaptureStateAndLineWrapFlag)
{
    JxPlainTextEdit& e = *edit_;
    e.appendPlainText(JxString("one\ntwo"));
    const JxPlainTextEditState state = e.captureState();
    EXPECT_TRUE(state.changes.empty()); // a state holds what changed after it, not the text
    EXPECT_EQ(state.cursorPosition, 7u);
    EXPECT_EQ(state.selectionAnchor, 7u);
    EXPECT_EQ(state.selectionEnd, 7u);
    EXPECT_EQ(state.firstVisibleLine, 0);
    EXPECT_FALSE(state.restoreHook);

    e.setReadOnly(true);
    EXPECT_TRUE(e.isReadOnly());
    e.setLineWrap(true);
    EXPECT_TRUE(e.lineWrap());
    e.setLineWrap(false);
    EXPECT_FALSE(e.lineWrap());
    // The one signal is from the append; capturing a state, read-only mode and the wrap flag do
    // not change the text and so do not signal.
    EXPECT_EQ(changes(), 1);
}

// The blink runs only while the edit has focus, and taking focus always shows the cursor.
TEST_F(PlainTextEditModel, CursorBlinksWhileFocused)
{
    JxPlainTextEdit& e = *edit_;
    // A local, so it is gone before TearDown destroys the edit it shows.
    test::TestWindow window(&e);
    window.show();
    JxTimer* timer = e.cursorBlinkTimer();
    ASSERT_NE(timer, nullptr);

    e.setFocus(true);
    ASSERT_TRUE(e.focus());
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(e.isCursorVisible());

    // Run the loop until the phase flips, under a generous deadline.
    const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(10));
    while (e.isCursorVisible() && std::chrono::steady_clock::now() < deadline)
        app_->exec(50'000);
    // The loop also ends at the deadline, so this check tells a real flip from a timeout.
    EXPECT_FALSE(e.isCursorVisible());

    // Hiding gives the focus up and stops the blink; showing alone does not start it.
    e.setVisible(false);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(e.focus());
    e.setVisible(true);
    EXPECT_FALSE(timer->isActive());
    e.setFocus(true);
    EXPECT_TRUE(timer->isActive());

    e.setFocus(false);
    EXPECT_FALSE(timer->isActive());
    // Losing focus may catch the blink in either phase; the cursor must end up shown.
    EXPECT_TRUE(e.isCursorVisible());

    // A tick without focus leaves the phase alone.
    timer->timeout();
    EXPECT_TRUE(e.isCursorVisible());
}

} // namespace
} // namespace jx
