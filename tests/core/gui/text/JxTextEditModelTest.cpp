// The rich text edit's model: HTML content, spans kept in step through typing and
// deleting, the whole-text operations dropping formatting, undo bringing it back, and in
// a large import the work of a key (runs looked at, allocations) and the bytes allocated.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/text/JxTextEditTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace jx {
namespace {

constexpr int kBackspace = 8, kReturn = 13, kLeft = 37, kRight = 39;

using test::OpenTextEdit;

JxRichSpanFormat bold()
{
    JxRichSpanFormat f;
    f.bold = true;
    return f;
}

JxRichSpanFormat italic()
{
    JxRichSpanFormat f;
    f.italic = true;
    return f;
}

// "text:b" for a bold run, "text:i" italic, "text" default, joined by "|".
std::string describe(const std::vector<JxRichSpan>& spans)
{
    std::string out;
    for (const JxRichSpan& span : spans) {
        if (!out.empty())
            out += '|';
        out += span.text;
        if (span.format == bold())
            out += ":b";
        else if (span.format == italic())
            out += ":i";
        else if (!(span.format == JxRichSpanFormat{}))
            out += ":?";
    }
    return out;
}

struct Shape {
    const char* name;
    const char* piece;
};

// The shapes a large document takes: one long line, many short lines, formatted prose.
constexpr Shape kShapes[] = {
    {"a run of <", "<"},
    {"entities", "&amp;"},
    {"line breaks", "<br>"},
    {"ordinary markup",
     "<p>Some <b>bold</b> and <i>italic</i> words, a <span style=\"color:#2563eb\">link-like run</span> "
     "and &lt;escaped&gt; text in a paragraph of prose.</p>\n"},
};

std::string repeated(const char* piece, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += piece;
    return out;
}

class TextEditModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new OpenTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFocus(true);
        JxObject::connect(edit_, &JxPlainTextEdit::textChanged, [this] { ++changes_; });
    }
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    bool key(int code)
    {
        KeyEvent e(code, false, false, false, 0, true, Event::KeyPress);
        e.setAccepted(false);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        return e.isAccepted();
    }
    void type(const std::u16string& text)
    {
        for (char16_t c : text) {
            KeyEvent e(0, false, false, false, c, true, Event::KeyPress);
            JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        }
    }
    // The cursor to a place through the arrow keys.
    void place(std::uint64_t at)
    {
        while (edit_->cursorPosition() > at)
            key(kLeft);
        while (edit_->cursorPosition() < at)
            key(kRight);
    }
    std::string spans() const { return describe(edit_->spans()); }
    // The spans spell the text.
    void expectInStep() const
    {
        JxString joined;
        for (const JxRichSpan& span : edit_->spans()) {
            EXPECT_FALSE(span.text.empty());
            joined += span.text;
        }
        EXPECT_EQ(joined, edit_->toPlainText());
    }

    void paint()
    {
        test::RecordingPainter painter;
        PaintEvent event(&painter, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &event);
    }
    struct KeyCost {
        std::uint64_t runs = 0;
        std::uint64_t bytesMeasured = 0;
        std::size_t keyAllocations = 0;
        std::size_t paintAllocations = 0;
    };
    // Imports the shape at about `bytes`, scrolls the middle of the text into view and
    // types there: the first key (which takes the undo state) and eight more, each with
    // its paint.
    KeyCost costOfKeysInTheMiddle(const Shape& shape, std::size_t bytes)
    {
        edit_->setHtml(repeated(shape.piece, bytes));
        const std::uint64_t middle = edit_->characterStart(edit_->length() / 2);
        edit_->setSelection(middle, middle);
        edit_->ensureCursorVisible();
        paint();
        KeyCost cost;
        const std::uint64_t runs = edit_->runsVisited_;
        const std::uint64_t measured = edit_->bytesMeasured_;
        for (int i = 0; i < 9; ++i) {
            const std::size_t beforeKey = test::allocationCount();
            KeyEvent e(0, false, false, false, i == 0 ? u'x' : u'y', true, Event::KeyPress);
            JxWidgetTestAccess::keyPressEvent(*edit_, &e);
            const std::size_t beforePaint = test::allocationCount();
            paint();
            cost.keyAllocations += beforePaint - beforeKey;
            cost.paintAllocations = std::max(cost.paintAllocations, test::allocationCount() - beforePaint);
        }
        cost.runs = edit_->runsVisited_ - runs;
        cost.bytesMeasured = edit_->bytesMeasured_ - measured;
        return cost;
    }

    std::unique_ptr<JxGuiApplication> app_;
    OpenTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
    int changes_ = 0;
};

