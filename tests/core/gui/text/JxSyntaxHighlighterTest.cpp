/*
 * Checks which blocks of a document get highlighted, in what order, and how often
 * formattingChanged follows, when text changes, ranges are asked for or work is put off. A test
 * fills a document, attaches a RecordingHighlighter, usually drops the log of the attaching pass
 * with take(), makes a change and compares the logged block numbers. The document's signals start
 * the pass, so an edit must follow setDocument() to be seen. Highlighters are made with new and
 * not deleted here: the document, or the parent given, holds them.
 */
#include "core/gui/text/JxSyntaxHighlighter.h"

#include "core/gui/text/JxTextDocument.h"
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace jx;

// Logs the blocks it is called for; the script may set states, formats and data.
class RecordingHighlighter : public JxSyntaxHighlighter {
public:
    using Script = std::function<void(RecordingHighlighter&, const JxString&)>;

    explicit RecordingHighlighter(Script script = {}, JxObject* parent = nullptr)
        : JxSyntaxHighlighter(parent), script_(std::move(script))
    {
        // Counts passes, not blocks: attaching to five blocks gives one signal.
        JxObject::connect(this, &JxSyntaxHighlighter::formattingChanged, [this] { ++formattingChanges; });
    }

    void highlightBlock(const JxString& text) override
    {
        log.push_back(currentBlock());
        if (script_)
            script_(*this, text);
    }

    // Empties the log by swapping it out and zeroes the signal count with it, so that the next
    // expectations see nothing of what came before.
    std::vector<int> take()
    {
        std::vector<int> out;
        out.swap(log);
        formattingChanges = 0;
        return out;
    }

    using JxSyntaxHighlighter::currentBlockState;
    using JxSyntaxHighlighter::previousBlockState;
    using JxSyntaxHighlighter::setCurrentBlockState;
    using JxSyntaxHighlighter::setCurrentBlockUserData;
    using JxSyntaxHighlighter::setFormat;

    std::vector<int> log;
    int formattingChanges = 0;

private:
    Script script_;
};

// Gives blocks the same state in each pass, so a second pass finds the state unchanged and can
// stop early.
void constantState(RecordingHighlighter& h, const JxString&) { h.setCurrentBlockState(1); }

