// Line edit: the key table, echo modes and the clipboard, read-only, mouse selection,
// painting per state, scrolling, the size hint, properties by name, queued delivery
// of "EchoModeChanged" to another thread and destruction off the edit's own thread.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/paint/JxPangoText.h"
#include "core/gui/paint/JxTextBoundaries.h"
#include "core/gui/paint/JxTextWidthCache.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/object/ObjectTestAccess.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "core/types/JxAny.h"
#include "support/JxTestTime.h"
#include "support/JxThreadRecordScope.h"

#include "core/gui/common/JxGuiThreadTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// A named key is sent with its number and no character, and a typed character with number 0 and
// its UTF-16 unit. The helpers vk() and unit() build these two forms.
constexpr JxMouseButton kLeft = JxMouseButton::Left;
constexpr int kShift = 16, kUp = 38, kDown = 40, kEnter = 13, kEscape = 27, kF1 = 112, kTab = 9;
constexpr int kBackspace = 8, kDelete = 46, kLeftKey = 37, kRightKey = 39, kHome = 36, kEnd = 35;

// A line edit whose steady clock the test moves.
class ClockedLineEdit : public JxLineEdit {
public:
    using JxLineEdit::JxLineEdit;
    // Starts at one second and moves only when a case adds to it, so the time between two clicks
    // is exact and does not depend on the machine's speed.
    std::int64_t nowNs = 1'000'000'000;

protected:
    std::int64_t steadyNowNs_() const override { return nowNs; }
};

struct Key {
    int key = 0;
    bool ctrl = false;
    bool shift = false;
    // One UTF-16 unit, not a whole character: an emoji takes two presses.
    char16_t ch = 0;
};
Key vk(int key, bool shift = false) { return {key, false, shift, 0}; }
// Takes the upper-case letter, whose code is the key number: 'A' is 65. A lower-case 'p' would be
// 112, which is kF1.
Key ctrl(char letter) { return {letter, true, false, 0}; }
Key unit(char16_t ch) { return {0, false, false, ch}; }

// An off-screen application (clipboard, integration) and a root 400 x 100 holding the
// line edit at (10, 10), with a log of its "TextChanged" values.
class LineEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the application is built, since the unchecked cast below holds only if
        // the application came up with the off-screen integration.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        offscreen_ = static_cast<JxOffscreenPlatformIntegration*>(app_->platformIntegration());
        root_.resize(400, 100);
        edit_ = new ClockedLineEdit(JxString("Search"), &root_);
        edit_->move(10, 10);
        JxObject::connect(edit_, &JxLineEdit::TextChanged, [this](const JxString& t) { changes_.push_back(t); });
    }
    void TearDown() override
    {
        // The edit goes first, while the application still exists, and does not wait for its
        // parent root_. The members are destroyed in reverse order, so changes_, which the
        // connected slot writes to, would be gone before root_ deleted a remaining child.
        delete edit_;
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    bool press(const Key& k)
    {
        // The key goes to the root, not to the edit, so each case also covers the routing to the
        // focused widget. The result tells whether the key was taken.
        return JxWidgetTestAccess::onNativeKeyPress(root_, k.key, k.ctrl, k.shift, false, k.ch, true);
    }
    // Expects each key to be taken, including those that change nothing. Use press() where a
    // refusal is the expected result or does not matter.
    void keys(const std::vector<Key>& list)
    {
        for (const Key& k : list)
            EXPECT_TRUE(press(k)) << "key " << k.key << " unit " << int(k.ch);
    }
    void type(const std::u16string& text)
    {
        for (char16_t c : text)
            press(unit(c));
    }
    void focusWithText(const char* text)
    {
        edit_->setText(JxString(text));
        edit_->setFocus(true);
        // Cleared last, so that the change made by setText() does not count among the emissions of
        // the case.
        changes_.clear();
    }
    // A point of the edit's own coordinates at its text offset, in the root's.
    int rootXAtOffset(std::size_t offset, int nudge = 1)
    {
        // The 10 is the edit's own x in the root, and the nudge moves the point from the border
        // between two characters just into the next one. With the default box, whose text starts
        // at 11, offset 0 gives 10 + 11 + 0 + 1 = 22. The sum leaves out scrolling, so it holds
        // for a text that fits.
        JxFont font = JxWidgetTestAccess::resolvedStyle(*edit_).font;
        return 10 + JxLineEditTestAccess::textArea(*edit_).x +
               font.textWidth(JxString(edit_->text().substr(0, offset))) + nudge;
    }

    std::unique_ptr<JxGuiApplication> app_;
    JxOffscreenPlatformIntegration* offscreen_ = nullptr;
    JxWidget root_;
    ClockedLineEdit* edit_ = nullptr;
    std::vector<std::string> changes_;
};

struct KeyRow {
    const char* name;
    const char* start;
    std::vector<Key> steps;
    const char* text;
    // Byte offsets into the UTF-8 text, not character counts: behind a single accented letter the
    // caret is at 2. A selection made backwards has its end below its anchor.
    std::size_t cursor, anchor, end;
    std::size_t emissions;
};

TEST_F(LineEditFixture, KeyTable)
{
    // The less obvious rows: Shift+Home from the end of "abc" leaves anchor 3 and end 0, and a
    // Left at 0 cannot move and so does not collapse that selection. A high surrogate is held
    // until its partner arrives, so the emoji makes one change and moves the caret by four bytes,
    // from 1 to 5. If another character follows instead, the held unit is dropped and only that
    // character goes in.
    const KeyRow rows[] = {
        {"AccentTypedThenOneBackspace", "", {unit(u'\u00e9')}, "\xC3\xA9", 2, 2, 2, 1},
        {"BackspaceRemovesTheWholeCharacter", "a\xC3\xA9", {vk(kBackspace)}, "a", 1, 1, 1, 1},
        {"LeftAtZeroKeepsTheSelection", "abc", {vk(kHome, true), vk(kLeftKey)}, "abc", 0, 3, 0, 0},
        {"ShiftLeftAtTheStartDoesNothing", "abc", {vk(kHome), vk(kLeftKey, true)}, "abc", 0, 0, 0, 0},
        {"RightOverTwoBytes", "\xC3\xA9x", {vk(kHome), vk(kRightKey)}, "\xC3\xA9x", 2, 2, 2, 0},
        {"CtrlVOnAnEmptyClipboardEmits", "abc", {ctrl('V')}, "abc", 3, 3, 3, 1},
        {"CtrlAThenX", "hello", {ctrl('A'), unit(u'x')}, "x", 1, 1, 1, 1},
        {"AcceptedKeysChangeNothing", "abc",
         {vk(kHome, true), vk(kShift, true), vk(kUp), vk(kDown), vk(kEnter), vk(kEscape), vk(kF1), vk(kTab),
          ctrl('Q')},
         "abc", 0, 3, 0, 0},
        {"EmojiAsTwoUnits", "a", {unit(0xD83D), unit(0xDE00)}, "a\xF0\x9F\x98\x80", 5, 5, 5, 1},
        {"UnpairedLowUnitIsDropped", "a", {unit(0xDE00)}, "a", 1, 1, 1, 0},
        {"UnpairedHighUnitIsDropped", "a", {unit(0xD83D), unit(u'b')}, "ab", 2, 2, 2, 1},
        {"DeleteAtTheEndEmitsNothing", "ab", {vk(kDelete)}, "ab", 2, 2, 2, 0},
        {"DeleteAfterHome", "\xC3\xA9z", {vk(kHome), vk(kDelete)}, "z", 0, 0, 0, 1},
        {"BackspaceRemovesTheSelection", "hello", {vk(kLeftKey, true), vk(kLeftKey, true), vk(kBackspace)}, "hel",
         3, 3, 3, 1},
        {"EndWithShiftSelects", "hello", {vk(kHome), vk(kEnd, true)}, "hello", 5, 0, 5, 0},
    };
    for (const KeyRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The clipboard outlives a row, and the Ctrl+V row counts on finding it empty.
        offscreen_->setClipboardText(JxString());
        focusWithText(r.start);
        keys(r.steps);
        EXPECT_EQ(edit_->text(), JxString(r.text));
        EXPECT_EQ(edit_->cursorPosition(), r.cursor);
        EXPECT_EQ(edit_->selectionAnchor(), r.anchor);
        EXPECT_EQ(edit_->selectionEnd(), r.end);
        EXPECT_EQ(changes_.size(), r.emissions);
        EXPECT_EQ(edit_->displayText(), edit_->text());
    }
    // The accent's one Backspace empties it.
    focusWithText("");
    type(u"\u00e9");
    press(vk(kBackspace));
    EXPECT_EQ(edit_->text(), JxString());
}