TEST_F(TextEditModel, ConstructionKeepsThePlainEditsProperties)
{
    EXPECT_EQ(edit_->className(), JxString("JxTextEdit"));
    const auto chain = edit_->classHierarchy();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[chain.size() - 2], JxString("JxPlainTextEdit"));
    EXPECT_EQ(chain.back(), JxString("JxTextEdit"));
    EXPECT_TRUE(edit_->spans().empty());
    EXPECT_TRUE(edit_->lineFormats().empty());
    EXPECT_TRUE(edit_->tables().empty());
    EXPECT_FALSE(edit_->isReadOnly());
    EXPECT_EQ(edit_->font().family(), u"Segoe UI");
    EXPECT_EQ(edit_->cursor(), CursorType::IBeam);
    EXPECT_EQ(edit_->formatAt(0), JxRichSpanFormat{});
    EXPECT_EQ(edit_->insertionFormatAt(5), JxRichSpanFormat{});
}

TEST_F(TextEditModel, SetHtmlTakesTheImportAndSignalsOnlyANewText)
{
    edit_->setHtml("<b>JxStack</b><br><span style=\"color:#336699\">1.0</span>");
    EXPECT_EQ(edit_->toPlainText(), JxString("JxStack\n1.0"));
    EXPECT_EQ(changes_, 1);
    ASSERT_EQ(edit_->spans().size(), 3u);
    EXPECT_TRUE(edit_->formatAt(0).bold);
    EXPECT_FALSE(edit_->formatAt(7).bold);
    EXPECT_TRUE(edit_->formatAt(8).hasForeground);
    EXPECT_EQ(edit_->formatAt(8).foreground, (JxColor{0x33, 0x66, 0x99}));
    EXPECT_EQ(edit_->formatAt(99).foreground, (JxColor{0x33, 0x66, 0x99}));
    EXPECT_EQ(edit_->undoCount(), 0u);

    // The same plain text in other formats: stored, but no signal and no undo reset.
    place(edit_->length());
    type(u"!");
    ASSERT_EQ(edit_->undoCount(), 1u);
    changes_ = 0;
    auto& pending = detail::pendingRepaints_();
    const auto window = reinterpret_cast<std::uintptr_t>(edit_->nativeWindow().window);
    ASSERT_NE(window, 0u);
    pending.erase(window);
    edit_->setHtml("<i>JxStack</i><br>1.0!");
    EXPECT_EQ(changes_, 0);
    EXPECT_EQ(pending.count(window), 0u);
    EXPECT_EQ(edit_->undoCount(), 1u);
    EXPECT_TRUE(edit_->formatAt(0).italic);
    EXPECT_FALSE(edit_->formatAt(0).bold);
    edit_->setHtml("other");
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(pending.count(window), 1u);

    // Any bytes are accepted and leave the spans spelling the text.
    const std::string odd[] = {std::string("<b><i>\xC3", 7), "<table><tr><td>x", "&#99999;<<>>", std::string(3, '\0'),
                               ""};
    for (const std::string& html : odd) {
        SCOPED_TRACE(html);
        edit_->setHtml(html);
        expectInStep();
    }
}