// Both ends are included: range(0, 4) makes five numbers, 0 to 4. last must not lie more than one
// below first, or the negative size turns into a huge one in the cast.
std::vector<int> range(int first, int last)
{
    std::vector<int> v(static_cast<std::size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// The line feed goes in front of lines after the first, so for n of 1 or more the text has exactly
// n blocks, with no empty one at the end.
JxString lines(int n)
{
    JxString text;
    for (int i = 0; i < n; ++i)
        text += (i ? "\nline " : "line ") + std::to_string(i);
    return text;
}

// Objects made on a thread with an application belong to it, so the document's signals
// reach the highlighter at once.
class JxSyntaxHighlighterTest : public testing::Test {
protected:
    JxCoreApplication app_;
};

TEST_F(JxSyntaxHighlighterTest, AttachHighlightsEveryBlockOnceAndTakesTheParent)
{
    JxTextDocument doc;
    doc.setPlainText(lines(5));
    auto* h = new RecordingHighlighter;
    h->setDocument(&doc);
    EXPECT_EQ(h->parent(), &doc);
    // The pass has run by the time setDocument() returns; no event loop is needed.
    EXPECT_EQ(h->log, range(0, 4));
    EXPECT_EQ(h->formattingChanges, 1);
    h->setDocument(&doc);
    EXPECT_EQ(h->formattingChanges, 1);

    JxObject owner;
    auto* kept = new RecordingHighlighter({}, &owner);
    kept->setDocument(&doc);
    EXPECT_EQ(kept->parent(), &owner);
    kept->setDocument(nullptr);
    doc.insertTextInBlock(0, 0, "x", JxTextCharFormat());
    EXPECT_EQ(kept->log, range(0, 4));
}

TEST_F(JxSyntaxHighlighterTest, ChangesRehighlightFromTheirBlock)
{
    // change runs on 100 blocks after the attaching pass; expected lists the blocks visited for it
    // alone, in order.
    struct Case {
        const char* name;
        RecordingHighlighter::Script script;
        std::function<void(JxTextDocument&)> change;
        std::vector<int> expected;
    };
    // Reading a row: inserting into block 5 visits 5 because its text changed, then 6, whose state
    // comes out as before, so the pass ends there.
    const std::vector<Case> cases = {
        {"stops after the first settled block", constantState,
         [](JxTextDocument& d) { d.insertTextInBlock(5, 0, "x", JxTextCharFormat()); }, {5, 6}},
        {"without states stops after the next block seen before", {},
         [](JxTextDocument& d) { d.insertTextInBlock(5, 0, "x", JxTextCharFormat()); }, {5, 6}},
        {"a position past the end is the last block", {},
         [](JxTextDocument& d) {
             // With the hint at -1 and the signals emitted by hand, the block has to be found from
             // the position; 100000 is past the text, so the last block, 99, is taken.
             d.setFirstChangedBlock(-1);
             d.contentsChange(100000, 0, 0);
             d.contentsChanged();
         },
         {99}},
        {"the position finds its block without a hint", constantState,
         [](JxTextDocument& d) {
             d.setFirstChangedBlock(-1);
             d.contentsChange(d.positionOf(42, 3), 0, 0);
             d.contentsChanged();
         },
         {42, 43}},
        {"an edit block starts at the smaller block", constantState,
         [](JxTextDocument& d) {
             // Both edits lead to one pass from the smaller block. It settles at 4, so the edited
             // block 7 is not among the visited ones.
             d.beginEditBlock();
             d.insertTextInBlock(7, 0, "x", JxTextCharFormat());
             d.removeTextInBlock(3, 0, 2);
             d.endEditBlock();
         },
         {3, 4}},
        {"a split", constantState, [](JxTextDocument& d) { d.splitBlock(10, 2, JxTextBlockFormat()); }, {10, 11, 12}},
        {"removeText names its own block", constantState, [](JxTextDocument& d) { d.removeText(d.positionOf(20, 1), 3); },
         {20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxTextDocument doc;
        doc.setPlainText(lines(100));
        auto* h = new RecordingHighlighter(c.script);
        h->setDocument(&doc);
        h->take();
        c.change(doc);
        EXPECT_EQ(h->log, c.expected);
        EXPECT_EQ(h->formattingChanges, 1);
        EXPECT_EQ(doc.firstChangedBlock(), -1);
    }
}

// An insert with no highlighter attached leaves its hint behind; the next edit, earlier
// in the text, must still be re-highlighted from its own block.
TEST_F(JxSyntaxHighlighterTest, AStaleHintDoesNotHideTheNextChange)
{
    const std::vector<std::pair<const char*, std::function<void(JxTextDocument&)>>> edits = {
        {"removeText", [](JxTextDocument& d) { d.removeText(d.positionOf(2, 1), 2); }},
        {"setPlainText", [](JxTextDocument& d) { d.setPlainText(lines(10)); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        JxTextDocument doc;
        doc.setPlainText(lines(10));
        doc.insertTextInBlock(7, 0, "x", JxTextCharFormat());
        auto* h = new RecordingHighlighter(constantState);
        h->setDocument(&doc);
        h->take();
        edit(doc);
        // front() on an empty log is undefined, so the test has to end here if nothing was
        // visited.
        ASSERT_FALSE(h->log.empty());
        // removeText works in block 2, while setPlainText replaces the text from block 0 on; the
        // old hint would have given 7.
        EXPECT_EQ(h->log.front(), std::string(name) == "removeText" ? 2 : 0);
    }
}

TEST_F(JxSyntaxHighlighterTest, RehighlightBlocksClampsItsRange)
{
    JxTextDocument doc;
    doc.setPlainText(lines(20));
    auto* h = new RecordingHighlighter;
    h->setDocument(&doc);
    h->take();
    h->rehighlightBlocks(10, 5, false);
    EXPECT_TRUE(h->log.empty());
    EXPECT_EQ(h->formattingChanges, 0);
    h->rehighlightBlocks(-3, 2, false);
    EXPECT_EQ(h->log, range(0, 2));
    EXPECT_EQ(h->formattingChanges, 1);
    h->take();
    h->rehighlightBlocks(18, 50, false);
    EXPECT_EQ(h->log, range(18, 19));
    h->take();
    h->rehighlight();
    EXPECT_EQ(h->log, range(0, 19));
}

TEST_F(JxSyntaxHighlighterTest, RehighlightRangeStepsBackOverUnhighlightedBlocks)
{
    // Blocks 3 and 4 lose their mark. A look-back of 2 starts the range 5 to 9 at block 3, a
    // look-back of 1 at block 4; 0 and -1 leave the start at 5.
    for (auto [lookBack, first] : {std::pair{2, 3}, std::pair{1, 4}, std::pair{0, 5}, std::pair{-1, 5}}) {
        SCOPED_TRACE(lookBack);
        JxTextDocument doc;
        doc.setPlainText(lines(12));
        auto* h = new RecordingHighlighter(constantState);
        h->setDocument(&doc);
        h->take();
        doc.block(3).setHighlighted(false);
        doc.block(4).setHighlighted(false);
        h->rehighlightRange(5, 9, lookBack);
        EXPECT_EQ(h->log, range(first, 9));
    }
}

TEST_F(JxSyntaxHighlighterTest, DeferredChangesWaitForBatches)
{
    JxTextDocument doc;
    doc.setPlainText(lines(600));
    auto* h = new RecordingHighlighter;
    h->setDocument(&doc);
    h->take();
    // While deferred, an edit just leaves work pending; blocks are visited when a batch is asked
    // for.
    h->setDeferred(true);
    doc.insertTextInBlock(0, 0, "x", JxTextCharFormat());
    EXPECT_TRUE(h->log.empty());
    EXPECT_EQ(h->formattingChanges, 0);
    EXPECT_TRUE(h->hasBatchPending());
    // The result tells whether blocks remain: 600 blocks go as 256, 256 and 88, and the last batch
    // returns false.
    EXPECT_TRUE(h->highlightNextBatch(256));
    EXPECT_EQ(h->take(), range(0, 255));
    EXPECT_TRUE(h->highlightNextBatch(256));
    EXPECT_EQ(h->take(), range(256, 511));
    EXPECT_FALSE(h->highlightNextBatch(256));
    EXPECT_EQ(h->take(), range(512, 599));
    EXPECT_FALSE(h->hasBatchPending());
    EXPECT_FALSE(h->highlightNextBatch(256));
    EXPECT_TRUE(h->log.empty());
}

class Marker : public JxTextBlockUserData {
public:
    // The count lives outside the object, so the int has to outlive the markers; here it is
    // declared before the document that ends up holding them.
    explicit Marker(int* alive) : alive_(alive) { ++*alive_; }
    ~Marker() override { --*alive_; }

private:
    int* alive_;
};

TEST_F(JxSyntaxHighlighterTest, StatesAreKeptAndRangesReplaced)
{
    int markers = 0;
    int pass = 0;
    JxTextCharFormat keyword;
    keyword.setFontWeight(700);
    {
        JxTextDocument doc;
        doc.setPlainText("int a;\nint b;");
        auto* h = new RecordingHighlighter([&](RecordingHighlighter& self, const JxString& text) {
            // Done in the first pass alone: the zero length and the negative start leave no range,
            // so one range remains of three calls.
            if (pass == 0) {
                self.setFormat(0, 3, keyword);
                self.setFormat(0, 0, keyword);
                self.setFormat(-1, 4, keyword);
                // The first block has -1 before it and gets -1 + 5 = 4; the second sees 4 and gets
                // 9.
                self.setCurrentBlockState(self.previousBlockState() + 5);
                self.setCurrentBlockUserData(new Marker(&markers));
            }
            EXPECT_EQ(text.substr(0, 3), "int");
        });
        h->setDocument(&doc);
        ASSERT_EQ(doc.block(0).formatRanges().size(), 1u);
        EXPECT_EQ(doc.block(0).formatRanges()[0].start, 0);
        EXPECT_EQ(doc.block(0).formatRanges()[0].length, 3);
        EXPECT_EQ(doc.block(0).userState(), 4);
        EXPECT_EQ(doc.block(1).userState(), 9);
        EXPECT_EQ(markers, 2);
        // The script holds pass by reference. In the second pass it writes nothing: the ranges go,
        // but states and user data stay from the first.
        pass = 1;
        h->rehighlight();
        EXPECT_TRUE(doc.block(0).formatRanges().empty());
        EXPECT_EQ(doc.block(0).userState(), 4);
        EXPECT_EQ(doc.block(1).userState(), 9);
        EXPECT_EQ(markers, 2);
    }
    EXPECT_EQ(markers, 0);
}

TEST_F(JxSyntaxHighlighterTest, ChangesFromInsideHighlightBlockAreDropped)
{
    JxTextDocument doc;
    doc.setPlainText(lines(3));
    bool edit = false;
    auto* h = new RecordingHighlighter([&](RecordingHighlighter&, const JxString&) {
        if (edit)
            doc.insertTextInBlock(2, 0, "y", JxTextCharFormat());
    });
    h->setDocument(&doc);
    h->take();
    edit = true;
    doc.insertTextInBlock(0, 0, "x", JxTextCharFormat());
    // Block 1 was seen before and keeps its state, so the pass stops there; block 2's own
    // change was dropped, and it waits unhighlighted for whoever shows it.
    EXPECT_EQ(h->log, range(0, 1));
    EXPECT_EQ(h->formattingChanges, 1);
    EXPECT_TRUE(doc.block(1).isHighlighted());
    EXPECT_FALSE(doc.block(2).isHighlighted());
}

// The early stop needs a block that was highlighted with its present text: a block
// changed since (here while deferred) is highlighted and passed, and a state that changes
// carries the pass on.
TEST_F(JxSyntaxHighlighterTest, EarlyStopNeedsABlockSeenWithItsText)
{
    struct Case {
        const char* name;
        RecordingHighlighter::Script script;
        std::vector<int> expected;
    };
    int pass = 0;
    const std::vector<Case> cases = {
        {"without states", {}, {5, 6, 7, 8}},
        {"a constant state", constantState, {5, 6, 7, 8}},
        {"a state that changes this pass", [&](RecordingHighlighter& h, const JxString&) { h.setCurrentBlockState(pass); },
         range(5, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxTextDocument doc;
        doc.setPlainText(lines(20));
        auto* h = new RecordingHighlighter(c.script);
        h->setDocument(&doc);
        h->setDeferred(true);
        doc.insertTextInBlock(6, 0, "x", JxTextCharFormat());
        doc.insertTextInBlock(7, 0, "x", JxTextCharFormat());
        EXPECT_FALSE(doc.block(6).isHighlighted());
        h->setDeferred(false);
        h->take();
        // For the third case the state turns from 0 to 1 in each block, so no block settles and
        // the pass runs on to 19.
        pass = 1;
        doc.insertTextInBlock(5, 0, "x", JxTextCharFormat());
        EXPECT_EQ(h->log, c.expected);
        for (int b : c.expected)
            EXPECT_TRUE(doc.block(b).isHighlighted()) << b;
        pass = 0;
    }
}

} // namespace
