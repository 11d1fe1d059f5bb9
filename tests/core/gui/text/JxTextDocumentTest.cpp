/*
 * Checks a text document from several sides: blocks and signals after single operations, positions
 * and lookups, cursor moves, memory use, and what blocks keep or lose. Tables pair an action with
 * the expected blocks and signals; describeDocument() turns a document into strings and SignalLog
 * collects its signals. Longer tests make the same seeded random edits to the document and to a
 * plain list of lines and compare the two. The last tests work on single blocks: their highlighted
 * mark, and their format ranges, looked up by stretch and held in a compact form.
 */
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/text/JxTextDocument.h"

#include "core/gui/text/JxTextCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace jx;

// Differs from the default format in the font weight alone. describeDocument() stars a fragment on
// equality with this, so a bold fragment with a further property set would show without stars.
JxTextCharFormat bold()
{
    JxTextCharFormat f;
    f.setFontWeight(700);
    return f;
}

JxTextBlockFormat marked()
{
    JxTextBlockFormat f;
    f.values[0] = 7;
    return f;
}

// "number:fragment|fragment", bold fragments in asterisks.
std::vector<std::string> describeDocument(const JxTextDocument& doc)
{
    std::vector<std::string> out;
    for (int i = 0; i < doc.blockCount(); ++i) {
        const JxTextBlock& b = doc.block(i);
        std::string s = std::to_string(b.blockNumber()) + ":";
        for (std::size_t f = 0; f < b.fragments().size(); ++f) {
            if (f)
                s += "|";
            const bool isBold = b.fragments()[f].format == bold();
            s += (isBold ? "*" : "") + b.fragments()[f].text + (isBold ? "*" : "");
        }
        out.push_back(s);
    }
    return out;
}

// Writes signals down as text, in the order they arrive. The connections hold this object's
// address, so a log has to stay where it was made while the document emits.
struct SignalLog {
    std::vector<std::string> events;
    explicit SignalLog(JxTextDocument& doc)
    {
        JxObject::connect(&doc, &JxTextDocument::blockCountChanged, [this] { events.push_back("blockCountChanged"); });
        JxObject::connect(&doc, &JxTextDocument::contentsChange, [this](int p, int r, int a) {
            events.push_back("contentsChange(" + std::to_string(p) + "," + std::to_string(r) + "," +
                             std::to_string(a) + ")");
        });
        JxObject::connect(&doc, &JxTextDocument::contentsChanged, [this] { events.push_back("contentsChanged"); });
    }
};

// A case runs act on a document holding initial; blocks is the expected result in
// describeDocument()'s form, signals what act emitted, in order.
struct DocCase {
    const char* name;
    std::string initial; // set before the log starts; "-" keeps the new document
    std::function<void(JxTextDocument&)> act;
    std::vector<std::string> blocks;
    std::vector<std::string> signals;
};


std::vector<std::string> sig(std::vector<std::string> list) { return list; }

