// The code editor's paths for a growing log: appending (and following the end), dropping
// the oldest lines, and how much highlighting each of them costs.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/text/JxCodeEditor.h"

#include "core/gui/text/JxCodeEditorFixture.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace jx::test {
namespace {

// Keeps no block state, as the console's log highlighter: only the highlighted mark tells
// a block that was seen from one that was not.
class StatelessHighlighter : public JxSyntaxHighlighter {
public:
    std::vector<int> log;
    int passes = 0;
    StatelessHighlighter()
    {
        JxObject::connect(this, &JxSyntaxHighlighter::formattingChanged, [this] { ++passes; });
    }
    void highlightBlock(const JxString& text) override
    {
        log.push_back(currentBlock());
        if (text.size() > 3)
            setFormat(0, 3, format_);
    }
    std::vector<int> take()
    {
        passes = 0;
        return std::exchange(log, {});
    }

private:
    JxTextCharFormat format_;
};

void finishBatches(JxSyntaxHighlighter& h)
{
    while (h.hasBatchPending())
        h.highlightNextBatch(256);
}

// What a view of the editor shows and signals.
struct ViewState {
    JxString text;
    std::uint64_t cursor = 0, anchor = 0, end = 0;
    int firstRow = 0, offset = 0;
    int verticalMaximum = 0, verticalValue = 0, horizontalMaximum = 0, horizontalValue = 0;
    int cursorSignals = 0, selectionSignals = 0;
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

std::ostream& operator<<(std::ostream& out, const ViewState& s)
{
    return out << "cursor " << s.cursor << " anchor " << s.anchor << " end " << s.end << " row " << s.firstRow
               << " offset " << s.offset << " bars " << s.verticalValue << "/" << s.verticalMaximum << " "
               << s.horizontalValue << "/" << s.horizontalMaximum << " signals " << s.cursorSignals << " "
               << s.selectionSignals;
}

class FollowedEditor {
public:
    FollowedEditor(const JxString& text, std::uint64_t cursor, std::uint64_t anchor, int firstRow, int offset)
    {
        editor.resize(420, 260);
        editor.setReadOnly(true);
        editor.setFoldingEnabled(false);
        editor.setPlainText(text);
        JxTextCursor c(editor.document());
        c.setPosition(static_cast<int>(anchor));
        c.setPosition(static_cast<int>(cursor), JxTextCursor::KeepAnchor);
        editor.setTextCursor(c);
        editor.setScrollPosition(firstRow, offset);
        JxObject::connect(&editor, &JxCodeEditor::cursorPositionChanged, &editor, [this] { ++state.cursorSignals; });
        JxObject::connect(&editor, &JxCodeEditor::selectionChanged, &editor, [this] { ++state.selectionSignals; });
    }
    ViewState view()
    {
        state.text = editor.toPlainText();
        state.cursor = editor.cursorPosition();
        state.anchor = editor.selectionAnchor();
        state.end = editor.selectionEnd();
        state.firstRow = editor.firstVisibleLine();
        state.offset = editor.horizontalOffset();
        state.verticalMaximum = editor.verticalScrollBar()->maximum();
        state.verticalValue = editor.verticalScrollBar()->value();
        state.horizontalMaximum = editor.horizontalScrollBar()->maximum();
        state.horizontalValue = editor.horizontalScrollBar()->value();
        return state;
    }
    JxCodeEditor editor;
    ViewState state;
};

class CodeEditorAppend : public CodeEditorTest {};

// appendAndFollow ends exactly where appendPlainText and then setTextCursor at the end
// do, with the same signals, from any place and for lines wider than the view.
TEST_F(CodeEditorAppend, FollowingEndsWhereAppendThenCursorToTheEndDoes)
{
    const JxString wide(std::string(120, 'w'));
    const struct {
        const char* name;
        JxString text;
        std::uint64_t cursor, anchor;
        int firstRow, offset;
        JxString line;
    } cases[] = {
        {"empty", "", 0, 0, 0, 0, "first"},
        {"short, cursor at the end", numberedLines(5), 34, 34, 0, 0, "next"},
        {"long, scrolled to the top", numberedLines(200), 3, 3, 0, 0, "next"},
        {"long, a selection", numberedLines(200), 40, 10, 190, 0, "next"},
        {"a wide new line", numberedLines(200), 3, 3, 195, 0, wide},
        {"scrolled sideways onto a short line", numberedLines(50) + "\n" + wide, 0, 0, 40, 600, "x"},
        {"ending in a line break", numberedLines(30) + "\n", 0, 0, 0, 0, "next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FollowedEditor followed(c.text, c.cursor, c.anchor, c.firstRow, c.offset);
        FollowedEditor stepwise(c.text, c.cursor, c.anchor, c.firstRow, c.offset);
        followed.editor.appendAndFollow(c.line);
        stepwise.editor.appendPlainText(c.line);
        JxTextCursor end(stepwise.editor.document());
        end.setPosition(static_cast<int>(stepwise.editor.length()));
        stepwise.editor.setTextCursor(end);
        EXPECT_EQ(followed.view(), stepwise.view());
        EXPECT_EQ(followed.editor.cursorPosition(), followed.editor.length());
        EXPECT_EQ(followed.editor.document()->toPlainText(), followed.editor.toPlainText());
    }
}

// However long the log, an append highlights the line it ended and the one it added, in
// one pass, following the end or not, with a highlighter that keeps no state.
TEST_F(CodeEditorAppend, EachAppendHighlightsItsTwoLinesOnce)
{
    for (const int lines : {1000, 5000}) {
        SCOPED_TRACE(lines);
        editor_->setHighlighter(nullptr);
        auto* h = new StatelessHighlighter;
        editor_->setHighlighter(h);
        editor_->setPlainText(numberedLines(lines, "12:00:00 a log line "));
        finishBatches(*h);
        for (const bool follow : {false, true}) {
            SCOPED_TRACE(follow);
            for (int i = 0; i < 20; ++i) {
                const int before = JxCodeEditorTestAccess::lineCount(*editor_);
                h->take();
                if (follow)
                    editor_->appendAndFollow("appended");
                else
                    editor_->appendPlainText("appended");
                ASSERT_EQ(h->log, (std::vector<int>{before - 1, before}));
                ASSERT_EQ(h->passes, 1);
            }
        }
        // A reader at the top: appends at the end highlight nothing in view again.
        setCursor(0);
        editor_->setScrollPosition(0, 0);
        h->take();
        editor_->appendPlainText("appended");
        EXPECT_EQ(h->log.size(), 2u);
    }
}

// Dropping the oldest lines is one change of the document, highlighted where the lines
// joined; the cursor, the selection, the folds and the first visible line stay on their
// text.
TEST_F(CodeEditorAppend, RemovingLeadingLinesKeepsEveryPlaceOnItsText)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += i == 20 ? "block {\n" : i == 24 ? "}\n" : i == 2 ? "early {\n" : i == 6 ? "}\n" : "line " + std::to_string(i) + "\n";
    text += "last";
    load(JxString(text));
    ASSERT_TRUE(editor_->toggleFold(20));
    ASSERT_TRUE(editor_->toggleFold(2));
    auto* h = new RecordingCodeHighlighter;
    editor_->setHighlighter(h);
    setCursor(static_cast<int>(JxCodeEditorTestAccess::lineStart(*editor_, 30)) + 3,
              static_cast<int>(JxCodeEditorTestAccess::lineStart(*editor_, 28)) + 1);
    editor_->setScrollPosition(JxCodeEditorTestAccess::mappedLine(*editor_, 12), 0);
    int textChanges = 0, documentChanges = 0;
    JxObject::connect(editor_, &JxPlainTextEdit::textChanged, editor_, [&] { ++textChanges; });
    JxObject::connect(editor_->document(), &JxTextDocument::contentsChange, editor_, [&](int, int, int) { ++documentChanges; });
    h->log.clear();

    editor_->removeLeadingLines(10);
    EXPECT_EQ(editor_->toPlainText(), JxString(text.substr(text.find("line 10"))));
    EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(documentChanges, 1);
    EXPECT_EQ(h->log, (std::vector<int>{0, 1}));
    EXPECT_EQ(editor_->cursorPosition(), JxCodeEditorTestAccess::lineStart(*editor_, 20) + 3);
    EXPECT_EQ(editor_->selectionAnchor(), JxCodeEditorTestAccess::lineStart(*editor_, 18) + 1);
    EXPECT_EQ(JxCodeEditorTestAccess::documentLineAt(*editor_, editor_->firstVisibleLine()), 2);
    // The fold that began in the removed lines is gone, the other one moved with its text.
    ASSERT_EQ(editor_->foldRegions(), (std::vector<JxCodeFoldRegion>{{10, 14, true}}));
    EXPECT_EQ(JxCodeEditorTestAccess::mappedLine(*editor_, 11), -1);
    editor_->refreshFoldRegions();
    EXPECT_EQ(editor_->foldRegions(), (std::vector<JxCodeFoldRegion>{{10, 14, true}}));

    // A place in the removed lines goes to the start; nothing for a count of 0; at least
    // the last line stays.
    setCursor(5);
    editor_->removeLeadingLines(0);
    EXPECT_EQ(textChanges, 1);
    editor_->removeLeadingLines(3);
    EXPECT_EQ(editor_->cursorPosition(), 0u);
    editor_->removeLeadingLines(1000);
    EXPECT_EQ(editor_->toPlainText(), "last");
    EXPECT_EQ(editor_->document()->toPlainText(), "last");
    EXPECT_EQ(editor_->firstVisibleLine(), 0);
}

// A removal of many long lines stays one removal in the document: the lines that stay
// keep their highlighting.
TEST_F(CodeEditorAppend, ALargeRemovalKeepsTheHighlightingOfWhatStays)
{
    auto* h = new StatelessHighlighter;
    editor_->setHighlighter(h);
    editor_->setPlainText(numberedLines(400, std::string(200, 'x') + " "));
    finishBatches(*h);
    h->take();
    editor_->removeLeadingLines(150); // 30 KB
    EXPECT_EQ(h->log, (std::vector<int>{0, 1}));
    EXPECT_EQ(editor_->document()->blockCount(), 250);
    EXPECT_EQ(editor_->document()->toPlainText(), editor_->toPlainText());
    for (int b = 0; b < 250; ++b)
        ASSERT_TRUE(editor_->document()->block(b).isHighlighted()) << b;
}

// The widest line, which sets the horizontal range, stays known through appends and cuts
// of leading lines: after each step it is what a fresh measure of the text gives.
TEST_F(CodeEditorAppend, TheWidestLineStaysRightThroughAppendsAndCuts)
{
    editor_->setPlainText("M");
    const int unit = JxCodeEditorTestAccess::maxLineWidth(*editor_);
    ASSERT_GT(unit, 0);
    const auto widest = [](const JxString& text) {
        int best = 0, run = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            run = text[i] == '\n' ? 0 : run + 1;
            best = std::max(best, run);
        }
        return best;
    };
    struct Step {
        const char* what;
        const char* append; // nullptr: cut `cut` leading lines
        int cut;
    };
    // From "wide 6", "ab", "wide 6", "abc": each step keeps, grows or loses the widest.
    const Step steps[] = {
        {"a shorter line", "x", 0},
        {"one of two widest lines cut", nullptr, 1},
        {"a line as wide", "same 6", 0},
        {"a short line cut", nullptr, 1},
        {"one of two widest cut, one stays", nullptr, 1},
        {"a shorter line again", "1234", 0},
        {"two short lines cut", nullptr, 2},
        {"the last widest cut", nullptr, 1},
        {"a break first, then text", "\nlonger line", 0},
        {"a wider line in the middle of several", "a\nthe widest one\nb", 0},
        {"all but the last cut", nullptr, 1000},
        {"onto a lone short line", "12345678901234567890", 0},
    };
    editor_->setPlainText("wide 6\nab\nwide 6\nabc");
    ASSERT_EQ(JxCodeEditorTestAccess::maxLineWidth(*editor_), 6 * unit);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.append != nullptr)
            editor_->appendAndFollow(step.append);
        else
            editor_->removeLeadingLines(step.cut);
        ASSERT_EQ(JxCodeEditorTestAccess::maxLineWidth(*editor_), widest(editor_->toPlainText()) * unit)
            << editor_->toPlainText();
    }
}

