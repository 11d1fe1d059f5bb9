// The frame's box against a recording painter: shapes, corner rules, transparent fills,
// line widths and the frame width its subclasses inset by.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/widgets/JxFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jx {
namespace {

// Checks the frame's drawing by comparing complete lists of painter calls, so an extra, missing or
// reordered call fails as well as a wrong value. paintFrame sends one paint event straight to a
// frame's paintEvent, FramePainter turns the calls it records into FrameCalls, and the tables hold
// the expected lists. A null sheet in a table keeps the template a frame starts with, while an
// empty string replaces it and brings out other defaults.
struct FrameCall {
    std::string op;
    JxRect rect;
    JxColor fill;
    JxColor border;
    int width = 0;
    int radius = 0;
    friend bool operator==(const FrameCall&, const FrameCall&) = default;
};

std::ostream& operator<<(std::ostream& os, const FrameCall& c)
{
    return os << c.op << " (" << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height
              << ") fill " << c.fill.r << "/" << c.fill.g << "/" << c.fill.b << " border " << c.border.r << "/"
              << c.border.g << "/" << c.border.b << " w" << c.width << " r" << c.radius;
}

// clear and drawText leave no record, so a call to either would go unnoticed here.
class FramePainter final : public JxPainter {
public:
    std::vector<FrameCall> calls;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int w) override
    {
        calls.push_back({"fillRect", r, f, b, w, 0});
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int w) override
    {
        calls.push_back({"rounded", r, f, b, w, radius});
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { calls.push_back({"drawRect", r, {}, c, w, 0}); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        // The rectangle holds the two end points: its width and height are x2 and y2, not extents.
        calls.push_back({"line", {x1, y1, x2, y2}, {}, c, w, 0});
    }
    void drawText(const JxRect&, const JxString&, int, const JxColor&, const JxFont&) override {}
};

// Fill and border colour of the template, and also of a frame whose sheet is empty.
constexpr JxColor kWhite{255, 255, 255};
constexpr JxColor kEdge{220, 224, 232};

std::vector<FrameCall> paintFrame(JxFrame& frame)
{
    FramePainter painter;
    PaintEvent e(&painter, frame.rect());
    // Called directly, with the whole frame as the dirty rectangle; no window or event loop takes
    // part.
    JxWidgetTestAccess::paintEvent(frame, &e);
    return painter.calls;
}

struct FrameCase {
    const char* name;
    int shape;
    const char* sheet; // null: the frame's template
    JxSize size;
    std::vector<FrameCall> expected;
};

// One radius serves the whole box, the largest corner: 8 for corners of 0 and 8. The corners of 0
// are then squared with 8 x 8 fills, and since these cover the border, the edges are drawn again
// afterwards, the top one from x 8 where the curve ends. Corners of 4 and 8 get no squaring. With
// uneven corners the radius stops at half the height, 10 / 2 = 5, while even corners of 12 are
// passed on as they are.
TEST(JxFrame, PaintsItsBoxFromTheResolvedStyle)
{
    const FrameCase cases[] = {
        {"plain frame: no box", 0, nullptr, {100, 40}, {}},
        {"shape 1 with the template", 1, nullptr, {100, 40}, {{"rounded", {0, 0, 100, 40}, kWhite, kEdge, 1, 12}}},
        {"radius 0, top left 8: squared corners, edges redrawn",
         1,
         "JxFrame { background-color: white; border-color: rgb(1, 2, 3); border-width: 2px; border-radius: 0px;"
         " border-top-left-radius: 8px }",
         {100, 40},
         {{"rounded", {0, 0, 100, 40}, kWhite, {1, 2, 3}, 2, 8},
          {"fillRect", {92, 0, 8, 8}, kWhite, kWhite, 0, 0},
          {"fillRect", {92, 32, 8, 8}, kWhite, kWhite, 0, 0},
          {"fillRect", {0, 32, 8, 8}, kWhite, kWhite, 0, 0},
          {"line", {8, 0, 100, 0}, {}, {1, 2, 3}, 2, 0},
          {"line", {0, 40, 100, 40}, {}, {1, 2, 3}, 2, 0},
          {"line", {0, 8, 0, 40}, {}, {1, 2, 3}, 2, 0},
          {"line", {100, 0, 100, 40}, {}, {1, 2, 3}, 2, 0}}},
        {"corners 4 and 8: radius 8 everywhere",
         1,
         "JxFrame { background-color: white; border-color: black; border-width: 1px; border-radius: 4px;"
         " border-top-right-radius: 8px }",
         {100, 40},
         {{"rounded", {0, 0, 100, 40}, kWhite, {0, 0, 0}, 1, 8}}},
        {"10 px high, one corner 12: radius 5 everywhere",
         1,
         "JxFrame { background-color: white; border-color: black; border-width: 1px; border-radius: 0px;"
         " border-top-left-radius: 12px }",
         {100, 10},
         {{"rounded", {0, 0, 100, 10}, kWhite, {0, 0, 0}, 1, 5}}},
        {"10 px high, all corners 12: passed unchanged",
         1,
         "JxFrame { background-color: white; border-color: black; border-width: 1px; border-radius: 12px }",
         {100, 10},
         {{"rounded", {0, 0, 100, 10}, kWhite, {0, 0, 0}, 1, 12}}},
        {"alpha 0: only the outline",
         1,
         "JxFrame { background-color: rgba(0, 0, 0, 0); border-color: rgb(9, 9, 9); border-width: 1px }",
         {100, 40},
         {{"drawRect", {0, 0, 100, 40}, {}, {9, 9, 9}, 1, 0}}},
        {"horizontal line with border none: still 1 px",
         4,
         "JxFrame { border-style: none; border-color: rgb(5, 6, 7) }",
         {100, 41},
         {{"line", {0, 20, 100, 20}, {}, {5, 6, 7}, 1, 0}}},
        {"vertical line", 5, nullptr, {31, 40}, {{"line", {15, 0, 15, 40}, {}, kEdge, 1, 0}}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        JxFrame frame;
        frame.resize(c.size.width, c.size.height);
        frame.setFrameShape(c.shape);
        // A null sheet skips the call, since even an empty sheet would replace the template.
        if (c.sheet != nullptr)
            frame.setStyleSheet(JxString(c.sheet));
        // The line shapes run through the middle, rounded down: 41 high gives y 20, and 31 wide
        // gives x 15. The line stays 1 wide even with border-style none.
        EXPECT_EQ(paintFrame(frame), c.expected);
    }
}

TEST(JxFrame, ChildrenPaintUnderABoxButNotALine)
{
    struct Child : JxWidget {
        using JxWidget::JxWidget;
        int painted = 0;
        // Counts without drawing, so painted tells whether the frame's own paintEvent went on to
        // its children.
        void paintEvent(PaintEvent*) override { ++painted; }
    };
    for (int shape : {0, 1, 4, 5}) {
        SCOPED_TRACE(shape);
        JxFrame frame;
        frame.resize(100, 40);
        frame.setFrameShape(shape);
        auto* child = new Child(&frame);
        child->setGeometry(10, 10, 20, 10);
        (void)paintFrame(frame);
        EXPECT_EQ(child->painted, shape == 4 || shape == 5 ? 0 : 1);
    }
}

// Both widths are kept within 0 to 20, so 25 becomes 20 and -3 becomes 0.
TEST(JxFrame, LineWidthClampsAndTheBoxKeepsOnePixel)
{
    JxFrame frame;
    frame.setLineWidth(25);
    EXPECT_EQ(frame.lineWidth(), 20);
    frame.setLineWidth(-3);
    EXPECT_EQ(frame.lineWidth(), 0);
    frame.setMidLineWidth(99);
    EXPECT_EQ(frame.midLineWidth(), 20);
    // Without a sheet the defaults apply, and the border is at least 1 px.
    frame.setStyleSheet(JxString());
    frame.setFrameShape(1);
    frame.resize(50, 30);
    // Line width 0 and mid line width 20 are in force here, yet the border is drawn 1 wide, so the
    // mid width does not thicken it. The radius is 10, not the template's 12.
    EXPECT_EQ(paintFrame(frame), (std::vector<FrameCall>{{"rounded", {0, 0, 50, 30}, kWhite, kEdge, 1, 10}}));
}

// A sheet that is present decides alone: its border width, 1 if it declares none even with a line
// width of 5, and 0 for border-style none. With an empty sheet the line widths count, as 2 + 3 =
// 5, and at least 1. Shape 0 has no frame width at all.
TEST(JxFrame, FrameWidth)
{
    struct Case {
        const char* name;
        int shape;
        const char* sheet;
        int line, mid;
        int expected;
    };
    const Case cases[] = {
        {"no shape", 0, nullptr, 1, 0, 0},
        {"template border", 1, nullptr, 1, 0, 1},
        {"declared 3 px", 1, "JxFrame { border-width: 3px }", 1, 0, 3},
        {"no width declared", 1, "JxFrame { background-color: red }", 5, 0, 1},
        {"border-style none", 1, "JxFrame { border-width: 3px; border-style: none }", 1, 0, 0},
        {"no sheet: line + mid", 1, "", 2, 3, 5},
        {"no sheet: at least 1", 1, "", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxFrame frame;
        frame.setFrameShape(c.shape);
        if (c.sheet != nullptr)
            frame.setStyleSheet(JxString(c.sheet));
        frame.setLineWidth(c.line);
        frame.setMidLineWidth(c.mid);
        EXPECT_EQ(frame.frameWidth(), c.expected);
    }
}

TEST(JxFrame, TemplateIsTheOwnSheetAndSelectsTheClassChain)
{
    JxFrame frame;
    // The template is what styleSheet() returns from the start, so setStyleSheet replaces it
    // rather than adding to it.
    EXPECT_NE(frame.styleSheet().find("border-radius: 12px"), std::string::npos);
    EXPECT_EQ(frame.className(), JxString("JxFrame"));
    EXPECT_EQ(JxWidgetTestAccess::styleClassChain(frame).front(), JxString("JxFrame"));
    EXPECT_EQ(frame.frameShape(), 0);
    EXPECT_EQ(frame.lineWidth(), 1);
}

} // namespace
} // namespace jx