TEST(JxTextDocumentTest, OperationsGiveBlocksAndSignals)
{
    // contentsChange carries the position, the characters removed and those added, a line feed
    // counting as one. Replacing "xyz" by a, CR, LF and b gives (0,3,4): three gone, four new,
    // with the CR left in the first block. When the number of blocks changes, blockCountChanged
    // comes first; contentsChanged ends the group. A removal that runs past the end reports what
    // was there to remove, so five at position 6 of six characters gives (6,0,0).
    const std::vector<DocCase> cases = {
        {"new document", "-", [](JxTextDocument&) {}, {"0:"}, {}},
        {"setPlainText empty", "-", [](JxTextDocument& d) { d.setPlainText(""); }, {"0:"},
         sig({"contentsChange(0,0,0)", "contentsChanged"})},
        {"setPlainText with a final line feed", "-", [](JxTextDocument& d) { d.setPlainText("a\n"); },
         {"0:a", "1:"}, sig({"blockCountChanged", "contentsChange(0,0,2)", "contentsChanged"})},
        {"setPlainText keeps CR", "xyz", [](JxTextDocument& d) { d.setPlainText("a\r\nb"); },
         {"0:a\r", "1:b"}, sig({"blockCountChanged", "contentsChange(0,3,4)", "contentsChanged"})},
        // The boundary goes; the merged block is not normalised when nothing follows.
        {"removeText of a boundary merges", "ab\ncde", [](JxTextDocument& d) { d.removeText(2, 1); },
         {"0:ab|cde"}, sig({"blockCountChanged", "contentsChange(2,1,0)", "contentsChanged"})},
        {"removeText across blocks", "ab\ncd\nef", [](JxTextDocument& d) { d.removeText(1, 5); },
         {"0:a|ef"}, sig({"blockCountChanged", "contentsChange(1,5,0)", "contentsChanged"})},
        {"removeText at the end still emits", "ab\ncde", [](JxTextDocument& d) { d.removeText(6, 5); },
         {"0:ab", "1:cde"}, sig({"contentsChange(6,0,0)", "contentsChanged"})},
        {"removeText with count 0", "ab", [](JxTextDocument& d) { d.removeText(1, 0); }, {"0:ab"}, {}},
        {"split", "ab", [](JxTextDocument& d) { d.splitBlock(0, 1, marked()); }, {"0:a", "1:b"},
         sig({"blockCountChanged", "contentsChange(1,0,1)", "contentsChanged"})},
        {"split at the end", "ab\nc", [](JxTextDocument& d) { d.splitBlock(0, 2, marked()); },
         {"0:ab", "1:", "2:c"}, sig({"blockCountChanged", "contentsChange(2,0,1)", "contentsChanged"})},
        {"insert with the neighbour's format extends it", "ab",
         [](JxTextDocument& d) { d.insertTextInBlock(0, 1, "X", JxTextCharFormat()); }, {"0:aXb"},
         sig({"contentsChange(1,0,1)", "contentsChanged"})},
        {"insert of another format splits", "ab\ncd", [](JxTextDocument& d) { d.insertTextInBlock(1, 1, "XY", bold()); },
         {"0:ab", "1:c|*XY*|d"}, sig({"contentsChange(4,0,2)", "contentsChanged"})},
        {"removing a fragment joins its neighbours", "ab",
         [](JxTextDocument& d) {
             // The bold X splits the fragment into three; taking it out leaves two neighbours of
             // equal format, which become one again. Outside an edit block both calls send their
             // own signals.
             d.insertTextInBlock(0, 1, "X", bold());
             d.removeTextInBlock(0, 1, 1);
         },
         {"0:ab"}, sig({"contentsChange(1,0,1)", "contentsChanged", "contentsChange(1,1,0)", "contentsChanged"})},
        {"edit block: one notification from the lowest position", "0123456789abc\nxy",
         [](JxTextDocument& d) {
             // Signals wait for endEditBlock(). The edits act at 10, 4 and 6, so the lowest, 4, is
             // reported, and the added characters are summed: 2 + 1 + 1 for the split = 4.
             d.beginEditBlock();
             d.insertTextInBlock(0, 10, "AB", JxTextCharFormat());
             d.insertTextInBlock(0, 4, "C", JxTextCharFormat());
             d.splitBlock(0, 6, marked());
             d.endEditBlock();
         },
         {"0:0123C4", "1:56789ABabc", "2:xy"}, sig({"blockCountChanged", "contentsChange(4,0,4)", "contentsChanged"})},
        {"edit block: removed and added totals", "0123456789abc",
         [](JxTextDocument& d) {
             // Totals of the two edits, not a difference of the texts: five added at 10 and two
             // removed at 4 give (4,2,5).
             d.beginEditBlock();
             d.insertTextInBlock(0, 10, "ABCDE", JxTextCharFormat());
             d.removeText(4, 2);
             d.endEditBlock();
         },
         {"0:01236789ABCDEabc"}, sig({"contentsChange(4,2,5)", "contentsChanged"})},
        {"empty edit block", "ab", [](JxTextDocument& d) { d.beginEditBlock(), d.endEditBlock(); }, {"0:ab"}, {}},
        {"bad block indexes, empty texts and zero counts", "ab",
         [](JxTextDocument& d) {
             // The document has block 0 alone, so the indexes 1, -1 and 3 are ignored without a
             // signal. Negative offsets are treated differently: they throw.
             d.insertTextInBlock(1, 0, "x", JxTextCharFormat());
             d.insertTextInBlock(-1, 0, "x", JxTextCharFormat());
             d.insertTextInBlock(0, 0, "", JxTextCharFormat());
             d.removeTextInBlock(0, 0, 0);
             d.removeTextInBlock(3, 0, 1);
             d.splitBlock(1, 0, marked());
             d.splitBlock(-1, 0, marked());
         },
         {"0:ab"}, {}},
    };
    for (const DocCase& c : cases) {
        SCOPED_TRACE(c.name);
        JxTextDocument doc;
        if (c.initial != "-")
            doc.setPlainText(c.initial);
        // Connected after the initial text is set, so the fill does not show up in the events.
        SignalLog log(doc);
        c.act(doc);
        EXPECT_EQ(describeDocument(doc), c.blocks);
        EXPECT_EQ(log.events, c.signals);
        for (int i = 0; i < doc.blockCount(); ++i)
            EXPECT_EQ(doc.block(i).userState(), -1);
    }
}

TEST(JxTextDocumentTest, NewDocumentAndCounts)
{
    JxTextDocument doc;
    EXPECT_EQ(doc.blockCount(), 1);
    EXPECT_EQ(doc.characterCount(), 0);
    EXPECT_EQ(doc.toPlainText(), "");
    EXPECT_EQ(doc.block(0).blockNumber(), 0);
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.pageSize(), (JxSize{595, 842}));
    EXPECT_EQ(doc.defaultFont().family(), u"Segoe UI");
    EXPECT_EQ(doc.defaultFont().pointSize(), 9);
    EXPECT_EQ(doc.className(), "JxTextDocument");

    doc.setPlainText("ab\ncde");
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.revision(), 1);
    // Two characters, one line feed and three characters make 6; block 1 therefore starts at 3,
    // and its offset 2 is position 5.
    EXPECT_EQ(doc.characterCount(), 6);
    EXPECT_EQ(doc.positionOf(1, 2), 5);
    // A negative block index counts as the first block, so this is 0 + 2.
    EXPECT_EQ(doc.positionOf(-4, 2), 2);
    // Position 2 is the end of block 0, ahead of the line feed; 3 is the start of block 1, and a
    // position past the text gives the end of the last block.
    EXPECT_EQ(doc.findBlock(2), (JxTextBlockPosition{0, 2}));
    EXPECT_EQ(doc.findBlock(3), (JxTextBlockPosition{1, 0}));
    EXPECT_EQ(doc.findBlock(99), (JxTextBlockPosition{1, 3}));
    EXPECT_EQ(doc.toPlainText(), "ab\ncde");

    // Nothing lies at position 6 to remove, yet the call still marks the document modified and
    // raises the revision.
    doc.removeText(6, 5);
    EXPECT_TRUE(doc.isModified());
    EXPECT_EQ(doc.revision(), 2);
    doc.splitBlock(0, 1, marked());
    EXPECT_EQ(doc.block(1).format(), marked());
    EXPECT_EQ(doc.block(0).format(), JxTextBlockFormat());
}

