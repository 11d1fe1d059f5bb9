// The rich text edit holding a large import: a typed key with its paint looks at the
// runs around it, whatever the length, and an import allocates in proportion to its
// markup, not per element. Work is counted (runs looked at, allocations and bytes).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/text/JxTextEdit.h"

#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/style/JxAllocationCount.h"
#include "core/gui/text/JxTextEditTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace jx {
namespace {

using test::OpenTextEdit;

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

class TextEditLarge : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        edit_ = new OpenTextEdit;
        window_ = std::make_unique<test::TestWindow>(edit_);
        window_->show();
        edit_->setFocus(true);
    }
    void TearDown() override
    {
        window_.reset();
        delete edit_;
        app_.reset();
    }
    void paint()
    {
        test::RecordingPainter painter;
        PaintEvent event(&painter, edit_->rect());
        JxWidgetTestAccess::paintEvent(*edit_, &event);
    }
    void typeAndPaint(char16_t c)
    {
        KeyEvent e(0, false, false, false, c, true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*edit_, &e);
        paint();
    }

    struct KeyCost {
        std::uint64_t runs = 0;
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
        return cost;
    }

    std::unique_ptr<JxGuiApplication> app_;
    OpenTextEdit* edit_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
};

TEST_F(TextEditLarge, TypedKeysLookAtTheRunsAroundThemWhateverTheLength)
{
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const KeyCost small = costOfKeysInTheMiddle(shape, 64u << 10);
        const KeyCost large = costOfKeysInTheMiddle(shape, 1u << 20);
        // Nine keys and paints of a window's rows: a walk from the start of the text
        // would look at tens of thousands of runs in the large document.
        EXPECT_LE(large.runs, 2000u);
        EXPECT_LE(large.runs, small.runs + 64);
        // The undo state copies the run list whole, not a record per run; a paint
        // allocates for the rows it draws.
        EXPECT_LE(large.keyAllocations, small.keyAllocations + 4);
        EXPECT_LE(large.paintAllocations, 400u);
        EXPECT_TRUE(edit_->toPlainText().find("xyyyyyyyy") != JxString::npos);
    }
}

TEST_F(TextEditLarge, AnImportAllocatesInProportionToItsMarkup)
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
