// The code editor's construction, theme and style sheets, the mirroring of its text into
// its document, the fold timer's rules and the guarded highlighter and completer.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/runtime/JxTimer.h"

namespace jx::test {
namespace {

// Checks a code editor widget against exact expected values: defaults, style sheets, text
// mirroring, timers and memory use. Most tests run on an editor built by a fixture, change its
// text through the editor or its document, then compare the two texts. Recording highlighters log
// the blocks they process, so a test clears the log before the step it measures. Timer tests stop
// the timer that loading started, act, and then look at whether it runs. The style sheets below
// are compared as whole strings, so spacing and property order count.
const char* const kLightSheet =
    "JxCodeEditor { background-color: rgb(255, 255, 255); border-color: rgb(220, 224, 232); border-width: 1px;"
    " border-radius: 10px; padding: 10px 12px 10px 12px; color: rgb(24, 28, 36);}";
// Beyond the colours, the one difference from the light sheet is the radius, 0 instead of 10;
// border width and padding are the same.
const char* const kDarkSheet =
    "JxCodeEditor { background-color: rgb(30, 30, 30); border-color: rgb(45, 45, 48); border-width: 1px;"
    " border-radius: 0px; padding: 10px 12px 10px 12px; color: rgb(212, 212, 212);}";
// A disabled thumb takes the track's own colour, so it blends into the bar. Hover and pressed
// share one colour.
const char* const kLightBarSheet =
    "JxScrollBar { background-color: rgb(236, 236, 236); border-color: rgb(236, 236, 236);"
    " background-color-disabled: rgb(236, 236, 236); border-color-disabled: rgb(236, 236, 236);"
    " border-width: 0px; border-radius: 6px; padding: 3px; thumb-color: rgb(200, 200, 200);"
    " thumb-border-color: rgb(200, 200, 200); thumb-color-hover: rgb(170, 170, 170);"
    " thumb-border-color-hover: rgb(170, 170, 170); thumb-color-pressed: rgb(170, 170, 170);"
    " thumb-border-color-pressed: rgb(170, 170, 170); thumb-color-disabled: rgb(236, 236, 236);"
    " thumb-border-color-disabled: rgb(236, 236, 236); thumb-radius: 5px; thumb-min-length: 30px;}";
// Same properties, order and sizes as the light bar sheet; just the colours differ.
const char* const kDarkBarSheet =
    "JxScrollBar { background-color: rgb(30, 30, 30); border-color: rgb(30, 30, 30);"
    " background-color-disabled: rgb(30, 30, 30); border-color-disabled: rgb(30, 30, 30);"
    " border-width: 0px; border-radius: 6px; padding: 3px; thumb-color: rgb(78, 78, 78);"
    " thumb-border-color: rgb(78, 78, 78); thumb-color-hover: rgb(110, 110, 110);"
    " thumb-border-color-hover: rgb(110, 110, 110); thumb-color-pressed: rgb(110, 110, 110);"
    " thumb-border-color-pressed: rgb(110, 110, 110); thumb-color-disabled: rgb(30, 30, 30);"
    " thumb-border-color-disabled: rgb(30, 30, 30); thumb-radius: 5px; thumb-min-length: 30px;}";

using CodeEditorConstruction = CodeEditorTest;

TEST_F(CodeEditorConstruction, HasTheDefaults)
{
    EXPECT_EQ(editor_->className(), JxString("JxCodeEditor"));
    EXPECT_TRUE(editor_->lineNumbersVisible());
    EXPECT_TRUE(editor_->foldingEnabled());
    EXPECT_TRUE(editor_->currentLineHighlight());
    EXPECT_FALSE(editor_->lineWrap());
    EXPECT_EQ(editor_->font(), JxFont(u"Consolas", 10, 500));
    EXPECT_EQ(editor_->lineHeight(), 20);
    EXPECT_EQ(editor_->tabWidth(), 4);
    EXPECT_EQ(editor_->minCompletionPrefix(), 2);
    EXPECT_TRUE(editor_->theme() == JxCodeEditorTheme());
    EXPECT_TRUE(JxCodeEditor::defaultTheme() == JxCodeEditorTheme());
    EXPECT_EQ(editor_->focusBorderColor(), (JxColor{59, 130, 246}));
    ASSERT_NE(editor_->document(), nullptr);
    // The document hangs in the editor's object tree.
    EXPECT_EQ(editor_->document()->parent(), editor_);
    EXPECT_EQ(editor_->document()->defaultFont(), editor_->font());
    // Intervals are in microseconds: 250 ms for folds, 15 ms for highlight batches, 30 ms for
    // auto-scroll. The first two fire once per start, while auto-scroll repeats until stopped.
    EXPECT_EQ(editor_->foldTimer()->intervalMicros(), 250'000);
    EXPECT_TRUE(editor_->foldTimer()->isSingleShot());
    EXPECT_EQ(editor_->highlightTimer()->intervalMicros(), 15'000);
    EXPECT_TRUE(editor_->highlightTimer()->isSingleShot());
    EXPECT_EQ(editor_->autoScrollTimer()->intervalMicros(), 30'000);
    EXPECT_FALSE(editor_->autoScrollTimer()->isSingleShot());
    EXPECT_FALSE(editor_->verticalScrollBar()->visible());
    EXPECT_FALSE(editor_->horizontalScrollBar()->visible());
    EXPECT_EQ(editor_->horizontalScrollBar()->singleStep(), 8);
    // "Consolas" is the tests' DejaVu Sans Mono: every cell as wide as "M".
    JxCodeEditorTestAccess::updateCharWidth(*editor_);
    JxFont mono(u"Consolas", 10, 500);
    EXPECT_EQ(editor_->charWidth(), mono.textWidth("M"));
    // A narrow letter gives the same cell width as "M", which a proportional font would fail.
    // Column arithmetic such as 300 cells for 300 letters rests on this.
    EXPECT_EQ(mono.textWidth("iiii"), 4 * editor_->charWidth());
}

// The light sheets are checked before any theme is set, so they also pin what a new editor starts
// with.
TEST_F(CodeEditorConstruction, BuildsTheStyleSheetsOfBothPresets)
{
    EXPECT_EQ(editor_->styleSheet(), JxString(kLightSheet));
    EXPECT_EQ(editor_->verticalScrollBar()->styleSheet(), JxString(kLightBarSheet));
    EXPECT_EQ(editor_->horizontalScrollBar()->styleSheet(), JxString(kLightBarSheet));
    editor_->setTheme(JxCodeEditorTheme::dark());
    EXPECT_EQ(editor_->styleSheet(), JxString(kDarkSheet));
    EXPECT_EQ(editor_->verticalScrollBar()->styleSheet(), JxString(kDarkBarSheet));
    EXPECT_EQ(editor_->focusBorderColor(), (JxColor{0, 122, 204}));
    EXPECT_EQ(JxCodeEditorTheme::dark().borderRadius, 0);
}

TEST_F(CodeEditorConstruction, SettingAThemeTwiceSetsTheSheetOnce)
{
    int changes = 0;
    JxObject::connect(editor_, &JxWidget::StyleSheetChanged, [&](const JxString&) { ++changes; });
    // The editor starts light, so the first call is a real change and emits one signal; the second
    // finds the same sheet and must add none.
    editor_->setTheme(JxCodeEditorTheme::dark());
    editor_->setTheme(JxCodeEditorTheme::dark());
    EXPECT_EQ(changes, 1);
}

TEST(CodeEditorTheme, WritesColoursAsStyleTexts)
{
    EXPECT_EQ(colorText({255, 255, 255}), JxString("rgb(255, 255, 255)"));
    // Zero and one-digit channels are written without padding.
    EXPECT_EQ(colorText({0, 7, 42}), JxString("rgb(0, 7, 42)"));
}

// --- Mirroring ------------------------------------------------------------------------------

using CodeEditorMirroring = CodeEditorTest;

// A break is added just where the text needs one: "a" gains one before "b", "a\n" already ends
// with one, and an empty text gets no blank first line.
TEST_F(CodeEditorMirroring, AppendsWithOneLineBreak)
{
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {{"a", "a\nb"}, {"a\n", "a\nb"}, {"", "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        editor_->setPlainText(c.before);
        editor_->appendPlainText("b");
        EXPECT_EQ(editor_->toPlainText(), JxString(c.after));
        EXPECT_EQ(editor_->document()->toPlainText(), JxString(c.after));
    }
}

// One load: the number of lines, the total size in bytes, and whether highlighting is expected to
// be deferred. The size must be at least 2 * lines - 1, or the unsigned padding length in the test
// wraps round.
struct LoadCase {
    int lines;
    std::size_t bytes;
    bool lazy;
};

class CodeEditorLoad : public CodeEditorTest, public ::testing::WithParamInterface<LoadCase> {};

// Texts of at least 16384 bytes with 128 breaks load with the highlighter deferred: only
// the visible blocks are highlighted, the rest by the batch timer.
TEST_P(CodeEditorLoad, HighlightsVisibleBlocksFirstForLargeTexts)
{
    const LoadCase c = GetParam();
    auto* h = new RecordingCodeHighlighter;
    editor_->setHighlighter(h);
    std::string text;
    for (int i = 0; i < c.lines; ++i) {
        if (i > 0)
            text += '\n';
        text += "x";
    }
    // The padding goes on the last line, so the size grows without adding breaks. For 129 lines
    // the loop gives 129 letters and 128 breaks, 257 bytes, and 16127 more reach 16384.
    text.append(c.bytes - text.size(), 'y');
    // Drops whatever setting the highlighter logged, so that the counts below belong to the load
    // alone.
    h->log.clear();
    editor_->setPlainText(JxString(text));
    JxTextDocument* doc = editor_->document();
    ASSERT_EQ(doc->blockCount(), c.lines);
    EXPECT_EQ(doc->toPlainText(), JxString(text));
    if (!c.lazy) {
        // An undeferred load highlights each block exactly once before setPlainText returns and
        // leaves no batch waiting.
        EXPECT_EQ(static_cast<int>(h->log.size()), c.lines);
        EXPECT_FALSE(editor_->highlightTimer()->isActive());
        return;
    }
    const int rows = JxCodeEditorTestAccess::visibleRows(*editor_);
    // A user state below zero marks a block the highlighter has not reached yet. The last visible
    // row must be done while the last line of the text is still waiting.
    EXPECT_GE(doc->block(rows - 1).userState(), 0);
    EXPECT_LT(doc->block(c.lines - 1).userState(), 0);
    // The load may go a little beyond the visible rows, by 17 blocks at most, but must not run
    // through the whole text.
    EXPECT_LE(static_cast<int>(h->log.size()), rows + 8 + 8 + 1);
    EXPECT_TRUE(editor_->highlightTimer()->isActive());
    // Reaching the last block is not proof enough, so the loop after it checks that the batches
    // skipped no block on the way.
    ASSERT_TRUE(runUntil([&] { return doc->block(c.lines - 1).userState() >= 0; }));
    for (int b = 0; b < c.lines; ++b)
        ASSERT_GE(doc->block(b).userState(), 0) << b;
}

// Each limit is missed by one and then met: 128 lines have 127 breaks, 16383 bytes are one short,
// and 129 lines with 16384 bytes meet both exactly.
INSTANTIATE_TEST_SUITE_P(Sizes, CodeEditorLoad,
                         ::testing::Values(LoadCase{128, 16384, false}, LoadCase{129, 16383, false},
                                           LoadCase{129, 16384, true}, LoadCase{200, 20000, true}));

TEST_F(CodeEditorMirroring, InsertsIntoTheDocumentWithOneChangePerInsertion)
{
    editor_->setPlainText("ab\ncd");
    int changes = 0;
    JxObject::connect(editor_->document(), &JxTextDocument::contentsChange, [&](int, int, int) { ++changes; });
    // The cases build on each other. "ab\ncd" becomes "aXb\ncd", then "aXb\n1\n2\n3cd", then gains
    // an empty first line. Position 100 lies past the end and must still insert, as one change.
    struct Case {
        std::uint64_t at;
        const char* text;
    } cases[] = {{1, "X"}, {4, "1\n2\n3"}, {0, "\n"}, {100, "end\n"}, {3, "\n\nmid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        changes = 0;
        editor_->insertText(c.at, c.text);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
        ASSERT_EQ(editor_->document()->blockCount(), JxCodeEditorTestAccess::lineCount(*editor_));
        // Equal whole texts could hide a wrong line index, so each block is also compared with the
        // range the editor's own index gives for that line.
        for (int l = 0; l < JxCodeEditorTestAccess::lineCount(*editor_); ++l)
            EXPECT_EQ(editor_->document()->block(l).text(),
                      editor_->text(JxCodeEditorTestAccess::lineStart(*editor_, l),
                                    JxCodeEditorTestAccess::lineLength(*editor_, l)));
    }
    EXPECT_TRUE(editor_->document()->isModified());
}

TEST_F(CodeEditorMirroring, RemovesAcrossBlocks)
{
    editor_->setPlainText("one\ntwo\nthree\nfour");
    struct Case {
        std::uint64_t at;
        std::uint64_t count;
        const char* after;
    } cases[] = {{2, 7, "onhree\nfour"}, {1, 1, "ohree\nfour"}, {5, 1, "ohreefour"}, {7, 100, "ohreefo"}, {50, 3, "ohreefo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        editor_->removeText(c.at, c.count);
        EXPECT_EQ(editor_->toPlainText(), JxString(c.after));
        EXPECT_EQ(editor_->document()->toPlainText(), JxString(c.after));
    }
}

TEST_F(CodeEditorMirroring, AdoptsADirectDocumentChangeButNeverEchoesItsOwn)
{
    int changed = 0;
    JxObject::connect(editor_, &JxPlainTextEdit::textChanged, [&] { ++changed; });
    editor_->document()->setPlainText("from\nthe document");
    EXPECT_EQ(editor_->toPlainText(), JxString("from\nthe document"));
    // One signal for one adoption: a second would mean the editor had written the adopted text
    // back and taken it in again.
    EXPECT_EQ(changed, 1);
    // Typing keeps its undo state: an echo would have reset it through setPlainText.
    setCursor(4);
    type("ab");
    EXPECT_EQ(editor_->toPlainText(), JxString("fromab\nthe document"));
    EXPECT_EQ(editor_->document()->toPlainText(), JxString("fromab\nthe document"));
    // The two typed letters form a single undo state.
    EXPECT_EQ(editor_->undoCount(), 1u);
}

TEST_F(CodeEditorMirroring, RestoresAnUndoStateIntoTheDocumentWithoutAnEcho)
{
    editor_->setPlainText("alpha");
    setCursor(5);
    type("!");
    key(13); // Enter
    ASSERT_EQ(editor_->document()->toPlainText(), JxString("alpha!\n"));
    int adopted = 0;
    JxObject::connect(editor_, &JxPlainTextEdit::textChanged, [&] { ++adopted; });
    editor_->undo();
    EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
    // The undo itself signals once. A second signal would mean the document's change had come back
    // as a new text.
    EXPECT_EQ(adopted, 1);
    // An adoption would have emptied the redo list.
    EXPECT_EQ(editor_->redoCount(), 1u);
    editor_->redo();
    EXPECT_EQ(editor_->document()->toPlainText(), JxString("alpha!\n"));
}

// --- Fold timer ---------------------------------------------------------------------------

// Many short lines of code in five-line functions, as a large source file has them: the
// editor holds the text about three times (its store, its document and their line
// indexes, the fold regions), with no heap object of its own per line.
TEST_F(CodeEditorMirroring, HoldsManyLinesInAboutThreeTimesTheirText)
{
    std::string code;
    for (int f = 0; f < 10'000; ++f) {
        // Counting from 100000 keeps the names at six digits, so the functions are equally long.
        const std::string n = std::to_string(100000 + f);
        code += "int function" + n + "(int a, int b) {\n    int value = a * 3 + b;\n";
        code += "    value += 7 * b;\n    return value - a * 2;\n}\n";
    }
    const JxString text(code);
    // 10,000 functions of five lines end in 50,000 breaks, and the last break opens one more,
    // empty line.
    const int lines = 50'001;
    // Taken once the source strings exist, so that they do not count as memory held by the editor.
    const std::size_t liveBefore = liveBytes();
    const std::size_t callsBefore = allocationCount();
    editor_->setPlainText(text);
    editor_->refreshFoldRegions();
    const std::size_t held = liveBytes() - liveBefore;
    const std::size_t calls = allocationCount() - callsBefore;
    ASSERT_EQ(editor_->lineCount(), lines);
    ASSERT_EQ(editor_->foldRegions().size(), 10'000u);
    EXPECT_LE(held, 3 * text.size()) << held / lines << " bytes a line";
    // 50,001 / 32 allows 1562 allocations, so one allocation per line would fail by far.
    EXPECT_LE(calls, static_cast<std::size_t>(lines / 32)) << "allocations per line";
    // Reading every line through the document makes each a block; the line break typed
    // next gives the plain ones back to their chunks (the store's line index takes room
    // to grow at its first insert).
    {
        const JxTextDocument& doc = *editor_->document();
        std::string joined;
        for (int i = 0; i < doc.blockCount(); ++i)
            joined += (i > 0 ? "\n" : "") + doc.block(i).text();
        ASSERT_EQ(joined, code);
    }
    // The block above has closed, so its joined copy is freed before memory is measured again.
    // Position 40 falls inside the second line, which starts at 35, so the break splits an
    // existing line.
    editor_->insertText(40, "\n");
    EXPECT_LE(liveBytes() - liveBefore, held + text.size() / 2);
    EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
}

using CodeEditorFoldTimer = CodeEditorTest;

TEST_F(CodeEditorFoldTimer, PlainTypingSkipsTheRefreshOnce)
{
    editor_->setPlainText("int f()\n");
    // Loading the text has started the timer; without this stop the check after typing would see
    // that run instead of one caused by the key.
    editor_->foldTimer()->stop();
    setCursor(8);
    type("a");
    EXPECT_FALSE(editor_->foldTimer()->isActive());
    // The skip is used up by the one change it was set for, so it cannot swallow the refresh of a
    // later edit.
    EXPECT_FALSE(editor_->skipFoldRefresh());
    struct Case {
        const char* name;
        int key;
        char16_t ch;
    } cases[] = {{"brace", 0, u'{'}, {"enter", 13, 0}, {"backspace", 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor_->foldTimer()->stop();
        key(c.key, c.ch);
        EXPECT_TRUE(editor_->foldTimer()->isActive());
        EXPECT_TRUE(editor_->foldRefreshPending());
    }
}

// A change while the refresh is pending keeps its deadline: changes every 100 ms never
// starve the refresh.
TEST_F(CodeEditorFoldTimer, FurtherChangesDoNotMoveTheDeadline)
{
    editor_->setPlainText("{\n");
    editor_->foldTimer()->stop();
    int refreshes = 0;
    JxObject::connect(editor_->foldTimer(), &JxTimer::timeout, [&] { ++refreshes; });
    editor_->insertText(editor_->length(), "x");
    editor_->appendPlainText("}");
    // Each pass waits 100 ms and then edits. With a 250 ms interval the refresh falls due during
    // the third pass; if edits restarted the timer, it would never get past 100 ms.
    ASSERT_TRUE(runUntil([&] {
        if (refreshes == 0) {
            runFor(100);
            editor_->appendPlainText("{");
            editor_->appendPlainText("}");
        }
        return refreshes > 0;
    }));
    EXPECT_FALSE(editor_->foldRegions().empty());
}

TEST_F(CodeEditorFoldTimer, HidingStopsTheTimersAndShowingRestartsTheRefresh)
{
    auto* h = new RecordingCodeHighlighter;
    editor_->setHighlighter(h);
    // The text is large enough for deferred highlighting, so both timers have work left when the
    // editor is hidden.
    editor_->setPlainText(numberedLines(600, "{ ERROR and some padding to be large "));
    ASSERT_TRUE(editor_->foldTimer()->isActive());
    ASSERT_TRUE(editor_->highlightTimer()->isActive());
    editor_->hide();
    EXPECT_FALSE(editor_->foldTimer()->isActive());
    EXPECT_FALSE(editor_->highlightTimer()->isActive());
    editor_->show();
    EXPECT_TRUE(editor_->foldTimer()->isActive());
    EXPECT_TRUE(editor_->highlightTimer()->isActive());
    // Once any refresh was scheduled, every show schedules one again.
    ASSERT_TRUE(runUntil([&] { return !editor_->foldTimer()->isActive(); }));
    editor_->hide();
    editor_->show();
    EXPECT_TRUE(editor_->foldTimer()->isActive());
}

// --- Guarded pointers --------------------------------------------------------------------

TEST_F(CodeEditorMirroring, ADeletedHighlighterReadsAsNone)
{
    auto* h = new RecordingCodeHighlighter;
    editor_->setHighlighter(h);
    editor_->setPlainText(numberedLines(400, "ERROR "));
    delete h;
    EXPECT_EQ(editor_->highlighter(), nullptr);
    // Paint, scroll, type and replace after the free: nothing may touch it.
    paint();
    WheelEvent wheel(10, 10, -240, false, false, false);
    JxWidgetTestAccess::wheelEvent(*editor_, &wheel);
    type("x");
    // Longer than the 15 ms batch interval and the 30 ms auto-scroll interval, so a tick left over
    // from the deleted highlighter would fire here.
    runFor(40);
    auto* next = new RecordingCodeHighlighter;
    editor_->setHighlighter(next);
    EXPECT_EQ(editor_->highlighter(), next);
    // A replacement highlights the existing text as soon as it is set, with no edit needed.
    EXPECT_FALSE(next->log.empty());
}

TEST_F(CodeEditorMirroring, ADeletedCompleterReadsAsNone)
{
    auto* completer = new JxCompleter;
    editor_->setCompleter(completer);
    editor_->setCompletionProvider([](JxCodeEditor*, const JxString&, std::uint64_t, bool) {
        return std::vector<JxCodeCompletionItem>{{"alpha", "", ""}, {"alpine", "", ""}};
    });
    // Two letters meet the default minimum prefix of 2, so the popup opens.
    type("al");
    EXPECT_TRUE(completer->isPopupVisible());
    delete completer;
    EXPECT_EQ(editor_->completer(), nullptr);
    type("p");
    key(32, u' ', false, true); // Ctrl+Space
    press(100, 30);
    // With the completer gone, typing still works, and Ctrl+Space leaves no space in the text.
    EXPECT_EQ(editor_->toPlainText(), JxString("alp"));
}

} // namespace
} // namespace jx::test

namespace jx::test {
namespace {

// A growing log: each append highlights only its own new block, shown or hidden.
TEST_F(CodeEditorMirroring, AppendsLineByLineHighlightingOnlyTheNewBlocks)
{
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        // Detaches the previous round's highlighter before the text is cleared, so that each round
        // starts with none.
        editor_->setHighlighter(nullptr);
        editor_->clear();
        editor_->setVisible(shown);
        auto* h = new RecordingCodeHighlighter;
        editor_->setHighlighter(h);
        editor_->setPlainText(numberedLines(1000, "a log line with an ERROR in it and enough text "));
        // Finishes the deferred batches by hand, since a hidden editor's batch timer is stopped.
        // Blocks still waiting would otherwise mix into the logs below.
        while (h->hasBatchPending())
            h->highlightNextBatch(256);
        for (int i = 0; i < 50; ++i) {
            h->log.clear();
            editor_->appendPlainText(JxString("ERROR appended " + std::to_string(i)));
            // The old last block is logged along with the new one, because the break is added at
            // its end. With 1000 lines loaded, the first append logs 999 and 1000.
            ASSERT_EQ(h->log, (std::vector<int>{999 + i, 1000 + i}));
        }
        EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
        EXPECT_EQ(editor_->document()->blockCount(), 1050);
        // The widest line grows with an appended one.
        editor_->appendPlainText(JxString(std::string(300, 'w')));
        // The range ends where the right edge of the 300-cell line meets the right edge of the
        // viewport.
        EXPECT_EQ(editor_->horizontalScrollBar()->maximum(),
                  300 * editor_->charWidth() - JxCodeEditorTestAccess::viewportLayout(*editor_).width);
        // Appending neither moves the cursor nor records undo states, even after 51 appends.
        EXPECT_EQ(editor_->cursorPosition(), 0u);
        EXPECT_EQ(editor_->undoCount(), 0u);
    }
}

} // namespace
} // namespace jx::test