TEST(JxTextDocumentTest, NegativePositionsThrowBeforeAnyChange)
{
    JxTextDocument doc;
    doc.setPlainText("ab\ncd");
    SignalLog log(doc);
    // Each call steps out of range in its own way: a negative position or offset, block 2 of two
    // blocks, fragment 1 of a block with one fragment. The range has to be checked before the
    // first write, since text, revision and modified flag are compared after each call.
    const std::vector<std::function<void()>> calls = {
        [&] { doc.removeText(-1, 2); },
        [&] { doc.insertTextInBlock(0, -1, "x", JxTextCharFormat()); },
        [&] { doc.removeTextInBlock(1, -2, 1); },
        [&] { doc.splitBlock(0, -1, marked()); },
        [&] { JxTextDocumentTestAccess::removeBlock(doc, 2); },
        [&] { doc.block(0).removeFragment(1); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i]();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index out of range");
        }
        EXPECT_EQ(describeDocument(doc), (std::vector<std::string>{"0:ab", "1:cd"}));
        EXPECT_FALSE(doc.isModified());
        EXPECT_EQ(doc.revision(), 1);
    }
    EXPECT_TRUE(log.events.empty());
}

TEST(JxTextDocumentTest, CharFormatEqualityMergeAndFont)
{
    JxTextCharFormat a;
    JxTextCharFormat b;
    EXPECT_EQ(a, b);
    a.setForeground({1, 2, 3});
    EXPECT_NE(a, b);
    b.setForeground({1, 2, 3});
    EXPECT_EQ(a, b);
    b.setUnderlineColor({9, 9, 9});
    EXPECT_NE(a, b);
    // The lookup goes from the underline colour to the foreground and then to the fallback: b has
    // its own, a has a foreground, and an empty format has neither.
    EXPECT_EQ(b.underlineColorOr({5, 5, 5}), (JxColor{9, 9, 9}));
    EXPECT_EQ(a.underlineColorOr({5, 5, 5}), (JxColor{1, 2, 3}));
    EXPECT_EQ(JxTextCharFormat().underlineColorOr({5, 5, 5}), (JxColor{5, 5, 5}));
    // A flag-only difference counts even with the default value.
    JxTextCharFormat weight;
    weight.setFontWeight(400);
    EXPECT_NE(weight, JxTextCharFormat());

    JxTextCharFormat merged = bold();
    JxTextCharFormat extra;
    extra.setFontItalic(true);
    extra.setFontFamily("Consolas");
    // Properties set in extra are taken over; those it lacks leave merged alone, so weight 700
    // stays and no foreground appears.
    merged.merge(extra);
    EXPECT_TRUE(merged.hasFontWeight());
    EXPECT_EQ(merged.fontWeight(), 700);
    EXPECT_TRUE(merged.hasFontItalic());
    EXPECT_EQ(merged.fontFamily(), "Consolas");
    EXPECT_FALSE(merged.hasForeground());

    JxFont base(u"Segoe UI", 9);
    // The base gets a pixel size and a built handle, so that the checks below can show that
    // neither is carried into a font given its own point size.
    base.setPixelSize(20);
    ASSERT_NE(base.handle(), nullptr);
    JxTextCharFormat f;
    f.setFontPointSize(14);
    f.setFontFamily("Consolas");
    f.setUnderlineStyle(JxTextCharFormat::kWaveUnderline);
    JxFont font = f.font(base);
    EXPECT_EQ(font.family(), u"Consolas");
    EXPECT_EQ(font.pointSize(), 14);
    EXPECT_EQ(font.pixelSize(), 0);
    EXPECT_FALSE(font.underline());
    EXPECT_EQ(font.handleDpi(), 0); // no handle yet: built on first use, its own
    EXPECT_NE(font.handle(), base.handle());
    f.setUnderlineStyle(JxTextCharFormat::kSingleUnderline);
    EXPECT_TRUE(f.font(base).underline());
    EXPECT_EQ(JxTextCharFormat().font(base).pixelSize(), 20);
}

// Cursor state before and after one movePosition(). Mode 0 brings the anchor along to the new
// position, KeepAnchor leaves it.
struct MoveCase {
    int operation;
    int mode;
    int count;
    int position;
    int anchor;
    int expectedPosition;
    int expectedAnchor;
};

TEST(JxTextDocumentTest, CursorMovesOverBlocks)
{
    JxTextDocument doc;
    // Blocks start at 0, 12 and 15; 23 characters.
    doc.setPlainText("hello world\nab\nfoo  bar");
    using C = JxTextCursor;
    // Up and Down keep the offset in the line, cut to the target's length: from 20, offset 5 in
    // the third block, one Up lands at 12 + 2 = 14. Two land at 2, so the second step goes on from
    // the cut offset, not from 5. With no line in that direction the cursor stays. Word moves skip
    // the spaces too: 15 to 20 passes "foo" and two spaces. An unknown operation and a count of 0
    // change nothing.
    const MoveCase cases[] = {
        {C::Start, 0, 1, 5, 5, 0, 0},
        {C::End, 0, 1, 5, 5, 23, 23},
        {C::End, C::KeepAnchor, 1, 5, 5, 23, 5},
        {C::Left, 0, 1, 0, 0, 0, 0},
        {C::Left, 0, 2, 5, 5, 3, 3},
        {C::Right, 0, 1, 23, 23, 23, 23},
        {C::Right, 0, 1, 5, 3, 6, 6},
        {C::Up, 0, 1, 8, 8, 8, 8},
        {C::Up, 0, 1, 20, 20, 14, 14},
        {C::Up, 0, 2, 20, 20, 2, 2},
        {C::Down, 0, 1, 8, 8, 14, 14},
        {C::Down, 0, 1, 20, 20, 20, 20},
        {C::StartOfLine, 0, 3, 20, 20, 15, 15},
        {C::EndOfLine, 0, 1, 16, 16, 23, 23},
        {C::StartOfBlock, 0, 1, 13, 13, 12, 12},
        {C::EndOfBlock, 0, 1, 12, 12, 14, 14},
        {C::NextBlock, 0, 1, 3, 3, 12, 12},
        {C::NextBlock, 0, 2, 3, 3, 15, 15},
        {C::NextBlock, 0, 1, 20, 20, 20, 20},
        {C::PreviousBlock, 0, 1, 13, 13, 0, 0},
        {C::PreviousBlock, 0, 1, 3, 3, 3, 3},
        {C::WordLeft, 0, 1, 22, 22, 20, 20},
        {C::WordLeft, 0, 1, 20, 20, 15, 15},
        {C::WordLeft, 0, 2, 20, 20, 12, 12},
        {C::WordRight, 0, 1, 15, 15, 20, 20},
        {C::WordRight, 0, 1, 0, 0, 6, 6},
        {C::WordRight, C::KeepAnchor, 1, 21, 2, 23, 2},
        {99, 0, 1, 5, 5, 5, 5},
        {C::Right, 0, 0, 5, 5, 5, 5},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << " from " << c.position);
        JxTextCursor cursor(&doc);
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, C::KeepAnchor);
        // True even when the cursor cannot move, as with Left at 0; a cursor without a document
        // returns false.
        EXPECT_TRUE(cursor.movePosition(c.operation, c.mode, c.count));
        EXPECT_EQ(cursor.position(), c.expectedPosition);
        EXPECT_EQ(cursor.anchor(), c.expectedAnchor);
    }
    JxTextCursor none;
    EXPECT_FALSE(none.movePosition(C::End));
    none.setPosition(7);
    EXPECT_EQ(none.position(), 0);
    JxTextCursor far(&doc);
    far.setPosition(1000);
    EXPECT_EQ(far.position(), 23);
}