TEST_F(LineEditFixture, CaretBlinksOnlyWhileFocused)
{
    // The blinking comes from a timer, so the application's loop has to run while the case waits.
    LoopWatchdog dog(*app_);
    edit_->setFocus(true);
    ASSERT_TRUE(spinUntil(*app_, [this] { return !edit_->caretVisible(); }));
    ASSERT_TRUE(spinUntil(*app_, [this] { return edit_->caretVisible(); }));
    // Ends on a hidden caret on purpose: only then does the check after the focus loss show that
    // the loss itself made the caret visible.
    ASSERT_TRUE(spinUntil(*app_, [this] { return !edit_->caretVisible(); }));
    // Focus loss shows the caret again (for the next focus) and stops the blinking.
    edit_->setFocus(false);
    EXPECT_TRUE(edit_->caretVisible());
}

TEST_F(LineEditFixture, UnfocusedTakesNoKeys)
{
    edit_->setText(JxString("abc"));
    // The edit does not have the focus on its own, so the keys sent to the root find no taker and
    // report false.
    EXPECT_FALSE(edit_->focus());
    EXPECT_FALSE(press(unit(u'x')));
    EXPECT_FALSE(press(vk(kBackspace)));
    EXPECT_EQ(edit_->text(), JxString("abc"));
    // Key releases are never taken.
    edit_->setFocus(true);
    EXPECT_FALSE(JxWidgetTestAccess::onNativeKeyRelease(root_, kBackspace, false, false, false));
}

TEST_F(LineEditFixture, ReadOnlyRefusesEditsAndKeepsMovementAndCopy)
{
    focusWithText("secret");
    edit_->setReadOnly(true);
    offscreen_->setClipboardText(JxString("before"));
    // keys() also checks that each key is taken: a read-only edit swallows the editing keys and
    // does not pass them on. Both halves of a surrogate pair are among them, as the first half
    // alone changes no text in any case.
    keys({vk(kBackspace), vk(kDelete), ctrl('V'), ctrl('X'), unit(u'z'), unit(0xD83D), unit(0xDE00)});
    EXPECT_EQ(edit_->text(), JxString("secret"));
    EXPECT_TRUE(changes_.empty());
    // Home goes to 0 and Right to 1; Shift+End then selects from there to the end, 1 to 6.
    keys({vk(kHome), vk(kRightKey), vk(kEnd, true)});
    EXPECT_EQ(edit_->selectionAnchor(), 1u);
    EXPECT_EQ(edit_->selectionEnd(), 6u);
    keys({ctrl('A'), ctrl('C')});
    EXPECT_EQ(offscreen_->clipboardText(), JxString("secret"));
    EXPECT_EQ(edit_->text(), JxString("secret"));
    EXPECT_TRUE(changes_.empty());
}

struct EchoRow {
    const char* name;
    EchoModeEnum mode;
    const char* display;
    const char* clipboardAfterCopy;
    // Stays the full text where the mode hides it: there a cut is refused as a whole, since
    // removing what did not reach the clipboard would lose it.
    const char* textAfterCut;
    std::size_t cutEmissions;
};

TEST_F(LineEditFixture, EchoModeTable)
{
    const EchoRow rows[] = {
        {"Normal", EchoModeEnum::NormalEcho, "h\xC3\xA9", "h\xC3\xA9", "", 1},
        {"NoEcho", EchoModeEnum::NoEcho, "", "before", "h\xC3\xA9", 0},
        {"Password", EchoModeEnum::PasswordEcho, "**", "before", "h\xC3\xA9", 0},
        {"PasswordOnEdit", EchoModeEnum::PasswordEchoOnEdit, "**", "before", "h\xC3\xA9", 0},
    };
    for (const EchoRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Back to a plain, empty edit before the listener is connected, so that the previous row's
        // text is not announced to this row.
        edit_->setEchoMode(EchoModeEnum::NormalEcho);
        edit_->setText(JxString());
        std::vector<std::string> displayed;
        // Serves only as the receiver of the connection. Deleting it disconnects the lambda, which
        // refers to a vector that ends with this row.
        auto* probe = new JxObject;
        JxObject::connect(edit_, &JxLineEdit::DisplayTextChanged, probe,
                          [&displayed](const JxString& t) { displayed.push_back(t); });
        // The mode comes before the text. The other way round, the normal mode would announce the
        // readable text, and the check on the listeners would fail.
        edit_->setEchoMode(r.mode);
        edit_->setText(JxString("h\xC3\xA9"));
        EXPECT_EQ(edit_->displayText(), JxString(r.display));
        // Listeners see the stored display text only, never a hidden text.
        for (const std::string& shown : displayed)
            EXPECT_EQ(shown, r.display);
        // In NoEcho the display text is empty before and after, so there may be nothing to
        // announce.
        if (r.mode != EchoModeEnum::NoEcho) {
            EXPECT_FALSE(displayed.empty());
        }
        // The mode changes what is shown, not what is stored.
        EXPECT_EQ(edit_->property("Text").toString(), JxString("h\xC3\xA9"));
        delete probe;

        edit_->setFocus(true);
        changes_.clear();
        offscreen_->setClipboardText(JxString("before"));
        keys({ctrl('A'), ctrl('C')});
        EXPECT_EQ(offscreen_->clipboardText(), JxString(r.clipboardAfterCopy));
        // The copy has already filled the clipboard in the normal mode; putting the marker back
        // makes the next check one of the cut alone. The selection is still there, as copying
        // leaves it.
        offscreen_->setClipboardText(JxString("before"));
        press(ctrl('X'));
        EXPECT_EQ(offscreen_->clipboardText(), JxString(r.clipboardAfterCopy));
        EXPECT_EQ(edit_->text(), JxString(r.textAfterCut));
        EXPECT_EQ(changes_.size(), r.cutEmissions);
    }
}

TEST_F(LineEditFixture, EchoModeChangesRecomputeTheDisplay)
{
    // Four characters in five bytes, so a mask counted in bytes would show five stars.
    edit_->setText(JxString("p\xC3\xA4ss"));
    struct Step {
        EchoModeEnum mode;
        const char* display;
    };
    // The steps go back to the normal mode from a mask and from an empty display, so the readable
    // text must come from Text and not from what was shown before.
    const Step steps[] = {{EchoModeEnum::PasswordEcho, "****"},
                          {EchoModeEnum::NormalEcho, "p\xC3\xA4ss"},
                          {EchoModeEnum::NoEcho, ""},
                          {EchoModeEnum::PasswordEchoOnEdit, "****"},
                          {EchoModeEnum::NoEcho, ""},
                          {EchoModeEnum::NormalEcho, "p\xC3\xA4ss"}};
    for (const Step& s : steps) {
        edit_->setEchoMode(s.mode);
        EXPECT_EQ(edit_->displayText(), JxString(s.display));
    }
    // By name the hook runs as well.
    ASSERT_TRUE(edit_->setProperty("EchoMode", JxAny(EchoModeEnum::PasswordEcho)));
    EXPECT_EQ(edit_->displayText(), JxString("****"));
    EXPECT_EQ(edit_->property("Text").toString(), JxString("p\xC3\xA4ss"));
    // Typing in a password mode masks as it goes, one '*' per character: the mask
    // gives away no byte length.
    edit_->setFocus(true);
    // The caret is behind the text that setText() put in, and the one new character makes the four
    // stars five.
    type(u"\u00e9");
    EXPECT_EQ(edit_->displayText(), JxString("*****"));
    edit_->setText(JxString("p\xC3\xA4ss w\xC3\xB6rt\xE2\x82\xAC\xF0\x9F\x98\x80")); // 11 characters, 17 bytes
    EXPECT_EQ(edit_->displayText(), JxString("***********"));
}

