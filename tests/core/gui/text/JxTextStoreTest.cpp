/*
 * Checks a text store built from pieces against a plain std::string that gets the same edits. The
 * expected line starts are computed afresh from the string, and a shared check compares the
 * pieces, the sums, the text and the line index with it. Small fixed cases pin the edge behaviour,
 * and seeded random edits, heavy fragmentation and a log trimmed at its front test longer
 * histories. Stores filled by setText and stores filled by insert alone are both covered, since
 * their lookups take different paths.
 */
#include "core/gui/text/JxTextStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace jx;

// The start of each line, counted in bytes. There is one entry more than there are line feeds: an
// empty text gives {0}, and "x\n" gives {0, 2}, the last being the empty line after the feed.
std::vector<std::uint64_t> modelLineStarts(const std::string& text)
{
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

// The store's own sums must match its pieces, and its text and index the model's.
void expectMatches(const JxTextStore& store, const std::string& model)
{
    std::uint64_t length = 0;
    int newlines = 0;
    for (const JxTextPiece& piece : store.pieces()) {
        // Edits must drop a piece they empty, not keep it with length 0.
        EXPECT_GT(piece.length, 0u);
        length += piece.length;
        newlines += piece.newlineCount;
    }
    EXPECT_EQ(store.length(), length);
    EXPECT_EQ(store.newlineCount(), newlines);
    // A failed ASSERT leaves only this function, so callers in loops test HasFailure themselves to
    // stop at the first bad step.
    ASSERT_EQ(store.toString(), model);
    EXPECT_TRUE(store.equals(model));
    EXPECT_EQ(store.length(), model.size());
    const auto starts = modelLineStarts(model);
    EXPECT_EQ(store.newlineCount(), static_cast<int>(starts.size()) - 1);
    // A store without a valid index is not asked for it here; its line feed count has been checked
    // above in either case.
    if (store.lineStartsValid()) {
        EXPECT_EQ(store.lineStarts(), starts);
    }
}

struct Op {
    enum Kind { Insert, Remove } kind;
    std::uint64_t position;
    std::uint64_t count; // Remove only
    std::string text;    // Insert only
};

// The expected charAt and lineOfPosition at one position. At or past the end the character is 0
// and the line is the last one, as for {99, 0, 2}.
struct StoreProbe {
    std::uint64_t position;
    char ch;
    int line;
};

struct StoreCase {
    const char* name;
    std::string initial;
    std::vector<Op> ops;
    std::string text;
    std::vector<std::uint64_t> lineStarts;
    std::vector<StoreProbe> probes;
    std::vector<std::pair<int, std::uint64_t>> lineStartsOf;
};

TEST(JxTextStoreTest, OperationsGiveTextIndexAndLookups)
{
    // In the case across pieces, the inserts give "l0\nn\nl1\nlm\n2\nl3\n", and taking 9 bytes
    // from position 2 joins "l0" to "2\nl3\n". The removal with UINT64_MAX needs the count cut to
    // the bytes left before it is added to the position, since 1 + UINT64_MAX wraps to 0.
    const std::vector<StoreCase> cases = {
        {"empty", "", {}, "", {0}, {{5, 0, 0}, {0, 0, 0}}, {{0, 0}, {1, 0}, {-3, 0}}},
        {"insert with line feeds",
         "ab\ncd",
         {{Op::Insert, 1, 0, "X\nY"}},
         "aX\nYb\ncd",
         {0, 3, 6},
         {{0, 'a', 0}, {2, '\n', 0}, {3, 'Y', 1}, {6, 'c', 2}, {8, 0, 2}, {99, 0, 2}},
         {{1, 3}, {2, 6}, {3, 8}, {99, 8}}},
        {"remove the first byte", "hello", {{Op::Remove, 0, 1, ""}}, "ello", {0}, {{0, 'e', 0}}, {}},
        // Cutting at the start used to shift the end's piece index: nothing was erased
        // and the length still dropped to 2.
        {"remove inside one piece", "hello", {{Op::Remove, 1, 3, ""}}, "ho", {0}, {{1, 'o', 0}}, {}},
        {"remove across pieces with line feeds",
         "l0\nl1\nl2\nl3\n",
         {{Op::Insert, 3, 0, "n\n"}, {Op::Insert, 9, 0, "m\n"}, {Op::Remove, 2, 9, ""}},
         "l02\nl3\n",
         {0, 4, 7},
         {{2, '2', 0}, {3, '\n', 0}, {4, 'l', 1}, {6, '\n', 1}, {7, 0, 2}},
         {{1, 4}, {2, 7}}},
        {"insert past the end appends", "ab", {{Op::Insert, 99, 0, "\nc"}}, "ab\nc", {0, 3}, {{3, 'c', 1}}, {}},
        {"remove with count 0 changes nothing", "ab\n", {{Op::Remove, 0, 0, ""}}, "ab\n", {0, 3}, {}, {}},
        {"remove past the end is cut", "ab\ncd", {{Op::Remove, 1, UINT64_MAX, ""}}, "a", {0}, {}, {{1, 1}}},
        {"remove at the end does nothing", "ab", {{Op::Remove, 2, 4, ""}}, "ab", {0}, {}, {}},
        {"insert into a store without setText", "",
         {{Op::Insert, 0, 0, "a\nb"}, {Op::Insert, 1, 0, "\n"}},
         "a\n\nb",
         {},
         {{2, '\n', 1}, {3, 'b', 2}},
         {{1, 2}, {2, 3}, {3, 4}}},
        {"typing in sequence", "x\n",
         {{Op::Insert, 0, 0, "a"}, {Op::Insert, 1, 0, "b"}, {Op::Insert, 2, 0, "\n"}, {Op::Remove, 1, 1, ""}},
         "a\nx\n",
         {0, 2, 4},
         {{1, '\n', 0}},
         {}},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        JxTextStore store;
        // Building a std::string makes this compare the characters and not the pointers. The case
        // named here starts with an empty text, so the model needs no special treatment.
        if (c.name != std::string("insert into a store without setText"))
            store.setText(c.initial);
        std::string model = c.initial;
        for (const Op& op : c.ops) {
            if (op.kind == Op::Insert) {
                store.insert(op.position, op.text);
                // std::string throws for a position past its end where the store appends, so the
                // model's position is cut first.
                model.insert(std::min<std::size_t>(op.position, model.size()), op.text);
            } else {
                store.remove(op.position, op.count);
                // The store ignores a removal past the end, but erase would throw there.
                if (op.position < model.size())
                    model.erase(op.position, op.count);
            }
        }
        EXPECT_EQ(model, c.text);
        expectMatches(store, c.text);
        if (!c.lineStarts.empty()) {
            EXPECT_EQ(store.lineStarts(), c.lineStarts);
        }
        for (const StoreProbe& p : c.probes) {
            EXPECT_EQ(store.charAt(p.position), p.ch) << p.position;
            EXPECT_EQ(store.lineOfPosition(p.position), p.line) << p.position;
        }
        for (auto [line, start] : c.lineStartsOf)
            EXPECT_EQ(store.lineStart(line), start) << line;
        EXPECT_EQ(store.text(store.length(), 5), "");
        EXPECT_EQ(store.text(0, 0), "");
        // The largest count must give the rest of the text, without overflow in position plus
        // count.
        EXPECT_EQ(store.text(0, UINT64_MAX), c.text);
        // The slice leaves out the first and last byte. For texts under 2 bytes, size() - 2 would
        // wrap around.
        if (c.text.size() > 2) {
            EXPECT_EQ(store.text(1, c.text.size() - 2), c.text.substr(1, c.text.size() - 2));
        }
    }
}

TEST(JxTextStoreTest, RemoveOfTheFirstByteKeepsOneBasePiece)
{
    JxTextStore store;
    store.setText("hello");
    store.remove(0, 1);
    // Cutting the front only moves the start of the piece: it still points into the base text, now
    // at offset 1, and no empty piece stays before it.
    ASSERT_EQ(store.pieces().size(), 1u);
    EXPECT_EQ(store.pieces()[0].source, JxTextPiece::kBase);
    EXPECT_EQ(store.pieces()[0].offset, 1u);
    EXPECT_EQ(store.toString(), "ello");
}

// Random edits against a std::string, checking the whole state after every step; the
// second store never had setText, so its lookups walk the pieces instead of the index.
TEST(JxTextStoreTest, SeededRandomEditsMatchAStringModel)
{
    // Bytes are drawn one by one, so the two bytes of the accented letter can be split or come
    // alone: the store must work on bytes, not characters. The sizeof minus 1 leaves out the
    // closing zero.
    const char alphabet[] = "ab\n\xc3\xa9 ";
    for (unsigned seed : {1u, 2u, 3u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        JxTextStore indexed;
        JxTextStore walked;
        // Asked by lookups only, never for its whole index: edits on one line move the
        // starts after it by a deferred shift that the lookups must see.
        JxTextStore looked;
        std::string model = "first\nsecond\n\nthird";
        indexed.setText(model);
        // Inserting the starting text instead of setting it is what leaves this store without an
        // index.
        walked.insert(0, model);
        looked.setText(model);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            // Reaches up to 2 past the end, so appending by a position too large and removing
            // nothing both occur.
            const std::uint64_t position = rng() % (model.size() + 3);
            // Three steps in five insert 0 to 5 bytes, the others remove 0 to 8. That averages
            // about 1.5 bytes in and at most 1.6 out per step, so the text tends to stay short and
            // its ends are hit often.
            if (rng() % 5 < 3) {
                std::string text(rng() % 6, 'a');
                for (char& ch : text)
                    ch = alphabet[rng() % (sizeof alphabet - 1)];
                indexed.insert(position, text);
                walked.insert(position, text);
                looked.insert(position, text);
                model.insert(std::min<std::size_t>(position, model.size()), text);
            } else {
                const std::uint64_t count = rng() % 9;
                indexed.remove(position, count);
                walked.remove(position, count);
                looked.remove(position, count);
                if (position < model.size())
                    model.erase(position, count);
            }
            expectMatches(indexed, model);
            expectMatches(walked, model);
            ASSERT_FALSE(testing::Test::HasFailure());
            const auto starts = modelLineStarts(model);
            const std::uint64_t probe = rng() % (model.size() + 2);
            // The first start beyond the position belongs to the next line, so the one before it
            // is the answer. With starts {0, 6, 13, 14} and position 13, upper_bound gives index 3
            // and the line is 2.
            const int line = static_cast<int>(std::upper_bound(starts.begin(), starts.end(),
                                                               std::min<std::uint64_t>(probe, model.size())) -
                                              starts.begin() - 1);
            EXPECT_EQ(indexed.lineOfPosition(probe), line);
            EXPECT_EQ(walked.lineOfPosition(probe), line);
            ASSERT_EQ(looked.lineCount(), static_cast<int>(starts.size()));
            // Goes over all the lines, not just a random one, because a shift not yet applied
            // could leave only the later starts wrong.
            for (std::size_t i = 0; i < starts.size(); ++i) {
                ASSERT_EQ(looked.lineStart(static_cast<int>(i)), starts[i]) << i;
                ASSERT_EQ(looked.lineOfPosition(starts[i]), static_cast<int>(i));
            }
            EXPECT_EQ(looked.lineOfPosition(probe), line);
            // Can be one past the last line, where the start is the text length.
            const int someLine = static_cast<int>(rng() % (starts.size() + 1));
            const std::uint64_t start = someLine < static_cast<int>(starts.size()) ? starts[someLine] : model.size();
            EXPECT_EQ(indexed.lineStart(someLine), start);
            EXPECT_EQ(walked.lineStart(someLine), start);
            EXPECT_EQ(indexed.charAt(probe), probe < model.size() ? model[probe] : 0);
            const std::uint64_t n = rng() % 7;
            EXPECT_EQ(walked.text(probe, n), probe < model.size() ? model.substr(probe, n) : "");
        }
    }
}

// Thousands of scattered one-byte edits make thousands of pieces, more than one chunk
// of them holds; the text and index must stay right across the chunk edges.
TEST(JxTextStoreTest, ManyPiecesStayInStep)
{
    std::mt19937 rng(99);
    JxTextStore store;
    std::string model(3000, 'a');
    for (std::size_t i = 0; i < model.size(); i += 7)
        model[i] = '\n';
    store.setText(model);
    for (int step = 0; step < 6000; ++step) {
        const std::uint64_t position = rng() % (model.size() + 1);
        if (step % 4 != 3) {
            // The letters run from b to u, so inserted bytes never look like the a of the base
            // text and a mixed-up piece shows in the comparison.
            const std::string text(1, step % 5 == 0 ? '\n' : static_cast<char>('b' + step % 20));
            store.insert(position, text);
            model.insert(position, text);
        } else {
            const std::uint64_t count = 1 + rng() % 2;
            store.remove(position, count);
            if (position < model.size())
                model.erase(position, count);
        }
        // Comparing the whole text and index is costly at this size, so it is done every 500 steps
        // and after the last one.
        if (step % 500 == 0 || step == 5999) {
            SCOPED_TRACE(step);
            expectMatches(store, model);
            ASSERT_FALSE(testing::Test::HasFailure());
        }
    }
    // Makes sure the edits really left the text in many pieces; otherwise the checks below would
    // prove little.
    EXPECT_GT(store.pieces().size(), 1000u);
    const std::uint64_t middle = model.size() / 2;
    EXPECT_EQ(store.text(middle - 100, 200), model.substr(middle - 100, 200));
    EXPECT_EQ(store.charAt(middle), model[middle]);
    // One removal over many chunks.
    store.remove(100, model.size() - 200);
    // Only the first and the last 100 bytes remain.
    model.erase(100, model.size() - 200);
    expectMatches(store, model);
}

// A log that appends at its end and drops lines at its start for good: the removed bytes
// are given back now and then, so what the store holds stays bounded, and the text, the
// lines and the index stay right across each compaction.
TEST(JxTextStoreTest, AGrowingLogTrimmedAtTheFrontStaysBounded)
{
    JxTextStore store;
    std::string model;
    for (int i = 0; i < 500; ++i)
        model += "line " + std::to_string(i) + " " + std::string(80, 'x') + "\n";
    store.setText(model);
    // The peaks over the run: mostHeld is what the store kept, longest is the text before a cut.
    // The sum passed counts the bytes ever put in, removed or not.
    std::uint64_t mostHeld = 0;
    std::uint64_t longest = 0;
    std::uint64_t passed = model.size();
    for (int round = 0; round < 3000; ++round) {
        const std::string line = "appended " + std::to_string(round) + " " + std::string(60, 'y') + "\n";
        store.insert(store.length(), line);
        model += line;
        passed += line.size();
        longest = std::max<std::uint64_t>(longest, model.size());
        if (round % 10 == 9) {
            const std::uint64_t cut = store.lineStart(10);
            store.remove(0, cut);
            model.erase(0, cut);
        }
        mostHeld = std::max(mostHeld, store.heldBytes());
        if (round % 250 == 0 || round == 2999) {
            SCOPED_TRACE(round);
            expectMatches(store, model);
            ASSERT_FALSE(testing::Test::HasFailure());
            // The last byte is a line feed and belongs to the line it ends, not to the empty line
            // after it.
            EXPECT_EQ(store.lineOfPosition(model.size() - 1), store.newlineCount() - 1);
        }
    }
    // Some 260 KB went through a log of some 40 KB: the store held at most twice the
    // log, the slack and one removal.
    EXPECT_GT(passed, 250'000u);
    // A store that never gave removed bytes back would hold about as much as passed.
    EXPECT_LT(store.heldBytes(), passed / 2);
    // The 1000 covers one removal: ten lines of at most 90 bytes each make 900.
    EXPECT_LE(mostHeld, 2 * longest + JxTextStore::kCompactSlack + 1000);
}

} // namespace