TEST(JxTextDocumentTest, CursorRemovesItsSelection)
{
    JxTextDocument doc;
    doc.setPlainText("0123456789");
    SignalLog log(doc);
    JxTextCursor cursor(&doc);
    cursor.setPosition(3);
    cursor.removeSelectedText();
    EXPECT_TRUE(log.events.empty());
    cursor.setPosition(8, JxTextCursor::KeepAnchor);
    EXPECT_TRUE(cursor.hasSelection());
    cursor.removeSelectedText();
    EXPECT_EQ(doc.toPlainText(), "01289");
    EXPECT_EQ(cursor.position(), 3);
    EXPECT_EQ(cursor.anchor(), 3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"contentsChange(3,5,0)", "contentsChanged"}));
}

// The document keeps its blocks' start positions and counts them on only from the last
// change: random edits (in and out of edit blocks, and through a block reached for
// change) against a list of lines, checking every lookup, the numbers and the text.
TEST(JxTextDocumentTest, SeededRandomEditsKeepPositionsAndNumbers)
{
    for (unsigned seed : {1u, 7u, 99u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        JxTextDocument doc;
        std::vector<std::string> model;
        for (int i = 0; i < 30; ++i)
            model.push_back("line " + std::to_string(i));
        std::string joined;
        for (const std::string& l : model)
            joined += (joined.empty() ? "" : "\n") + l;
        doc.setPlainText(JxString(joined));
        // Start of a line counted afresh from the model, one line feed after each line before it.
        // For the index one past the last it gives the text length plus 1, which the total below
        // relies on.
        const auto modelStart = [&](std::size_t block) {
            int p = 0;
            for (std::size_t i = 0; i < block; ++i)
                p += static_cast<int>(model[i].size()) + 1;
            return p;
        };
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            const int b = static_cast<int>(rng() % model.size());
            // The + 1 lets the offset be the end of the line, and keeps the modulus above 0 for an
            // empty line.
            const int offset = static_cast<int>(rng() % (model[static_cast<std::size_t>(b)].size() + 1));
            const bool grouped = rng() % 4 == 0;
            if (grouped)
                doc.beginEditBlock();
            switch (rng() % 6) {
            case 0:
                doc.insertTextInBlock(b, offset, "xy", JxTextCharFormat());
                model[static_cast<std::size_t>(b)].insert(static_cast<std::size_t>(offset), "xy");
                break;
            case 1:
                // A removal in a block stops at its end, as erase() does: at the last character, a
                // count of 2 takes one.
                doc.removeTextInBlock(b, offset, 2);
                if (static_cast<std::size_t>(offset) < model[static_cast<std::size_t>(b)].size())
                    model[static_cast<std::size_t>(b)].erase(static_cast<std::size_t>(offset), 2);
                break;
            case 2: {
                doc.splitBlock(b, offset, JxTextBlockFormat());
                // The tail is copied before the line is cut, and the reference is not used after
                // insert(), which may move the strings.
                std::string& line = model[static_cast<std::size_t>(b)];
                const std::string tail = line.substr(static_cast<std::size_t>(offset));
                line.resize(static_cast<std::size_t>(offset));
                model.insert(model.begin() + b + 1, tail);
                break;
            }
            case 3:
            case 4: {
                // Across blocks, sometimes many whole ones at once.
                const int count = static_cast<int>(rng() % 3 == 0 ? rng() % 60 : rng() % 6);
                const int at = modelStart(static_cast<std::size_t>(b)) + offset;
                doc.removeText(at, count);
                if (count > 0) {
                    // The model is joined, cut and split again. The first line is told by its
                    // address, not by the joined text still being empty, because the first line
                    // can itself be empty by now.
                    std::string all;
                    for (const std::string& l : model)
                        all += (&l == &model.front() ? "" : "\n") + l;
                    // erase() throws for a start past the end, hence the min; a count that is too
                    // long it cuts by itself.
                    all.erase(static_cast<std::size_t>(std::min<int>(at, static_cast<int>(all.size()))),
                              static_cast<std::size_t>(count));
                    model.clear();
                    std::size_t from = 0;
                    for (std::size_t nl = all.find('\n'); nl != std::string::npos; nl = all.find('\n', from)) {
                        model.push_back(all.substr(from, nl - from));
                        from = nl + 1;
                    }
                    model.push_back(all.substr(from));
                }
                break;
            }
            default:
                // The text changes through the block and not through an edit call of the document,
                // yet the starts of the later blocks must still follow.
                doc.block(b).insertText(offset, "z", JxTextCharFormat());
                model[static_cast<std::size_t>(b)].insert(static_cast<std::size_t>(offset), "z");
                break;
            }
            if (grouped)
                doc.endEditBlock();
            // Read only: a block reached for change would make the document count again.
            const JxTextDocument& view = doc;
            ASSERT_EQ(view.blockCount(), static_cast<int>(model.size()));
            for (int i = 0; i < view.blockCount(); ++i) {
                ASSERT_EQ(view.block(i).text(), model[static_cast<std::size_t>(i)]) << i;
                ASSERT_EQ(view.block(i).blockNumber(), i);
                // The offset is added as it is, even in an empty line, so the expected value is
                // the start plus 1 throughout.
                ASSERT_EQ(doc.positionOf(i, 1), modelStart(static_cast<std::size_t>(i)) + 1) << i;
            }
            const int total = modelStart(model.size()) - 1;
            ASSERT_EQ(doc.characterCount(), total);
            // A block index past the end gives the position after the last block as if a line feed
            // followed it: the length plus 1.
            ASSERT_EQ(doc.positionOf(doc.blockCount() + 5, 0), total + 1);
            // Runs up to two past the end of the text, so the cut to the last block's end is
            // tested too.
            const int probe = static_cast<int>(rng() % static_cast<unsigned>(total + 3));
            JxTextBlockPosition expected{static_cast<int>(model.size()) - 1, static_cast<int>(model.back().size())};
            for (std::size_t i = 0; i < model.size(); ++i) {
                // A position at a line's end belongs to that line. With lines of 2 and 3
                // characters, 2 is {0, 2} and 3 is {1, 0}.
                if (probe <= modelStart(i) + static_cast<int>(model[i].size())) {
                    expected = {static_cast<int>(i), probe - modelStart(i)};
                    break;
                }
            }
            ASSERT_EQ(doc.findBlock(probe), expected) << probe;
        }
    }
}