// The display text follows Text without a copy to compare with: it is announced when an
// edit changes the text, and not when the same bytes replace themselves.
TEST_F(LineEditFixture, DisplayTextIsAnnouncedWhenTheTextChanges)
{
    struct Row {
        const char* name;
        const char* start;
        const char* clipboard;
        std::vector<Key> steps;
        const char* text;
        std::size_t displayed;
    };
    // Replacing "a" by a typed "a" is an edit whose bytes do not change, so the display has
    // nothing to announce. A Delete at the end finds nothing to remove and is silent as well.
    const Row rows[] = {
        {"TypedOverItself", "a", "", {ctrl('A'), unit(u'a')}, "a", 0},
        {"TypedOverAnother", "a", "", {ctrl('A'), unit(u'b')}, "b", 1},
        {"PastedOverItself", "abc", "abc", {ctrl('A'), ctrl('V')}, "abc", 0},
        {"PastedOverAll", "abc", "xyz", {ctrl('A'), ctrl('V')}, "xyz", 1},
        {"PastedIntoTheMiddle", "ac", "b", {vk(kLeftKey), ctrl('V')}, "abc", 1},
        {"Backspace", "ab", "", {vk(kBackspace)}, "a", 1},
        {"DeleteAtTheEnd", "ab", "", {vk(kDelete)}, "ab", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Sets the start text before the listener is connected, so only the steps are counted.
        focusWithText(r.start);
        offscreen_->setClipboardText(JxString(r.clipboard));
        std::size_t displayed = 0;
        auto* probe = new JxObject;
        JxObject::connect(edit_, &JxLineEdit::DisplayTextChanged, probe,
                          [&displayed](const JxString&) { ++displayed; });
        keys(r.steps);
        delete probe;
        EXPECT_EQ(edit_->text(), JxString(r.text));
        EXPECT_EQ(edit_->displayText(), JxString(r.text));
        EXPECT_EQ(displayed, r.displayed);
    }
}

TEST_F(LineEditFixture, WithoutAnApplicationNothingCrossesTheClipboard)
{
    // The edit outlives the application here, so each clipboard key has to cope without one.
    // TearDown() resets the pointer once more, which does nothing when it is empty.
    app_.reset();
    focusWithText("abc");
    keys({ctrl('A'), ctrl('X')});
    EXPECT_EQ(edit_->text(), JxString()); // the cut still removes the selection
    keys({ctrl('V')});
    EXPECT_EQ(edit_->text(), JxString());
    EXPECT_EQ(changes_.size(), 2u); // paste emits although nothing came
}

TEST_F(LineEditFixture, PasteKeepsTheBytesAndOffsetsStayOnBoundaries)
{
    focusWithText("ab");
    offscreen_->setClipboardText(JxString("x\xC3\xA9y"));
    // The caret goes from 2 to 1, between the two letters. The pasted text is four bytes long,
    // which puts it at 5.
    press(vk(kLeftKey));
    press(ctrl('V'));
    EXPECT_EQ(edit_->text(), JxString("ax\xC3\xA9yb"));
    EXPECT_EQ(edit_->cursorPosition(), 5u);
    // Two steps left pass the one-byte "y" and the two-byte accent: 5, 4, 2. Offset 3 would lie
    // inside the accent.
    press(vk(kLeftKey));
    press(vk(kLeftKey));
    EXPECT_EQ(edit_->cursorPosition(), 2u);
}

struct TripleRow {
    const char* name;
    // Time and horizontal distance between the double click and the third press.
    int delayMs;
    int dx;
    bool selectsAll;
};

TEST_F(LineEditFixture, TripleClickWindow)
{
    // Both limits are inclusive: 500 ms together with 6 pixels still makes a triple click, while 7
    // pixels without any delay or 600 ms without any movement do not.
    const TripleRow rows[] = {
        {"400ms5px", 400, 5, true}, {"500ms6px", 500, 6, true}, {"600ms", 600, 0, false}, {"7px", 0, 7, false}};
    for (const TripleRow& r : rows) {
        SCOPED_TRACE(r.name);
        edit_->setText(JxString("alpha beta"));
        // The edit covers y from 10 to 40 in the root, so 25 is its middle.
        const int x = rootXAtOffset(2), y = 25;
        // The full order a platform delivers: press, release, double click, release. The third
        // click below then comes as a plain press, and the edit has to recognise it by time and
        // distance.
        JxWidgetTestAccess::onNativeMousePress(root_, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root_, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseDoubleClick(root_, x, y, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root_, x, y, kLeft, false, false, false);
        EXPECT_EQ(edit_->selectionAnchor(), 0u);
        EXPECT_EQ(edit_->selectionEnd(), 5u); // the word
        // Milliseconds to nanoseconds, widened to 64 bits first because 600 times a million is
        // close to the limit of int and a longer delay would pass it.
        edit_->nowNs += std::int64_t(r.delayMs) * 1'000'000;
        EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(root_, x + r.dx, y, kLeft, false, false, false));
        JxWidgetTestAccess::onNativeMouseRelease(root_, x + r.dx, y, kLeft, false, false, false);
        if (r.selectsAll) {
            EXPECT_EQ(edit_->selectionAnchor(), 0u);
            EXPECT_EQ(edit_->selectionEnd(), 10u);
        } else {
            // Outside the window the press is an ordinary click: it sets the caret and selects
            // nothing.
            EXPECT_EQ(edit_->selectionAnchor(), edit_->selectionEnd());
        }
        edit_->setFocus(false);
    }
}

TEST_F(LineEditFixture, DoubleClickWords)
{
    struct Row {
        const char* name;
        const char* text;
        std::size_t at;
        std::size_t from, to;
    };
    // A double click on the space behind a word takes the word before it. A comma is no word
    // character and is selected alone, 1 to 2. The accented word ends at 5, as its four letters
    // take five bytes.
    const Row rows[] = {
        {"SpaceBehindTheFirstWord", "hello world", 5, 0, 5},
        {"CommaBetweenLetters", "a,b", 1, 1, 2},
        {"InsideTheSecondWord", "hello world", 8, 6, 11},
        {"AccentedWord", "caf\xC3\xA9 x", 1, 0, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        edit_->setText(JxString(r.text));
        const int x = rootXAtOffset(r.at);
        JxWidgetTestAccess::onNativeMouseDoubleClick(root_, x, 25, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root_, x, 25, kLeft, false, false, false);
        // The order of anchor and end is left open here; the caret, however, must stand behind the
        // word.
        EXPECT_EQ(std::min(edit_->selectionAnchor(), edit_->selectionEnd()), r.from);
        EXPECT_EQ(std::max(edit_->selectionAnchor(), edit_->selectionEnd()), r.to);
        EXPECT_EQ(edit_->cursorPosition(), r.to);
    }
}

TEST_F(LineEditFixture, DoubleClickInAHidingModeSelectsTheWholeText)
{
    const EchoModeEnum modes[] = {EchoModeEnum::NoEcho, EchoModeEnum::PasswordEcho,
                                  EchoModeEnum::PasswordEchoOnEdit};
    for (const EchoModeEnum mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        edit_->setEchoMode(mode);
        edit_->setText(JxString("hello world"));
        // Measured on the readable text, which the edit does not show in these modes. Any point in
        // the box will do, since the whole text is expected.
        const int x = rootXAtOffset(2);
        JxWidgetTestAccess::onNativeMouseDoubleClick(root_, x, 25, kLeft, false, false, false);
        JxWidgetTestAccess::onNativeMouseRelease(root_, x, 25, kLeft, false, false, false);
        // Selecting just the word, 0 to 5, would show where the hidden text has its space.
        EXPECT_EQ(std::min(edit_->selectionAnchor(), edit_->selectionEnd()), 0u);
        EXPECT_EQ(std::max(edit_->selectionAnchor(), edit_->selectionEnd()), 11u);
        edit_->setFocus(false);
    }
}

TEST_F(LineEditFixture, DragShiftClickFocusLossAndReadOnlyClick)
{
    edit_->setText(JxString("hello world"));
    // The press sets the anchor at 1 and gives the edit the focus; the move with the button held
    // carries the end to 4, and the release keeps both.
    JxWidgetTestAccess::onNativeMousePress(root_, rootXAtOffset(1), 25, kLeft, false, false, false);
    EXPECT_TRUE(edit_->focus());
    JxWidgetTestAccess::onNativeMouseMove(root_, rootXAtOffset(4), 25, false, false, false);
    JxWidgetTestAccess::onNativeMouseRelease(root_, rootXAtOffset(4), 25, kLeft, false, false, false);
    EXPECT_EQ(edit_->selectionAnchor(), 1u);
    EXPECT_EQ(edit_->selectionEnd(), 4u);

    // The live Shift state extends; the click's own flag does not.
    offscreen_->setShiftDown(true);
    JxWidgetTestAccess::onNativeMousePress(root_, rootXAtOffset(7), 25, kLeft, false, false, false);
    JxWidgetTestAccess::onNativeMouseRelease(root_, rootXAtOffset(7), 25, kLeft, false, false, false);
    EXPECT_EQ(edit_->selectionAnchor(), 1u);
    EXPECT_EQ(edit_->selectionEnd(), 7u);
    offscreen_->setShiftDown(false);
    // One of the event's flags is set here while the platform reports Shift as up, and the click
    // starts anew at 2.
    JxWidgetTestAccess::onNativeMousePress(root_, rootXAtOffset(2), 25, kLeft, false, true, false);
    JxWidgetTestAccess::onNativeMouseRelease(root_, rootXAtOffset(2), 25, kLeft, false, true, false);
    EXPECT_EQ(edit_->selectionAnchor(), 2u);

    // Losing the focus collapses the selection onto the caret.
    edit_->selectAll();
    edit_->setFocus(false);
    EXPECT_EQ(edit_->selectionAnchor(), 11u);
    EXPECT_EQ(edit_->selectionEnd(), 11u);

    // A read-only edit clicked gives the focus away and clears its selection.
    edit_->setFocus(true);
    // Read-only is set after the focus was given, so the loss seen below comes from the click.
    edit_->setReadOnly(true);
    edit_->selectAll();
    JxWidgetTestAccess::onNativeMousePress(root_, rootXAtOffset(3), 25, kLeft, false, false, false);
    EXPECT_FALSE(edit_->focus());
    EXPECT_FALSE(edit_->hasSelection());
}

TEST_F(LineEditFixture, ClicksInPasswordModesLandOnBoundariesOfTheText)
{
    // Each character takes two bytes, so a valid offset is even and the end is 6.
    edit_->setText(JxString("\xC3\xA9\xC3\xA9\xC3\xA9"));
    edit_->setEchoMode(EchoModeEnum::PasswordEcho);
    JxFont font = JxWidgetTestAccess::resolvedStyle(*edit_).font;
    const int star = font.textWidth(JxString("*"));
    // Seven star widths reach well past the three stars shown, which also covers points behind the
    // text; these must stop at 6.
    for (int px = 0; px < 7 * star; px += 2) {
        const std::size_t at =
            JxLineEditTestAccess::cursorPositionAt(*edit_, JxLineEditTestAccess::textArea(*edit_).x + px);
        // An odd offset would split a character, and the next edit there would leave broken UTF-8.
        EXPECT_EQ(at % 2, 0u) << "x " << px;
        EXPECT_LE(at, 6u);
    }
    // One '*' per character: just right of the k-th star's start is Text's k-th character.
    const JxString& mask = edit_->displayText();
    ASSERT_EQ(mask, JxString("***"));
    for (std::size_t k = 0; k <= 3; ++k) {
        const int x = font.textWidth(JxString(std::string(k, '*')));
        EXPECT_EQ(JxLineEditTestAccess::cursorPositionAt(*edit_, JxLineEditTestAccess::textArea(*edit_).x + x + 1),
                  2 * k)
            << "star " << k;
    }
    edit_->setEchoMode(EchoModeEnum::NoEcho);
    // With nothing shown there is no character to hit, and the click goes to the end of Text.
    EXPECT_EQ(JxLineEditTestAccess::cursorPositionAt(*edit_, JxLineEditTestAccess::textArea(*edit_).x), 6u);
}

TEST(JxTextBoundaries, MalformedBytesAreCharactersOfTheirOwn)
{
    // 0xE2 announces a character of three bytes, but after 0x82 comes a "z". Neither byte can join
    // a character, so each counts as one of its own, as does the lone 0x80 at the end.
    const std::string text = "a\xC3\xA9\xE2\x82z\x80";
    // a | é | E2 | 82 | z | 80
    const std::vector<std::size_t> starts{0, 1, 3, 4, 5, 6, 7};
    // Walks forward over all the boundaries and then back. Both directions must stop at the same
    // places, or Left after Right would not return to where it began.
    std::size_t at = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        at = detail::utf8NextBoundary(text, at);
        EXPECT_EQ(at, starts[i]);
    }
    for (std::size_t i = starts.size() - 1; i > 0; --i) {
        EXPECT_EQ(detail::utf8PrevBoundary(text, starts[i]), starts[i - 1]);
    }
    // Offset 2 is inside the accent and goes back to its start at 1; an offset past the end is cut
    // to the length.
    EXPECT_EQ(detail::utf8BoundaryAtOrBefore(text, 2), 1u);
    EXPECT_EQ(detail::utf8BoundaryAtOrBefore(text, 99), text.size());
    const auto chars = detail::utf8Characters(text);
    ASSERT_EQ(chars.size(), 6u);
    EXPECT_EQ(chars[1].codePoint, U'\u00e9');
    // A malformed byte carries its own value as its code point.
    EXPECT_EQ(chars[2].codePoint, char32_t(0xE2));
    EXPECT_TRUE(detail::isWordChar(U'\u00e9'));
    EXPECT_FALSE(detail::isWordChar(U','));
    EXPECT_FALSE(detail::isWordChar(U'\u3000'));
    EXPECT_TRUE(detail::isWordChar(U'\U0001F600'));
}

TEST(JxTextWidthCache, KeptLayoutAnswersAsTheGeneralPath)
{
    // Giving the size in pixels makes the widths independent of the screen's resolution.
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    detail::TextWidthCache cache;
    // Plain text, a combining accent beside a ready-made one and an emoji, two bytes that are not
    // valid UTF-8, and the empty text: the places where bytes, characters and drawn shapes part
    // ways.
    const char* texts[] = {"hello world", "e\xCC\x81t\xC3\xA9 \xF0\x9F\x98\x80!", "a\377\376b", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const int width = font.textWidth(JxString(text));
        EXPECT_EQ(cache.width(font, text), width);
        // Begins left of the text and ends right of it, so both ends of the range are compared as
        // well.
        for (int x = -3; x <= width + 5; ++x) {
            EXPECT_EQ(cache.offsetAt(font, text, x),
                      detail::layoutTextOffsetAt(font.drawingHandle(), text, false, x))
                << "x " << x;
        }
    }
}

// Words of the Latin, accented and kerned kinds, to at least size bytes.
std::string wavyWords(std::size_t size)
{
    std::string text;
    // Adds whole words and stops at the first length that reaches the size, so the result can be
    // up to 6 bytes longer. For 6000, 315 rounds of 19 bytes give 5985, and the next three words
    // bring 6004.
    for (int i = 0; text.size() < size; ++i)
        text += (i % 3 == 0 ? "Wave " : i % 3 == 1 ? "fi\xC3\xA9ld " : "AVATAR ");
    return text;
}

// One edit of a text: erase bytes at `at`, then insert there.
struct CacheEdit {
    const char* name;
    // A byte offset that the cases limit to the length of the text, which lets SIZE_MAX stand for
    // the end.
    std::size_t at;
    std::size_t erase;
    std::string insert;
};

// An edit measures the words around it again, not the text: the prefixes after each
// edit are those of a fresh measurement of the new text.
TEST(JxTextWidthCache, EditMeasuresAroundTheChangeOnly)
{
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    const std::string base = wavyWords(6000);
    const CacheEdit edits[] = {
        {"append", 6000, 0, "x"},         {"prepend", 0, 0, "Q"},
        {"middle", 3001, 0, "ab"},        {"delete", 2500, 3, ""},
        {"replace", 4100, 5, "\xE2\x82\xAC!"}, {"at a space", 3000, 0, " "},
    };
    for (const CacheEdit& e : edits) {
        SCOPED_TRACE(e.name);
        // A new cache for each edit, filled with the whole base text first. What it measures after
        // that is the cost of this edit alone.
        detail::TextWidthCache cache;
        (void)cache.prefixWidth(font, base, base.size());
        std::string text = base;
        const std::size_t at = std::min(e.at, text.size());
        text.replace(at, e.erase, e.insert);
        // The counter only adds up, so the cost is the difference between two readings.
        const std::size_t before = cache.textBytesMeasured();
        const int total = cache.prefixWidth(font, text, text.size());
        // 200 of some 6000 bytes: enough for the words beside the change, far too few for a second
        // pass over the text.
        EXPECT_LE(cache.textBytesMeasured() - before, 200u);
        detail::TextWidthCache fresh;
        EXPECT_EQ(total, fresh.prefixWidth(font, text, text.size()));
        // Steps of 7 do not divide the pattern's 19 bytes, so in time each place within the words
        // is visited. The step may land inside an accent, hence the move back to a boundary.
        for (std::size_t k = 0; k <= text.size(); k += 7) {
            const std::size_t b = detail::utf8BoundaryAtOrBefore(text, k);
            ASSERT_EQ(cache.prefixWidth(font, text, b), fresh.prefixWidth(font, text, b)) << "offset " << b;
        }
        EXPECT_EQ(cache.prefixEndAt(font, text, total / 2), fresh.prefixEndAt(font, text, total / 2));
    }
}

// A line past 4 MB is measured where it is shown: the end of 5 MB pasted and painted,
// then typed at, measures windows of it, and the widths there agree with a whole
// measurement of the same text (the distances the edit draws with).
TEST(JxTextWidthCache, LongTextIsMeasuredWhereItIsAsked)
{
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    std::string text = wavyWords(5u << 20);
    detail::TextWidthCache cache;
    const int total = cache.prefixWidth(font, text, text.size());
    // The offset that lies 300 pixels before the end, about where the view of a scrolled edit
    // would begin.
    const std::size_t back = cache.prefixEndAt(font, text, total - 300);
    // At most 128 KB of the 5 MB may be measured for the total and the place near the end
    // together.
    EXPECT_LE(cache.textBytesMeasured(), 128u << 10);
    text += "xyz";
    const std::size_t before = cache.textBytesMeasured();
    const int grown = cache.prefixWidth(font, text, text.size());
    // Three bytes more at the end cost a kilobyte at most, not another window of the size allowed
    // above.
    EXPECT_LE(cache.textBytesMeasured() - before, 1024u);
    EXPECT_GT(grown, total);
    // Distances near the end as a whole measurement gives them.
    std::vector<int> units;
    // Gives one width per byte, in Pango's units, so the sums built from it can be indexed by byte
    // offset.
    ASSERT_TRUE(detail::layoutCharacterUnits(font.drawingHandle(), text, false, units));
    // Needs 64 bits: five million characters of a few pixels each, at 1024 units to the pixel, go
    // beyond the range of int.
    long long sum = 0;
    std::vector<long long> prefix(units.size() + 1, 0);
    for (std::size_t i = 0; i < units.size(); ++i)
        prefix[i + 1] = sum += units[i];
    // Rounds up to whole pixels: 1024 units make 1 pixel and 1025 make 2.
    const auto px = [](long long u) { return static_cast<int>((u + PANGO_SCALE - 1) / PANGO_SCALE); };
    const std::size_t from = detail::utf8BoundaryAtOrBefore(text, back);
    // Compares distances, not positions, as the part in front was not measured in full. Each of
    // the two ends is rounded on its own, so the difference may be off by one pixel.
    EXPECT_NEAR(cache.prefixWidth(font, text, text.size()) - cache.prefixWidth(font, text, from),
                px(prefix[text.size()]) - px(prefix[from]), 1);
    const std::size_t mid = detail::utf8BoundaryAtOrBefore(text, text.size() - 40);
    EXPECT_NEAR(cache.prefixWidth(font, text, mid) - cache.prefixWidth(font, text, from),
                px(prefix[mid]) - px(prefix[from]), 1);
}

// The width table of a long line holds a sum per block and the widths of a few blocks,
// not widths per byte: far smaller than the text, whether the line is measured whole
// (1 MB) or where it is asked (20 MB), through typing in its middle and a click there.
TEST(JxTextWidthCache, TableStaysFarSmallerThanALongText)
{
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    // The two sizes lie on either side of the limit up to which a text is measured whole.
    for (const std::size_t size : {std::size_t{1} << 20, std::size_t{20} << 20}) {
        SCOPED_TRACE(size);
        std::string text = wavyWords(size);
        detail::TextWidthCache cache;
        const int total = cache.prefixWidth(font, text, text.size());
        ASSERT_GT(total, 0);
        const std::size_t middle = cache.prefixEndAt(font, text, total / 2);
        // The six bytes go in at a character boundary, as the middle in pixels may be at any
        // character.
        text.insert(detail::utf8BoundaryAtOrBefore(text, middle), "typed ");
        const std::size_t before = cache.textBytesMeasured();
        const int grown = cache.prefixWidth(font, text, text.size());
        EXPECT_LE(cache.textBytesMeasured() - before, 2048u);
        EXPECT_GT(grown, total);
        // A click a third of the way in lands within a character of its x.
        const int x = grown / 3;
        const std::size_t clicked = cache.textBytesMeasured();
        const std::size_t at = static_cast<std::size_t>(cache.offsetAt(font, text, x));
        // A click may have to measure a place that was not asked for yet, so it is allowed more
        // than the edit before it, but still a small part of either text.
        EXPECT_LE(cache.textBytesMeasured() - clicked, 64u << 10);
        // About one wide character of tolerance: the offset is a boundary, and x may fall anywhere
        // within the character beside it.
        EXPECT_LE(std::abs(cache.prefixWidth(font, text, at) - x), 20);
        // The two limits nearly meet for the 1 MB text. For 20 MB this fixed one decides, so the
        // table may not grow in step with the text.
        EXPECT_LE(cache.tableBytes(), 512u << 10);
        EXPECT_LE(cache.tableBytes(), text.size() / 2);
    }
}

// A tracked text is told its edits instead of being compared with a copy: it costs no
// copy of its bytes, and asked the same questions it answers as a cache that compares
// copies does, each noted edit measuring the words around it; an edit replacing it as a
// whole is measured afresh, and another text is still compared with a copy.
TEST(JxTextWidthCache, TrackedTextKeepsNoCopyAndFollowsItsNotedEdits)
{
    JxFont font(u"Segoe UI", 11, 500);
    font.setPixelSize(14);
    {
        // A line long enough to be measured where it is asked: its end shown and clicked.
        const std::string line = wavyWords(6u << 20);
        detail::TextWidthCache cache;
        // The cache gets the address of the string, which is declared before it and therefore
        // destroyed after it.
        cache.trackText(&line);
        const std::size_t allocatedBefore = test::allocatedBytes();
        const int total = cache.prefixWidth(font, line, line.size());
        (void)cache.offsetAt(font, line, total - 100);
        // A copy would take the full 6 MB; the limit of an eighth leaves room for the table and
        // the layouts only.
        EXPECT_LE(test::allocatedBytes() - allocatedBefore, line.size() / 8);
    }
    std::string text = wavyWords(1u << 20);
    // The second cache is not told about any text, so it compares with its own copy. Its answers
    // are the reference for the tracked one.
    detail::TextWidthCache cache, copied;
    cache.trackText(&text);
    // The same questions of both: the widths around the caret at `at`, and the whole.
    const auto ask = [&](std::size_t at) {
        // Covers 3000 bytes to either side of the caret. The lower end is cut to 0 by a
        // comparison, since an unsigned difference would wrap round.
        for (std::size_t k = at > 3000 ? at - 3000 : 0; k <= std::min(text.size(), at + 3000); k += 61) {
            const std::size_t b = detail::utf8BoundaryAtOrBefore(text, k);
            ASSERT_EQ(cache.prefixWidth(font, text, b), copied.prefixWidth(font, text, b)) << "offset " << b;
        }
        ASSERT_EQ(cache.prefixWidth(font, text, text.size()), copied.prefixWidth(font, text, text.size()));
    };
    const CacheEdit edits[] = {
        {"append", SIZE_MAX, 0, "x"}, {"prepend", 0, 0, "Q"},     {"middle", 500'001, 0, "ab"},
        {"delete", 250'000, 3, ""},   {"replace", 700'000, 5, "\xE2\x82\xAC!"},
    };
    for (const CacheEdit& e : edits) {
        SCOPED_TRACE(e.name);
        const std::size_t at = detail::utf8BoundaryAtOrBefore(text, std::min(e.at, text.size()));
        // Both ends are moved to boundaries, so that the erased part holds whole characters only.
        // It may become a little shorter than the row says.
        const std::size_t erase = detail::utf8BoundaryAtOrBefore(text, at + e.erase) - at;
        // Brings both caches up to date before the change, so that the count below starts from a
        // settled state.
        ask(at);
        text.replace(at, erase, e.insert);
        // Told after the string has changed: the offset, the bytes that went and the bytes that
        // came. Without this call the cache would go on answering for the old text, as it keeps
        // nothing to compare with.
        cache.noteEdit(at, erase, e.insert.size());
        const std::size_t before = cache.textBytesMeasured();
        ask(at);
        EXPECT_LE(cache.textBytesMeasured() - before, 2048u);
    }
    // Two edits told before the next question are one change.
    ask(100);
    text.insert(100, "one ");
    cache.noteEdit(100, 0, 4);
    // The offset counts in the text as the first insertion left it, so the edits have to be told
    // in the order they were made.
    text.insert(120, "two ");
    cache.noteEdit(120, 0, 4);
    ask(100);
    // Replaced as a whole (the same length, other bytes): measured again.
    std::replace(text.begin(), text.end(), 'W', 'i');
    // The length is the same as before, so it gives no hint of the change; the cache relies on
    // being told.
    cache.noteReplaced();
    ask(20'000);
    const std::string other = "Wave AVATAR";
    // A string other than the tracked one takes the comparing path and must not be answered from
    // the tracked widths.
    EXPECT_EQ(cache.prefixWidth(font, other, 5), copied.prefixWidth(font, other, 5));
}

// --- Painting ---------------------------------------------------------------------------------

struct Op {
    std::string op;
    JxRect rect;
    // Holds the text colour for a "text" entry. An entry of "drawRect" has its colour in border
    // instead.
    JxColor fill;
    JxColor border;
    std::string text;
};

// Notes the calls in the order they are made, which lets the cases check what is drawn first or on
// top. Corner radius, line width, alignment and font are not kept; clear() and drawLine() leave no
// entry.
class Recorder final : public JxPainter {
public:
    std::vector<Op> ops;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int) override
    {
        ops.push_back({"fillRect", r, f, b, {}});
    }
    void fillRoundedRect(const JxRect& r, int, const JxColor& f, const JxColor& b, int) override
    {
        ops.push_back({"rounded", r, f, b, {}});
    }
    void drawRect(const JxRect& r, const JxColor& c, int) override { ops.push_back({"drawRect", r, {}, c, {}}); }
    void drawLine(int, int, int, int, const JxColor&, int) override {}
    void pushClip(const JxRect& r) override { ops.push_back({"pushClip", r, {}, {}, {}}); }
    void popClip() override { ops.push_back({"popClip", {}, {}, {}, {}}); }
    void drawText(const JxRect& r, const JxString& t, int, const JxColor& c, const JxFont&) override
    {
        ops.push_back({"text", r, c, {}, std::string(t)});
    }
    // Counts only entries of the wanted kind, as nth goes down after the name has matched:
    // find("text", 1) is the second text drawn. The pointer refers into ops, so it holds only
    // while the recorder lives and takes no more calls.
    const Op* find(const std::string& op, std::size_t nth = 0) const
    {
        for (const Op& o : ops)
            if (o.op == op && nth-- == 0)
                return &o;
        return nullptr;
    }
};

// Calls the paint handler directly with the widget's whole rectangle, so no window or loop is
// needed. Painting also brings the scroll offset up to date, so some cases call it for that effect
// alone.
Recorder paint(JxWidget& w)
{
    Recorder r;
    PaintEvent e(&r, w.rect());
    JxWidgetTestAccess::paintEvent(w, &e);
    return r;
}

class JxLineEditPaint : public jx::test::GuiThreadTest {};

TEST_F(JxLineEditPaint, BoxColoursPerState)
{
    struct Row {
        const char* name;
        const char* sheet;
        bool hover, focus, disabled;
        JxColor fill, border, text;
    };
    // With a declared background, the states shift its channels: hover turns (11, 24, 31) into
    // (16, 29, 36), 5 more each. Disabled takes 15 off and stops at 0, so the fill becomes (0, 9,
    // 16) and the border (40, 10, 60) becomes (25, 0, 45). Colours declared for :hover are used as
    // they are. With hover and focus together, the fill comes from hover and the border from
    // focus.
    const Row rows[] = {
        {"normal", "", false, false, false, {255, 255, 255}, {220, 224, 232}, {24, 28, 36}},
        {"hover", "", true, false, false, {250, 251, 253}, {150, 150, 150}, {24, 28, 36}},
        {"focus", "", false, true, false, {255, 255, 255}, {59, 130, 246}, {24, 28, 36}},
        {"hoverAndFocus", "", true, true, false, {250, 251, 253}, {59, 130, 246}, {24, 28, 36}},
        {"disabled", "", false, false, true, {245, 245, 245}, {210, 210, 210}, {150, 150, 150}},
        {"darkHover", "JxLineEdit { background-color: rgb(11, 24, 31) }", true, false, false, {16, 29, 36},
         {85, 85, 85}, {24, 28, 36}},
        {"darkDisabled", "JxLineEdit { background-color: rgb(11, 24, 31); border-color: rgb(40, 10, 60) }", false,
         false, true, {0, 9, 16}, {25, 0, 45}, {150, 150, 150}},
        {"declaredHover", "JxLineEdit:hover { border-color: rgb(1, 2, 3); background-color: rgb(4, 5, 6) }", true,
         false, false, {4, 5, 6}, {1, 2, 3}, {24, 28, 36}},
        {"declaredColour", "JxLineEdit { color: rgb(7, 8, 9) }", false, false, false, {255, 255, 255},
         {220, 224, 232}, {7, 8, 9}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JxWidget root;
        root.resize(400, 100);
        auto* edit = new JxLineEdit(&root);
        // A row's rule is added behind the edit's own sheet and does not replace it, since the
        // rest of the box still comes from there.
        if (*r.sheet != '\0')
            edit->setStyleSheet(JxString(edit->styleSheet() + r.sheet));
        edit->setText(JxString("abc"));
        edit->setHover(r.hover);
        if (r.focus)
            edit->setFocus(true);
        edit->setEnable(!r.disabled);
        const Recorder rec = paint(*edit);
        ASSERT_FALSE(rec.ops.empty());
        EXPECT_EQ(rec.ops[0].op, "rounded");
        EXPECT_EQ(rec.ops[0].rect, (JxRect{0, 0, 300, 30}));
        EXPECT_EQ(rec.ops[0].fill, r.fill);
        EXPECT_EQ(rec.ops[0].border, r.border);
        const Op* text = rec.find("text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, "abc");
        EXPECT_EQ(text->fill, r.text);
        // A frame of 1 and a padding of 10 at the sides and 6 above and below: 300 - 22 = 278 wide
        // and 30 - 14 = 16 high, starting at (11, 7).
        EXPECT_EQ(text->rect, (JxRect{11, 7, 278, 16}));
    }
}

TEST_F(JxLineEditPaint, PlaceholderOnlyUnfocusedAndTheCaret)
{
    JxWidget root;
    root.resize(400, 100);
    auto* edit = new JxLineEdit(JxString("Email"), &root);
    Recorder unfocused = paint(*edit);
    const Op* text = unfocused.find("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Email");
    EXPECT_EQ(text->fill, (JxColor{160, 160, 160}));
    // The caret is the only plain rectangle an edit without a selection draws, so none here means
    // no caret.
    EXPECT_EQ(unfocused.find("fillRect"), nullptr);

    edit->setFocus(true);
    Recorder focused = paint(*edit);
    // The placeholder goes away with the focus, before anything has been typed.
    EXPECT_EQ(focused.find("text"), nullptr);
    const Op* caret = focused.find("fillRect");
    ASSERT_NE(caret, nullptr);
    const JxFont font = JxWidgetTestAccess::resolvedStyle(*edit).font;
    // Four pixels more than the font, but no more than the text area's 16. With a font of 14
    // pixels, 18 is cut to 16 and the caret starts at the area's top, 7.
    const int h = std::min(font.pixelSize() + 4, 16);
    EXPECT_EQ(caret->rect, (JxRect{11, 7 + (16 - h) / 2, 1, h}));
    EXPECT_EQ(caret->fill, (JxColor{24, 28, 36}));

    // NoEcho shows nothing and keeps the caret at the start.
    edit->setText(JxString("hidden"));
    edit->setEchoMode(EchoModeEnum::NoEcho);
    Recorder hidden = paint(*edit);
    EXPECT_EQ(hidden.find("text"), nullptr);
    ASSERT_NE(hidden.find("fillRect"), nullptr);
    EXPECT_EQ(hidden.find("fillRect")->rect.x, 11);
    // Unfocused with a hidden text: no placeholder either, as Text is not empty.
    edit->setFocus(false);
    EXPECT_EQ(paint(*edit).find("text"), nullptr);
}

TEST_F(JxLineEditPaint, SelectionClippedAtTheLeftAndDrawnWhite)
{
    JxWidget root;
    root.resize(400, 100);
    auto* edit = new JxLineEdit(&root);
    // Leaves 120 - 22 = 98 pixels for the text, too few for 40 letters, so the field has to
    // scroll.
    edit->resize(120, 30);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += char('a' + i % 26);
    edit->setText(JxString(text));
    edit->setFocus(true);
    paint(*edit); // scrolls to the end
    ASSERT_GT(edit->scrollOffset(), 0u);
    // Shift+Home would scroll back: select from 0 by the keys' model instead.
    JxWidgetTestAccess::onNativeKeyPress(*edit, kLeftKey, false, true, false, 0, true);
    const std::size_t scroll = edit->scrollOffset();
    // Together with the step above, 31 moves take the caret from 40 to 9 while the anchor stays at
    // 40. The selection is then wider than the view.
    for (int i = 0; i < 30; ++i)
        JxWidgetTestAccess::onNativeKeyPress(*edit, kLeftKey, false, true, false, 0, true);
    Recorder rec = paint(*edit);
    const JxRect area = JxLineEditTestAccess::textArea(*edit);
    const Op* sel = rec.find("fillRect");
    ASSERT_NE(sel, nullptr);
    // The highlight must begin at the text area's edge and not reach into the padding or the
    // frame.
    EXPECT_EQ(sel->rect.x, area.x) << "scroll " << scroll << " now " << edit->scrollOffset();
    EXPECT_EQ(sel->fill, (JxColor{59, 130, 246}));
    // The second text drawn is the selected part, laid over the first in white and held in by a
    // clip of its own.
    const Op* white = rec.find("text", 1);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->fill, (JxColor{255, 255, 255}));
    EXPECT_NE(rec.find("pushClip", 1), nullptr);
    // Unfocused, the selection is the light blue... but focus loss collapses it, so
    // select again without focus.
    edit->setFocus(false);
    edit->selectAll();
    const Recorder unfocused = paint(*edit);
    const Op* light = unfocused.find("fillRect");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->fill, (JxColor{191, 219, 254}));
}

TEST_F(JxLineEditPaint, ScrollingKeepsTheCaretInViewAndNoBlankOnTheRight)
{
    JxWidget root;
    root.resize(400, 100);
    auto* edit = new JxLineEdit(&root);
    edit->setFocus(true);
    const JxRect area = JxLineEditTestAccess::textArea(*edit);
    JxFont font = JxWidgetTestAccess::resolvedStyle(*edit).font;
    // Reads the edit's text anew at each call, so it stays right while the loops below type and
    // delete.
    auto widthTo = [&](std::size_t n) { return font.textWidth(JxString(edit->text().substr(0, n))); };
    for (int i = 0; i < 80; ++i) {
        JxWidgetTestAccess::onNativeKeyPress(*edit, 0, false, false, false, static_cast<std::uint16_t>('a' + i % 26),
                                             true);
        const Recorder rec = paint(*edit);
        const Op* caret = rec.find("fillRect");
        ASSERT_NE(caret, nullptr);
        EXPECT_LE(caret->rect.x, area.x + area.width);
        const int inView = widthTo(edit->cursorPosition()) - widthTo(edit->scrollOffset());
        // Scrolling moves by whole characters, so the view may be exceeded by part of one; "m"
        // stands for a wide one.
        EXPECT_LE(inView, area.width + font.textWidth(JxString("m"))) << "char " << i;
    }
    EXPECT_GT(edit->scrollOffset(), 0u);
    // Past the edge the caret sits at the right edge.
    const Recorder scrolled = paint(*edit);
    const Op* caret = scrolled.find("fillRect");
    ASSERT_NE(caret, nullptr);
    EXPECT_GE(caret->rect.x, area.x + area.width - font.textWidth(JxString("m")));

    // Deleting in the scrolled field brings text in from the left: no blank on the right.
    for (int i = 0; i < 10; ++i)
        JxWidgetTestAccess::onNativeKeyPress(*edit, kLeftKey, false, false, false, 0, true);
    for (int i = 0; i < 30; ++i) {
        JxWidgetTestAccess::onNativeKeyPress(*edit, kBackspace, false, false, false, 0, true);
        paint(*edit);
        const int total = widthTo(edit->text().size());
        // An unscrolled text may well be shorter than the area; only a scrolled one has to fill
        // it.
        if (edit->scrollOffset() > 0) {
            EXPECT_GE(total - widthTo(edit->scrollOffset()), area.width) << "deletion " << i;
        }
    }

    // Home scrolls back to the start.
    JxWidgetTestAccess::onNativeKeyPress(*edit, kHome, false, false, false, 0, true);
    paint(*edit);
    EXPECT_EQ(edit->scrollOffset(), 0u);
    // A click left of the text area lands on the first visible character.
    JxWidgetTestAccess::onNativeKeyPress(*edit, kEnd, false, false, false, 0, true);
    paint(*edit);
    const std::size_t first = edit->scrollOffset();
    // x = 0 is on the frame, left of the text area, and must not reach a character scrolled out of
    // view.
    EXPECT_EQ(JxLineEditTestAccess::cursorPositionAt(*edit, 0), first);
}

// A long paste is measured once, not once per character the scroll moves over, and only
// what the area shows is drawn; the caret ends at the right edge, the text's end in view.
TEST_F(LineEditFixture, LongPastePaintsInOnePass)
{
    std::string text;
    for (int i = 0; i < 16 * 1024; ++i)
        text += char('a' + i % 26);
    edit_->setFocus(true);
    offscreen_->setClipboardText(JxString(text));
    press(ctrl('V'));
    ASSERT_EQ(edit_->text().size(), text.size());
    // Read after the paste, so the difference covers the painting alone.
    const std::size_t before = JxLineEditTestAccess::textLayoutsMade(*edit_);
    const Recorder rec = paint(*edit_);
    EXPECT_LE(JxLineEditTestAccess::textLayoutsMade(*edit_) - before, 1u);
    const JxRect area = JxLineEditTestAccess::textArea(*edit_);
    JxFont font = JxWidgetTestAccess::resolvedStyle(*edit_).font;
    const Op* drawn = rec.find("text");
    ASSERT_NE(drawn, nullptr);
    const int narrowest = font.textWidth(JxString("i"));
    // The area can show no more characters than the narrowest letter allows, with 16 to spare for
    // those cut at the edges. The lower limit of 1 keeps a zero width from dividing.
    EXPECT_LE(drawn->text.size(), std::size_t(area.width / std::max(1, narrowest) + 16));
    EXPECT_EQ(drawn->text, text.substr(edit_->scrollOffset(), drawn->text.size()));
    auto widthTo = [&](std::size_t n) { return font.textWidth(JxString(text.substr(0, n))); };
    // No blank on the right, and no more than a character cut off on the left.
    const int shown = widthTo(text.size()) - widthTo(edit_->scrollOffset());
    // Together the two limits pin the scroll offset: the rest of the text fills the area, and one
    // character less would leave a blank.
    EXPECT_GE(shown, area.width);
    EXPECT_LT(shown, area.width + font.textWidth(JxString("m")));
    const Op* caret = rec.find("fillRect");
    ASSERT_NE(caret, nullptr);
    EXPECT_GE(caret->rect.x, area.x + area.width - font.textWidth(JxString("m")));
    // The next paint of the same text measures nothing again; Home scrolls back in one step.
    paint(*edit_);
    EXPECT_EQ(JxLineEditTestAccess::textLayoutsMade(*edit_) - before, 1u);
    press(vk(kHome));
    paint(*edit_);
    EXPECT_EQ(edit_->scrollOffset(), 0u);
    // Going back to the start needs widths that the first paint has already measured.
    EXPECT_EQ(JxLineEditTestAccess::textLayoutsMade(*edit_) - before, 1u);
}

// A key typed into a long text measures a bounded span around it: at the end, at the
// start and a deletion, each painted, the caret still in view.
TEST_F(LineEditFixture, KeystrokeInLongTextMeasuresABoundedSpan)
{
    std::string text;
    for (int i = 0; text.size() < 64 * 1024; ++i)
        text += (i % 2 == 0 ? "lorem " : "ipsum ");
    edit_->setFocus(true);
    edit_->setText(JxString(text));
    paint(*edit_);
    // The steps cancel out: "a" is added at the end, "b" at the start, Delete takes the "l" that
    // follows it, and Backspace removes the "a" again. The text ends as long as it began, with
    // "lorem" turned into "borem".
    const std::vector<Key> steps = {unit(u'a'), vk(kHome), unit(u'b'), vk(kDelete), vk(kEnd), vk(kBackspace)};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::size_t before = JxLineEditTestAccess::textBytesMeasured(*edit_);
        press(steps[i]);
        const Recorder rec = paint(*edit_);
        // Counted from before the key to after the paint, so the work of both is included.
        EXPECT_LE(JxLineEditTestAccess::textBytesMeasured(*edit_) - before, 1024u) << "step " << i;
        const Op* drawn = rec.find("text");
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->text, edit_->text().substr(edit_->scrollOffset(), drawn->text.size())) << "step " << i;
    }
    EXPECT_EQ(edit_->text().substr(0, 8), "borem ip");
    EXPECT_EQ(edit_->text().size(), text.size());
}