TEST_F(TextEditModel, TypedTextContinuesTheFormatBeforeIt)
{
    struct Row {
        const char* name;
        const char* html;
        std::uint64_t at;
        const char* expected;
    };
    const Row rows[] = {
        {"after bold text", "<b>ab</b>cd", 2, "abx:b|cd"},
        {"at 0 of a text that starts bold", "<b>ab</b>cd", 0, "xab:b|cd"},
        {"at the end of plain text", "<b>ab</b>cd", 4, "ab:b|cdx"},
        {"at the boundary, plain before bold", "ab<b>cd</b>", 2, "abx|cd:b"},
        {"into an empty edit", "", 0, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setHtml(row.html);
        edit_->insertText(row.at, JxString("x"));
        EXPECT_EQ(spans(), row.expected);
        expectInStep();
    }
}

TEST_F(TextEditModel, SpanInsertionAndRemovalEdges)
{
    struct Row {
        const char* name;
        std::function<void(OpenTextEdit&)> act;
        const char* expected;
    };
    auto start = [](OpenTextEdit& e, std::vector<JxRichSpan> spans) { e.setRich(std::move(spans)); };
    const Row rows[] = {
        {"another format inside a run splits it in three",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("abcd"), {}}});
             e.insertRun(2, "X", bold());
         },
         "ab|X:b|cd"},
        {"the right neighbour's format at the left run's end joins the right run",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), {}}, {JxString("cd"), bold()}});
             e.insertRun(2, "X", bold());
         },
         "ab|Xcd:b"},
        {"a third format at a boundary stands alone after the left run",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), {}}, {JxString("cd"), bold()}});
             e.insertRun(2, "X", italic());
         },
         "ab|X:i|cd:b"},
        {"past the end appends to an equal last run",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), bold()}});
             e.insertRun(9, "X", bold());
         },
         "abX:b"},
        {"removing a whole middle run joins equal neighbours",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), {}}, {JxString("cd"), bold()}, {JxString("ef"), {}}});
             e.removeText(2, 2);
         },
         "abef"},
        {"removing across runs keeps their outer parts",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), {}}, {JxString("cd"), bold()}, {JxString("ef"), italic()}});
             e.removeText(1, 4);
         },
         "a|f:i"},
        {"removing past the spans does nothing",
         [&](OpenTextEdit& e) {
             start(e, {{JxString("ab"), bold()}});
             e.removeSpanText_(2, 5);
         },
         "ab:b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act(*edit_);
        EXPECT_EQ(spans(), row.expected);
    }

    // A colour behind a cleared flag plays no part: the two runs are one.
    JxRichSpanFormat red;
    red.foreground = {255, 0, 0};
    start(*edit_, {{JxString("ab"), {}}, {JxString("cd"), {}}});
    edit_->insertRun(4, "e", red);
    EXPECT_EQ(spans(), "abcde");
}

// Seeded insertions in three formats and removals against a format per byte: the runs
// give each byte its format, and none is empty or equal to its neighbour.
TEST_F(TextEditModel, SeededEditsKeepTheRunsAsAFormatPerByte)
{
    const JxRichSpanFormat formats[] = {{}, bold(), italic()};
    for (unsigned seed : {1u, 7u, 99u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        edit_->setRich({{JxString("abcdef"), {}}, {JxString("gh"), bold()}});
        std::vector<int> model = {0, 0, 0, 0, 0, 0, 1, 1};
        for (int step = 0; step < 300; ++step) {
            SCOPED_TRACE(step);
            const std::uint64_t position = rng() % (model.size() + 3);
            if (model.empty() || rng() % 3 != 0) {
                const int f = static_cast<int>(rng() % 3);
                const std::string text(1 + rng() % 4, static_cast<char>('a' + f));
                edit_->insertRun(position, text.c_str(), formats[f]);
                const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, model.size()));
                model.insert(model.begin() + at, text.size(), f);
            } else {
                const std::uint64_t count = 1 + rng() % 6;
                edit_->removeText(position, count);
                if (position < model.size())
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(position),
                                model.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position + count, model.size())));
            }
            ASSERT_EQ(edit_->length(), model.size());
            std::size_t at = 0;
            const std::vector<JxRichSpan> spans = edit_->spans();
            for (std::size_t i = 0; i < spans.size(); ++i) {
                ASSERT_FALSE(spans[i].text.empty());
                if (i > 0) {
                    ASSERT_FALSE(spans[i].format == spans[i - 1].format);
                }
                for (std::size_t k = 0; k < spans[i].text.size(); ++k, ++at)
                    ASSERT_TRUE(spans[i].format == formats[model[at]]) << "byte " << at;
            }
            ASSERT_EQ(at, model.size());
            for (std::uint64_t probe : {std::uint64_t{0}, position, static_cast<std::uint64_t>(model.size() / 2)}) {
                if (probe < model.size()) {
                    ASSERT_TRUE(edit_->formatAt(probe) == formats[model[probe]]) << "at " << probe;
                }
            }
        }
    }
}