// With wrapping on, an append and a cut of leading lines leave the visual lines a fresh
// load of the text would.
TEST_F(CodeEditorAppend, AWrappedAppendLaysOutItsLines)
{
    const auto expectFreshRows = [this] {
        const std::vector<JxWrapLine> kept = editor_->wrapLines();
        editor_->setLineWrap(false);
        editor_->setLineWrap(true);
        const std::vector<JxWrapLine>& fresh = editor_->wrapLines();
        ASSERT_GT(fresh.size(), 2u);
        ASSERT_EQ(kept.size(), fresh.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].start, fresh[i].start) << i;
            EXPECT_EQ(kept[i].length, fresh[i].length) << i;
        }
    };
    editor_->setLineWrap(true);
    editor_->setPlainText("short");
    editor_->appendPlainText(JxString(std::string(300, 'w')));
    {
        SCOPED_TRACE("append");
        expectFreshRows();
    }
    editor_->appendAndFollow(JxString(std::string(200, 'v') + "\n" + std::string(250, 'u')));
    editor_->removeLeadingLines(2);
    {
        SCOPED_TRACE("cut");
        expectFreshRows();
    }
}

// What one step of a log asks the window to repaint: a follow moves the rows that stay
// and repaints the new rows and the cursor's old one; a cut of leading lines repaints
// the gutter's numbers only; a change of the gutter's width or a selection repaints all.
TEST_F(CodeEditorAppend, AFollowedLogRepaintsOnlyTheRowsThatChanged)
{
    const int lh = editor_->lineHeight();
    ASSERT_GT(lh, 0);
    const int rowArea = editor_->width() * lh;
    const int barArea = 16 * editor_->height(); // the scroll bar repaints itself
    const int wholeArea = editor_->width() * editor_->height();
    struct Step {
        const char* name;
        int lines; // in the text before the step
        bool select;
        std::function<void(JxCodeEditor&)> act;
        int dy;      // the scroll asked for, 0 for none
        int maxArea; // of the rectangles asked for
        bool whole;
    };
    const Step steps[] = {
        {"one line", 200, false, [](JxCodeEditor& e) { e.appendAndFollow("one more"); }, -lh, 3 * rowArea + barArea,
         false},
        {"three lines", 200, false, [](JxCodeEditor& e) { e.appendAndFollow("a\nb\nc"); }, -3 * lh,
         5 * rowArea + barArea, false},
        {"a cut", 200, false, [](JxCodeEditor& e) { e.removeLeadingLines(50); }, 0,
         editor_->height() * 60 + barArea, false},
        {"a wider gutter", 998, false, [](JxCodeEditor& e) { e.appendAndFollow("line 999"); }, 0, wholeArea, true},
        {"a selection", 200, true, [](JxCodeEditor& e) { e.appendAndFollow("one more"); }, 0, wholeArea, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        editor_->setPlainText(numberedLines(step.lines));
        editor_->appendAndFollow("end");
        if (step.select)
            setCursor(3, 0);
        ASSERT_TRUE(runUntil([] { return detail::pendingRepaints_().empty(); }));
        step.act(*editor_);
        auto& pending = detail::pendingRepaints_();
        ASSERT_EQ(pending.size(), 1u);
        const detail::DirtyEntry& entry = pending.begin()->second;
        EXPECT_EQ(entry.scroll.active ? entry.scroll.dy : 0, step.dy);
        long long area = 0;
        for (int i = 0; i < entry.count; ++i)
            area += static_cast<long long>(entry.rects[i].right - entry.rects[i].left) *
                    (entry.rects[i].bottom - entry.rects[i].top);
        EXPECT_LE(area, step.maxArea);
        if (step.whole) {
            EXPECT_EQ(detail::boundingBox(entry), (detail::DirtyRect{0, 0, editor_->width(), editor_->height()}));
        }
    }
}

} // namespace
} // namespace jx::test