// A large text set or pasted and then painted is held as Text alone: neither the display
// text nor the width table copies it, and the paste keeps the clipboard's bytes. What is
// allocated is the text and the one copy its "TextChanged" slot receives.
TEST_F(LineEditFixture, LargeTextAllocatesAFewTimesItsSize)
{
    const std::size_t size = 8u << 20;
    std::string text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += (i % 3 == 0 ? "lorem " : i % 3 == 1 ? "ipsum " : "dolor ");
    const JxString large(text);
    struct Way {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing and receive
        // what they need as arguments.
        void (*put)(JxLineEdit&, JxOffscreenPlatformIntegration&, const JxString&);
        std::size_t copies; // of the text, each at most its size
    };
    const Way ways[] = {
        {"SetText", [](JxLineEdit& e, JxOffscreenPlatformIntegration&, const JxString& t) { e.setText(t); }, 2},
        // The clipboard's own copy comes out of it: one more.
        {"PasteIntoEmpty",
         [](JxLineEdit& e, JxOffscreenPlatformIntegration& o, const JxString& t) {
             o.setClipboardText(t);
             // Sent to the parent, which passes it on to the focused edit; the text therefore
             // takes the same way as a paste by the user.
             JxWidgetTestAccess::onNativeKeyPress(*e.parentWidget(), 'V', true, false, false, 0, true);
         },
         3},
        {"PasteOverAll",
         [](JxLineEdit& e, JxOffscreenPlatformIntegration& o, const JxString& t) {
             // Gives the paste something to replace, which takes it through the removal of a
             // selection.
             e.setText(JxString("old"));
             o.setClipboardText(t);
             JxWidgetTestAccess::onNativeKeyPress(*e.parentWidget(), 'A', true, false, false, 0, true);
             JxWidgetTestAccess::onNativeKeyPress(*e.parentWidget(), 'V', true, false, false, 0, true);
         },
         3},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A new edit for each way, so that none profits from memory the one before had reserved.
        JxWidget root;
        root.resize(400, 100);
        auto* edit = new JxLineEdit(&root);
        edit->setFocus(true);
        const std::size_t before = test::allocatedBytes();
        way.put(*edit, *offscreen_, large);
        paint(*edit);
        const std::size_t allocated = test::allocatedBytes() - before;
        ASSERT_EQ(edit->text(), large);
        EXPECT_EQ(edit->displayText(), large);
        // The quarter on top is for all the rest, such as the width table and the layouts. For
        // setText() that makes 2 x 8 + 2 = 18 MB, for the pastes 26 MB; one more copy would exceed
        // either limit.
        EXPECT_LE(allocated, way.copies * size + size / 4) << allocated / double(size) << " bytes per byte";
    }
}