TEST_F(TextEditModel, DirectInsertionNeverSplitsACharacter)
{
    // "é" is two bytes; a caller's position 1 lands inside it.
    edit_->setHtml("<b>\xC3\xA9</b>z");
    edit_->insertText(1, JxString("x"));
    EXPECT_EQ(edit_->toPlainText(), JxString("x\xC3\xA9z"));
    EXPECT_EQ(spans(), "x\xC3\xA9:b|z");
    edit_->insertText(99, JxString("!"));
    EXPECT_EQ(edit_->toPlainText(), JxString("x\xC3\xA9z!"));
    expectInStep();

    // Every position inside a character of two, three and four bytes, at the start of
    // the text and after another character, goes back to that character's start.
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (const std::string before : {"", "a"}) {
            for (std::size_t inside = 1; inside < character.size(); ++inside) {
                SCOPED_TRACE(before + character + " at byte " + std::to_string(inside));
                edit_->setHtml(JxString(before + "<b>" + character + "</b>z"));
                edit_->insertText(before.size() + inside, JxString("x"));
                EXPECT_EQ(edit_->toPlainText(), JxString(before + "x" + character + "z"));
                if (before.empty()) {
                    EXPECT_EQ(spans(), "x" + character + ":b|z");
                }
                expectInStep();
            }
        }
    }
}