// Thousands of lines, so that they lie in many chunks that edits split and empty: random
// edits, reads that make lines blocks and states set on them, checked against a model
// of the lines after each step.
TEST(JxTextDocumentTest, EditsOverManyChunksKeepTextPositionsAndStates)
{
    std::mt19937 rng(90);
    JxTextDocument doc;
    std::vector<std::string> model;
    std::vector<int> states;
    // Every 97th line is empty, the first included, so the join below goes by index; testing for
    // an empty string would lose the first line feed.
    for (int i = 0; i < 3000; ++i)
        model.push_back(i % 97 == 0 ? std::string() : "line " + std::to_string(i));
    std::string joined;
    for (std::size_t i = 0; i < model.size(); ++i)
        joined += (i ? "\n" : "") + model[i];
    doc.setPlainText(JxString(joined));
    states.assign(model.size(), -1);
    const auto modelStart = [&](std::size_t block) {
        long long p = 0;
        for (std::size_t i = 0; i < block; ++i)
            p += static_cast<long long>(model[i].size()) + 1;
        return static_cast<int>(p);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const int b = static_cast<int>(rng() % model.size());
        const std::size_t ub = static_cast<std::size_t>(b);
        const int offset = static_cast<int>(rng() % (model[ub].size() + 1));
        // Steps 50, 147 and so on. 70,000 is above 65,535, the largest value two bytes hold; the
        // offset drawn before stays valid because the line grows.
        if (step % 97 == 50) {
            // A long piece: its chunk's line ends no longer fit in two bytes each.
            const std::string piece(70'000, 'w');
            doc.insertTextInBlock(b, offset, JxString(piece), JxTextCharFormat());
            model[ub].insert(static_cast<std::size_t>(offset), piece);
        }
        switch (rng() % 7) {
        case 0:
            doc.insertTextInBlock(b, offset, "xy", JxTextCharFormat());
            model[ub].insert(static_cast<std::size_t>(offset), "xy");
            break;
        case 1:
            doc.removeTextInBlock(b, offset, 3);
            if (static_cast<std::size_t>(offset) < model[ub].size())
                model[ub].erase(static_cast<std::size_t>(offset), 3);
            break;
        case 2:
        case 3: {
            // Runs of line breaks: the chunk the line is in fills and splits.
            const int n = 1 + static_cast<int>(rng() % 40);
            // The first split cuts at the offset, the following ones at 0 of the block just made,
            // pushing the tail down. Three splits of "abcd" at 2 give "ab", two empty lines and
            // "cd".
            for (int k = 0; k < n; ++k) {
                doc.splitBlock(b + k, k == 0 ? offset : 0, JxTextBlockFormat());
                std::string& line = model[ub + static_cast<std::size_t>(k)];
                const std::string tail = line.substr(k == 0 ? static_cast<std::size_t>(offset) : 0);
                line.resize(k == 0 ? static_cast<std::size_t>(offset) : 0);
                model.insert(model.begin() + b + k + 1, tail);
                states.insert(states.begin() + b + k + 1, -1);
            }
            break;
        }
        case 4: {
            // Across lines, sometimes hundreds at once: chunks empty and go.
            const int count = static_cast<int>(rng() % 4 == 0 ? rng() % 9000 : rng() % 30);
            const int at = modelStart(ub) + offset;
            doc.removeText(at, count);
            std::string all;
            for (std::size_t i = 0; i < model.size(); ++i)
                all += (i ? "\n" : "") + model[i];
            const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(at), all.size());
            // Line feeds in the stretch to be removed, which is the number of lines merged into
            // line b. Their states go, right after b's, while b keeps its own; the count must be
            // taken before the erase.
            const std::size_t gone = std::count(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + static_cast<std::size_t>(count))), '\n');
            all.erase(from, static_cast<std::size_t>(count));
            states.erase(states.begin() + b + 1, states.begin() + b + 1 + static_cast<std::ptrdiff_t>(gone));
            model.clear();
            std::size_t start = 0;
            for (std::size_t nl = all.find('\n'); nl != std::string::npos; nl = all.find('\n', start)) {
                model.push_back(all.substr(start, nl - start));
                start = nl + 1;
            }
            model.push_back(all.substr(start));
            break;
        }
        case 5:
            // A highlighter's write keeps the line's text and the positions.
            doc.blockKeepingText(b).setUserState(step);
            states[ub] = step;
            break;
        default:
            doc.block(b).insertText(offset, "z", JxTextCharFormat());
            model[ub].insert(static_cast<std::size_t>(offset), "z");
            break;
        }
        ASSERT_EQ(doc.blockCount(), static_cast<int>(model.size()));
        ASSERT_EQ(states.size(), model.size());
        // The number of blocks is checked after each step; the walk over the lines, which start
        // out at 3,000, follows at every tenth.
        if (step % 10 != 0)
            continue;
        const JxTextDocument& view = doc;
        int position = 0;
        for (int i = 0; i < view.blockCount(); ++i) {
            const std::size_t ui = static_cast<std::size_t>(i);
            ASSERT_EQ(view.blockLength(i), static_cast<int>(model[ui].size())) << i;
            ASSERT_EQ(view.blockUserState(i), states[ui]) << i;
            ASSERT_EQ(doc.positionOf(i, 0), position) << i;
            ASSERT_EQ(doc.findBlock(position), (JxTextBlockPosition{i, 0})) << i;
            // Some lines read as blocks, the others left in their chunks.
            if (i % 5 == step % 5) {
                ASSERT_EQ(view.block(i).text(), model[ui]) << i;
                ASSERT_EQ(view.block(i).userState(), states[ui]) << i;
            }
            position += static_cast<int>(model[ui].size()) + 1;
        }
        ASSERT_EQ(doc.characterCount(), position - 1);
        std::string all;
        for (std::size_t i = 0; i < model.size(); ++i)
            all += (i ? "\n" : "") + model[i];
        ASSERT_EQ(doc.toPlainText(), all);
    }
}