// The mask has one '*' per character, and the caret and selection are placed by Text's
// characters on it: after two of three two-byte characters, the caret ends the second star.
TEST_F(JxLineEditPaint, PasswordCaretAndSelectionFollowTheCharacters)
{
    JxWidget root;
    root.resize(400, 100);
    auto* edit = new JxLineEdit(&root);
    edit->setEchoMode(EchoModeEnum::PasswordEcho);
    edit->setText(JxString("\xC3\xA9\xC3\xA9\xC3\xA9"));
    edit->setFocus(true);
    // One step back from 6 goes over a whole two-byte character to 4. Counted in bytes, the caret
    // would have to stand behind a fourth star that does not exist.
    JxWidgetTestAccess::onNativeKeyPress(*edit, kLeftKey, false, false, false, 0, true);
    ASSERT_EQ(edit->cursorPosition(), 4u);
    JxFont font = JxWidgetTestAccess::resolvedStyle(*edit).font;
    const JxRect area = JxLineEditTestAccess::textArea(*edit);
    const Recorder rec = paint(*edit);
    ASSERT_NE(rec.find("text"), nullptr);
    EXPECT_EQ(rec.find("text")->text, "***");
    ASSERT_NE(rec.find("fillRect"), nullptr);
    EXPECT_EQ(rec.find("fillRect")->rect.x, area.x + font.textWidth(JxString("**")));
    JxWidgetTestAccess::onNativeKeyPress(*edit, kLeftKey, false, true, false, 0, true);
    const Recorder selected = paint(*edit);
    const Op* selection = selected.find("fillRect");
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->rect.x, area.x + font.textWidth(JxString("*")));
    // The caret moves from 4 to 2, so the second star is selected. Its width is taken as the
    // difference of two prefixes, since prefixes are rounded to pixels as a whole and need not add
    // up star by star.
    EXPECT_EQ(selection->rect.width, font.textWidth(JxString("**")) - font.textWidth(JxString("*")));
}