TEST_F(TextEditModel, WholeTextOperationsDropTheFormatting)
{
    const char* html = "<h1>Title</h1><ul><li><b>one</b></li></ul>";
    struct Row {
        const char* name;
        std::function<void(JxTextEdit&)> act;
        const char* text;
    };
    const Row rows[] = {
        {"setPlainText with the same text", [](JxTextEdit& e) { e.setPlainText(e.toPlainText()); }, nullptr},
        {"setPlainText with another text", [](JxTextEdit& e) { e.setPlainText(JxString("new")); }, "new"},
        {"appendPlainText", [](JxTextEdit& e) { e.appendPlainText(JxString("more")); }, nullptr},
        {"clear", [](JxTextEdit& e) { e.clear(); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        edit_->setHtml(html);
        ASSERT_FALSE(edit_->lineFormats().empty());
        ASSERT_GT(edit_->spans().size(), 1u);
        row.act(*edit_);
        if (row.text != nullptr) {
            EXPECT_EQ(edit_->toPlainText(), JxString(row.text));
        }
        EXPECT_TRUE(edit_->lineFormats().empty());
        if (edit_->isEmpty()) {
            EXPECT_TRUE(edit_->spans().empty());
        } else {
            ASSERT_EQ(edit_->spans().size(), 1u);
            EXPECT_EQ(edit_->spans()[0].format, JxRichSpanFormat{});
        }
        expectInStep();
    }
    // clear on an empty edit still drops what is left.
    edit_->clear();
    edit_->setHtml("");
    edit_->clear();
    EXPECT_TRUE(edit_->spans().empty());
}

TEST_F(TextEditModel, UndoBringsBackSpansLineFormatsAndTables)
{
    edit_->setHtml("<h1><b>Head</b></h1><table border=2><tr><td>c</td></tr></table>tail");
    const std::vector<JxRichSpan> spans0 = edit_->spans();
    const std::vector<JxRichLineFormat> lines0 = edit_->lineFormats();
    const std::vector<JxRichTable> tables0 = edit_->tables();
    ASSERT_FALSE(tables0.empty());
    ASSERT_FALSE(lines0.empty());
    const JxString text0 = edit_->toPlainText();

    place(edit_->length());
    type(u"xy");
    const JxString text1 = edit_->toPlainText();
    ASSERT_EQ(text1, text0 + "xy");
    // The same text in other formats, without a table; the undo state stays.
    std::string html = "<i>";
    html += text1;
    html += "</i>";
    for (std::size_t at; (at = html.find('\n')) != std::string::npos;)
        html.replace(at, 1, "<br>");
    edit_->setHtml(html);
    ASSERT_EQ(edit_->toPlainText(), text1);
    ASSERT_TRUE(edit_->tables().empty());
    const std::vector<JxRichSpan> spans1 = edit_->spans();

    edit_->undo();
    EXPECT_EQ(edit_->toPlainText(), text0);
    EXPECT_EQ(edit_->spans(), spans0);
    EXPECT_EQ(edit_->lineFormats(), lines0);
    EXPECT_EQ(edit_->tables(), tables0);

    edit_->redo();
    EXPECT_EQ(edit_->toPlainText(), text1);
    EXPECT_EQ(edit_->spans(), spans1);
    EXPECT_TRUE(edit_->tables().empty());

    // Backspace in bold text, undone, gives the bold run back whole.
    edit_->setHtml("ab<b>cde</b>");
    place(5);
    key(kBackspace);
    key(kBackspace);
    EXPECT_EQ(spans(), "ab|c:b");
    edit_->undo();
    EXPECT_EQ(spans(), "ab|cde:b");
}

TEST_F(TextEditModel, ALineBreakLeavesTheLineFormatOnItsLine)
{
    edit_->setHtml("<h1>Head</h1>body");
    ASSERT_EQ(edit_->lineFormats().at(0).headingLevel, 1);
    place(0);
    ASSERT_TRUE(key(kReturn));
    EXPECT_EQ(edit_->toPlainText(), JxString("\nHead\nbody"));
    EXPECT_EQ(edit_->lineFormats().at(0).headingLevel, 1);
    expectInStep();
}

TEST_F(TextEditModel, AStoreChangeAroundTheSpansResetsThemToOneRun)
{
    edit_->setHtml("<b>ab</b>cd");
    edit_->textStore_.setText(JxString("wxyz"));
    edit_->syncSpans_();
    EXPECT_EQ(spans(), "wxyz");
    edit_->textStore_.setText(JxString());
    edit_->syncSpans_();
    EXPECT_TRUE(edit_->spans().empty());
}

TEST_F(TextEditModel, ReadOnlyRefusesEditsAndKeepsTheFormatting)
{
    edit_->setHtml("<b>ab</b>cd");
    edit_->setReadOnly(true);
    place(2);
    type(u"x");
    key(kBackspace);
    key(kReturn);
    EXPECT_EQ(edit_->toPlainText(), JxString("abcd"));
    EXPECT_EQ(spans(), "ab:b|cd");
    EXPECT_EQ(edit_->undoCount(), 0u);
}

TEST_F(TextEditModel, TypedKeysLookAtTheRunsAroundThemWhateverTheLength)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const KeyCost small = costOfKeysInTheMiddle(shape, 64u << 10);
        const KeyCost large = costOfKeysInTheMiddle(shape, 1u << 20);
        // Nine keys and paints of a window's rows: a walk from the start of the text
        // would look at tens of thousands of runs in the large document.
        EXPECT_LE(large.runs, 2000u);
        EXPECT_LE(large.runs, small.runs + 64);
        // A paint lays out what its rows show (16 KB of a long run at most) for the runs
        // and once more for the caret, not the line up to the caret half a megabyte on.
        EXPECT_LE(large.bytesMeasured, 9u * 40u * 1024u);
        // The undo state copies the run list whole, not a record per run; a paint
        // allocates for the rows it draws.
        EXPECT_LE(large.keyAllocations, small.keyAllocations + 4);
        EXPECT_LE(large.paintAllocations, 400u);
        EXPECT_TRUE(edit_->toPlainText().find("xyyyyyyyy") != JxString::npos);
    }
}

TEST_F(TextEditModel, AnImportAllocatesInProportionToItsMarkup)
{
    constexpr std::size_t kBytes = 1u << 20;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::string html = repeated(shape.piece, kBytes);
        edit_->clear();
        const std::size_t bytes = test::allocatedBytes();
        const std::size_t calls = test::allocationCount();
        edit_->setHtml(html);
        const double perByte = static_cast<double>(test::allocatedBytes() - bytes) / static_cast<double>(html.size());
        // Every byte allocated counts, freed or not: the text (and its room while it
        // grows), its line starts and the runs; a record per element would be tens of
        // bytes per byte.
        EXPECT_LE(perByte, 5.0);
        // Allocations grow with the elements' formats and short texts, not one or more
        // per element of a kind seen before.
        EXPECT_LE(test::allocationCount() - calls, html.size() / 32 + 64);
        ASSERT_GT(edit_->length(), 0u);
    }
}

} // namespace
} // namespace jx