// A plain text's lines cost the document their text and a few bytes each, in a few
// allocations per several hundred lines: no block, fragment or string per line.
TEST(JxTextDocumentTest, PlainLinesAreHeldCompactly)
{
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += "    int value" + std::to_string(i) + " = 7;\n";
    // Built before the counters are read, so that its own memory is not charged to the document.
    const JxString plain(text);
    JxTextDocument doc;
    const std::size_t calls = jx::test::allocationCount();
    const std::size_t live = jx::test::liveBytes();
    doc.setPlainText(plain);
    // At most 312 allocations for 20,001 lines, the last of them empty after the final line feed.
    // The bytes below may exceed the text by 8 a line, 160,008 in total.
    EXPECT_LE(jx::test::allocationCount() - calls, 20'000u / 64);
    EXPECT_LE(jx::test::liveBytes() - live, plain.size() + 8 * 20'001);
    ASSERT_EQ(doc.blockCount(), 20'001);
    EXPECT_EQ(doc.toPlainText(), plain);
}

// Dropping the first lines removes whole blocks without merging them into the first:
// the same blocks and the one change a merge and removal gives.
TEST(JxTextDocumentTest, RemovingWholeLeadingBlocksKeepsTheRest)
{
    JxTextDocument doc;
    doc.setPlainText("a\nbb\nccc\ndddd\neeeee");
    doc.block(3).setUserState(4);
    SignalLog log(doc);
    // The three lines and their line feeds take 2 + 3 + 4 = 9 characters, so the removal ends
    // exactly at a block's start.
    doc.removeText(0, doc.positionOf(3, 0));
    EXPECT_EQ(describeDocument(doc), (std::vector<std::string>{"0:dddd", "1:eeeee"}));
    EXPECT_EQ(log.events, sig({"blockCountChanged", "contentsChange(0,9,0)", "contentsChanged"}));
    // The first block keeps its own state, as after a merge.
    EXPECT_EQ(doc.block(0).userState(), -1);
    EXPECT_EQ(doc.characterCount(), 10);
    EXPECT_EQ(doc.findBlock(5), (JxTextBlockPosition{1, 0}));
}

// A log drops its oldest lines and appends new ones: the blocks the appends make hold
// only their own text and format, nothing of the dropped lines (their text, fragments,
// block format, state, user data, ranges or highlighted mark), and the dropped lines'
// user data goes with them.
TEST(JxTextDocumentTest, BlocksAppendedAfterATrimHoldNothingOfTheRemovedOnes)
{
    // Counts its own destruction, which shows when a block lets go of its user data. The counter
    // is declared before the document, so it is still there when the document is destroyed.
    struct Counted : JxTextBlockUserData {
        explicit Counted(int& gone) : gone_(gone) {}
        ~Counted() override { ++gone_; }
        int& gone_;
    };
    int gone = 0;
    JxTextDocument doc;
    const std::string longLine(3000, 'L');
    doc.setPlainText(JxString("first\nsecond\n" + longLine + "\nfourth\nkept\nlast"));
    std::vector<JxTextFormatRange> many;
    for (int r = 0; r < 100; ++r)
        many.push_back({r, 1, bold()});
    for (int i = 0; i < doc.blockCount(); ++i) {
        JxTextBlock& b = doc.block(i);
        b.insertText(0, "*", bold());
        b.setFormat(marked());
        b.setUserState(5);
        b.setUserData(new Counted(gone));
        b.setFormatRanges(many);
        std::vector<JxTextFormatRange> seen;
        b.formatRangesIn(0, 3, seen); // builds the ranges' index
        (void)b.text();
        // Set last, since the insert above would take the mark away again.
        b.setHighlighted(true);
    }
    // Ends at the start of block 4, so four blocks' user data goes and two of the six blocks stay.
    doc.removeText(0, doc.positionOf(4, 0));
    EXPECT_EQ(gone, 4);
    ASSERT_EQ(doc.blockCount(), 2);

    // Appended as the editor appends a line, and one split inside a line.
    const JxTextCharFormat plain;
    for (int i = 0; i < 3; ++i) {
        const int last = doc.blockCount() - 1;
        // Splitting at the end of the last block makes an empty one after it, which then gets its
        // text; the second of the three is bold.
        doc.splitBlock(last, doc.block(last).length(), JxTextBlockFormat());
        doc.insertTextInBlock(last + 1, 0, JxString("new" + std::to_string(i)), i == 1 ? bold() : plain);
    }
    // Cuts "*last" into "*la" and "st", so the new block comes from one with ranges, state and
    // user data and must take none of them.
    doc.splitBlock(1, 3, JxTextBlockFormat());
    doc.splitBlock(doc.blockCount() - 1, doc.block(doc.blockCount() - 1).length(), JxTextBlockFormat());

    EXPECT_EQ(describeDocument(doc),
              (std::vector<std::string>{"0:***|kept", "1:***|la", "2:st", "3:new0", "4:*new1*", "5:new2", "6:"}));
    EXPECT_EQ(doc.toPlainText(), "*kept\n*la\nst\nnew0\nnew1\nnew2\n");
    EXPECT_EQ(doc.characterCount(), 28);
    for (int i = 2; i < doc.blockCount(); ++i) {
        SCOPED_TRACE(i);
        const JxTextBlock& b = doc.block(i);
        EXPECT_EQ(b.format(), JxTextBlockFormat());
        EXPECT_EQ(b.userState(), -1);
        EXPECT_EQ(b.userData(), nullptr);
        EXPECT_TRUE(b.formatRanges().empty());
        std::vector<JxTextFormatRange> reached;
        // Asked through the stretch lookup as well, since an index left from a dropped block could
        // still answer where the list is empty.
        b.formatRangesIn(0, 1000, reached);
        EXPECT_TRUE(reached.empty());
        EXPECT_FALSE(b.isHighlighted());
        EXPECT_EQ(b.length(), static_cast<int>(b.text().size()));
    }
    // The kept lines keep what they had.
    EXPECT_EQ(doc.block(0).userState(), 5);
    EXPECT_EQ(doc.block(0).formatRanges().size(), many.size());
    EXPECT_EQ(doc.block(0).format(), marked());
    EXPECT_EQ(gone, 4);
    // Up to here the splits and inserts destroyed no user data; replacing the text frees that of
    // the last two blocks, 4 + 2 = 6.
    doc.setPlainText("");
    EXPECT_EQ(gone, 6);
}

// Every change of a block's text takes its highlighted mark; the highlighter's own writes
// keep it.
TEST(JxTextDocumentTest, BlockChangesClearTheHighlightedMark)
{
    const struct {
        const char* name;
        std::function<void(JxTextBlock&)> change;
        bool stays;
    } cases[] = {
        {"insert", [](JxTextBlock& b) { b.insertText(1, "x", JxTextCharFormat()); }, false},
        {"remove", [](JxTextBlock& b) { b.removeText(0, 1); }, false},
        {"remove a fragment", [](JxTextBlock& b) { b.removeFragment(0); }, false},
        {"append fragments",
         [](JxTextBlock& b) {
             JxTextBlock other;
             other.insertText(0, "tail", JxTextCharFormat());
             b.appendFragments(other);
         },
         false},
        {"split",
         [](JxTextBlock& b) {
             JxTextBlock tail;
             // The target is marked beforehand, so the split has to clear the mark on both sides,
             // not just on the block it cuts.
             tail.setHighlighted(true);
             b.splitInto(2, tail);
             EXPECT_FALSE(tail.isHighlighted());
         },
         false},
        {"remove nothing", [](JxTextBlock& b) { b.removeText(1, 0); }, true},
        {"ranges",
         [](JxTextBlock& b) {
             b.setFormatRanges({{0, 1, bold()}});
         },
         true},
        {"state", [](JxTextBlock& b) { b.setUserState(3); }, true},
        {"read the text", [](JxTextBlock& b) { (void)b.text(); }, true},
        {"normalise", [](JxTextBlock& b) { JxTextDocumentTestAccess::normalizeFragments(b); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JxTextBlock block;
        block.insertText(0, "abcd", JxTextCharFormat());
        block.setHighlighted(true);
        c.change(block);
        EXPECT_EQ(block.isHighlighted(), c.stays);
    }
}

} // namespace

namespace {

// The ranges that reach into [from, to), looked for one by one.
std::vector<jx::JxTextFormatRange> rangesReaching(const std::vector<jx::JxTextFormatRange>& all, int from, int to)
{
    std::vector<jx::JxTextFormatRange> out;
    // A range counts when its overlap with the stretch is not empty: start 3 and length 4 cover 3
    // to 6, which reaches into [6, 9) but not into [7, 9). Empty and negative lengths overlap
    // nothing. The end is computed in long long, so start + length cannot overflow an int.
    for (const jx::JxTextFormatRange& r : all)
        if (std::max<long long>(r.start, from) < std::min<long long>(static_cast<long long>(r.start) + r.length, to))
            out.push_back(r);
    return out;
}

bool sameRanges(const std::vector<jx::JxTextFormatRange>& a, const std::vector<jx::JxTextFormatRange>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length || !(a[i].format == b[i].format))
            return false;
    return true;
}

} // namespace

TEST(JxTextDocumentTest, RangesInAStretchComeInTheirOrderFromFewAndManyRanges)
{
    std::uint32_t seed = 5;
    // A small generator in unsigned 32-bit arithmetic, where wrapping is defined, so the numbers
    // are the same on each platform. Results lie between 0 and n - 1; n must not be 0.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>(((seed >> 16) & 0x7FFF) % n);
    };
    // Ten ranges, 5,000 in no order and 5,000 sorted by start must agree with the plain search;
    // for the large counts the number of ranges read is limited as well.
    for (const auto& [count, inOrder] : {std::pair{10, false}, std::pair{5000, false}, std::pair{5000, true}}) {
        SCOPED_TRACE(count);
        SCOPED_TRACE(inOrder ? "in order of start" : "in no order");
        // One block serves the three rounds, so that an index built for one round's ranges would
        // give wrong answers in the next if it were kept.
        JxTextBlock block;
        for (int round = 0; round < 3; ++round) {
            // Short tokens in no order, some long spans, empty and negative lengths.
            std::vector<JxTextFormatRange> ranges;
            for (int i = 0; i < count; ++i) {
                JxTextCharFormat f;
                // Neighbouring entries get different weights, so a swapped order is noticed even
                // where start and length agree.
                f.setFontWeight(100 * (i % 9));
                const int kind = next(20);
                // One kind in twenty is 300 or longer, one is empty or down to -4, the rest run
                // from 0 to 39.
                const int length = kind == 0 ? 300 + next(20000) : kind == 1 ? -next(5) : next(40);
                ranges.push_back({next(100000) - 50, length, f});
            }
            // A highlighter scanning its line adds them in order: found by bisection.
            if (inOrder)
                std::stable_sort(ranges.begin(), ranges.end(),
                                 [](const JxTextFormatRange& a, const JxTextFormatRange& b) { return a.start < b.start; });
            // The highlighter swaps its ranges in: an index of the old ones must go too.
            if (round == 1) {
                // A copy is handed over because the swap replaces what the vector holds, while
                // ranges is still needed for the comparison.
                std::vector<JxTextFormatRange> swapped = ranges;
                block.swapFormatRanges(swapped);
            } else {
                block.setFormatRanges(ranges);
            }
            for (int q = 0; q < 50; ++q) {
                const int from = next(100000) - 100;
                const int to = from + next(500);
                std::vector<JxTextFormatRange> got;
                block.formatRangesIn(from, to, got);
                ASSERT_TRUE(sameRanges(got, rangesReaching(ranges, from, to))) << "[" << from << ", " << to << ")";
                // What a question reads is the stretch's neighbourhood, not the list.
                if (count > 1000) {
                    EXPECT_LT(block.formatRangeList().lastRangesRead(), static_cast<std::size_t>(count) / 4);
                }
            }
        }
    }
}

// A block holds a range in 8 bytes while its lengths fit 24 bits and it has at most 255
// formats, in 12 after; either way every range comes back as it was given, in its order.
TEST(JxTextDocumentTest, FormatRangesComeBackAsGivenFromTheirCompactForm)
{
    auto weight = [](int w) {
        JxTextCharFormat f;
        f.setFontWeight(w);
        return f;
    };
    const struct {
        const char* name;
        std::function<std::vector<JxTextFormatRange>()> make;
        std::size_t bytesPerRange;
        std::size_t formatsAtMost;
    } cases[] = {
        {"two formats, short",
         [&] {
             std::vector<JxTextFormatRange> v;
             for (int i = 0; i < 1000; ++i)
                 v.push_back({i * 14, 7, weight(i % 2 ? 700 : 400)});
             return v;
         },
         8, 2},
        {"a length past 24 bits",
         [&] {
             // 1 << 24 is 16,777,216, one more than 24 bits hold, and this one range puts the
             // whole list into 12 bytes a range.
             std::vector<JxTextFormatRange> v{{0, 5, weight(700)}, {3, 1 << 24, weight(400)}, {9, 2, weight(700)}};
             return v;
         },
         12, 2},
        {"a negative length",
         [&] {
             std::vector<JxTextFormatRange> v{{4, 2, weight(700)}, {1, -3, weight(700)}};
             return v;
         },
         12, 1},
        {"300 formats",
         [&] {
             // 300 weights are more than the 255 formats of the short form. The starts fall from
             // 600 to 1, so a list sorted by start would not match.
             std::vector<JxTextFormatRange> v;
             for (int i = 0; i < 600; ++i)
                 v.push_back({600 - i, 1 + i % 5, weight(i % 300)});
             return v;
         },
         12, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JxTextFormatRange> given = c.make();
        JxTextBlock block;
        block.setFormatRanges(given);
        EXPECT_TRUE(sameRanges(block.formatRanges(), given));
        ASSERT_EQ(block.formatRangeCount(), given.size());
        const JxTextFormatRangeList& list = block.formatRangeList();
        EXPECT_LE(list.formats().size(), c.formatsAtMost);
        // What the list holds apart from its buffer of formats, to be compared with 8 or 12 bytes
        // a range.
        const std::size_t entryBytes = list.heldBytes() - list.formats().capacity() * sizeof(JxTextCharFormat);
        EXPECT_LE(entryBytes, 2 * c.bytesPerRange * given.size()) << "a growing buffer holds at most twice";
        EXPECT_GE(entryBytes, c.bytesPerRange * given.size());
        // A highlighter's way: built range by range, then swapped in.
        JxTextFormatRangeList built;
        for (const JxTextFormatRange& r : given)
            built.append(r.start, r.length, r.format);
        JxTextBlock other;
        other.swapFormatRanges(built);
        EXPECT_TRUE(built.empty());
        EXPECT_TRUE(sameRanges(other.formatRanges(), given));
    }
}