TEST_F(JxLineEditPaint, ShapeZeroKeepsTheTemplateBoxAndNoSheetDrawsNoBox)
{
    JxLineEdit edit;
    edit.setFrameShape(JxFrame::kNoFrame);
    edit.setText(JxString("x"));
    Recorder rec = paint(edit);
    ASSERT_FALSE(rec.ops.empty());
    EXPECT_EQ(rec.ops[0].op, "rounded");
    // Without the frame's pixel on each side only the padding is left: 300 - 20 by 30 - 12, from
    // (10, 6).
    EXPECT_EQ(rec.find("text")->rect, (JxRect{10, 6, 280, 18})); // no frame inset

    // The box comes from the sheet, so without one the first thing drawn is the clip around the
    // text.
    edit.setStyleSheet(JxString());
    rec = paint(edit);
    EXPECT_EQ(rec.ops[0].op, "pushClip");
}

class JxLineEditByName : public jx::test::GuiThreadTest {};

TEST_F(JxLineEditByName, ConstructionSizeHintAndPropertiesByName)
{
    JxLineEdit plain;
    EXPECT_EQ(plain.size(), (JxSize{300, 30}));
    EXPECT_EQ(plain.placeholder(), JxString("Enter text..."));
    EXPECT_EQ(plain.cursor(), CursorType::IBeam);
    EXPECT_EQ(plain.focusPolicy(), FocusPolicyEnum::Strong);
    EXPECT_EQ(plain.frameShape(), JxFrame::kBox);
    EXPECT_EQ(plain.font().pixelSize(), 14);
    EXPECT_EQ(plain.font().weight(), 500);
    EXPECT_EQ(plain.className(), JxString("JxLineEdit"));
    JxLineEdit empty{JxString()};
    // An empty placeholder counts as none given and is replaced by the default.
    EXPECT_EQ(empty.placeholder(), JxString("Enter text..."));

    // Padding: the defaults unless declared, side by side or all four at once.
    struct PadRow {
        const char* sheet;
        JxRect area;
    };
    // A side that is not declared keeps its default: with only the left set to 3, the area starts
    // at 1 + 3 = 4 and is 300 - 2 - 3 - 10 = 285 wide. A padding of 2 all round gives 300 - 2 - 4
    // = 294 by 30 - 2 - 4 = 24.
    const PadRow pads[] = {{"", {11, 7, 278, 16}},
                           {"JxLineEdit { padding-left: 3px }", {4, 7, 285, 16}},
                           {"JxLineEdit { padding: 2px }", {3, 3, 294, 24}}};
    for (const PadRow& p : pads) {
        JxLineEdit padded;
        padded.setStyleSheet(JxString(padded.styleSheet() + p.sheet));
        EXPECT_EQ(JxLineEditTestAccess::textArea(padded), p.area) << p.sheet;
    }

    JxFont font = JxWidgetTestAccess::resolvedStyle(plain).font;
    // The placeholder sets the width as long as there is no text. The 2 is the frame, the 20 and
    // 12 are the padding of both sides.
    EXPECT_EQ(plain.sizeHint(), (JxSize{2 + font.textWidth(JxString("Enter text...")) + 20, 12 + 2 + font.lineHeight()}));
    EXPECT_EQ(plain.minimumSizeHint(), plain.sizeHint());
    plain.setText(JxString("wide text"));
    EXPECT_EQ(plain.sizeHint().width, 2 + font.textWidth(JxString("wide text")) + 20);

    // Counts for both signals, so the 2 expected below is one emission from each property.
    int emitted = 0;
    plain.connect("ReadOnlyChanged", [&emitted](bool) { ++emitted; });
    plain.connect("PlaceholderChanged", [&emitted](JxString) { ++emitted; });
    EXPECT_TRUE(plain.setProperty("ReadOnly", JxAny(false))); // equal: nothing
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(plain.setProperty("ReadOnly", JxAny(true)));
    EXPECT_TRUE(plain.setProperty("Placeholder", JxAny(JxString("Name"))));
    EXPECT_EQ(emitted, 2);
    EXPECT_TRUE(plain.readOnly());
    EXPECT_EQ(plain.cursorPosition(), plain.text().size());
    EXPECT_EQ(plain.propertyClassName("EchoMode"), JxString("JxLineEdit"));
    // setText leaves the caret at the end.
    plain.setText(JxString("\xC3\xA9t\xC3\xA9"));
    // Three characters but five bytes.
    EXPECT_EQ(plain.cursorPosition(), 5u);
}

TEST(JxLineEdit, EchoModeChangedQueuedToAnotherThread)
{
    WorkerLoop worker;
    // Made by the worker, so that the object belongs to that thread and its slots have to be
    // delivered there.
    JxObject* receiver = worker.call([] { return new JxObject; });
    JxLineEdit edit;
    // Each promise takes one value, and a second set_value() would throw; one change of the mode
    // must therefore reach each slot just once.
    std::promise<std::pair<int, bool>> byKey, byName;
    const auto mainThread = std::this_thread::get_id();
    JxObject::connect(&edit, &JxLineEdit::EchoModeChanged, receiver,
                      [&](const EchoModeEnum& m) {
                          byKey.set_value({static_cast<int>(m), std::this_thread::get_id() != mainThread});
                      },
                      QueuedConnection);
    // No connection type is given here: that the receiver lives on another thread has to be enough
    // for the call to be queued.
    edit.connect("EchoModeChanged", receiver, [&](EchoModeEnum m) {
        byName.set_value({static_cast<int>(m), std::this_thread::get_id() != mainThread});
    });
    edit.setEchoMode(EchoModeEnum::PasswordEcho);
    // Fetched after the signal was sent, which loses nothing, as a promise keeps a value that is
    // set before its future is asked for.
    auto keyResult = byKey.get_future();
    auto nameResult = byName.get_future();
    // A limited wait turns a call that never arrives into a failure and not a hang.
    const auto limit = std::chrono::milliseconds(test::scaledMs(20000));
    ASSERT_EQ(keyResult.wait_for(limit), std::future_status::ready);
    ASSERT_EQ(nameResult.wait_for(limit), std::future_status::ready);
    EXPECT_EQ(keyResult.get(), (std::pair<int, bool>{2, true}));
    EXPECT_EQ(nameResult.get(), (std::pair<int, bool>{2, true}));
    // Deleted on its own thread, where no queued call to it can be running at the same moment.
    worker.call([receiver] { delete receiver; });
}

// A line edit made where no application runs belongs to another thread (the fallback, in
// a program); destroyed here, it must leave no call for its caret timer there, which
// would run while the timer goes with the children.
TEST(JxLineEdit, DestroyedOffItsThreadLeavesNoCallForItsCaretTimer)
{
    atomic::Thread home("LineEditHome");
    // Makes this thread count as home while the edit is built, which is how the edit comes to
    // belong to it. After detach() the edit's thread is another one than that which destroys it.
    test::JxThreadRecordScope attached(home);
    auto edit = std::make_unique<JxLineEdit>();
    attached.detach();
    // Checks the setup: without a foreign thread the case would prove nothing. Calls queued by the
    // construction are then taken out, so that the count at the end covers the destruction only.
    ASSERT_EQ(edit->thread(), &home);
    (void)atomic::ThreadTestAccess::takePendingTasks(home);
    edit.reset();
    EXPECT_EQ(atomic::ThreadTestAccess::takePendingTasks(home).size(), 0u);
}

} // namespace
} // namespace jx
