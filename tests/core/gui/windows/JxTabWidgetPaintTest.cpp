// The tab widget's painting: the calls it makes (colours, rectangles, radii, the frame and
// the marks of each style) against a recording painter, a few pixels on an image surface,
// and the three styles against reviewed PNGs (per channel within 2; a failure writes the
// picture and a diff image; JxReferenceImage.h, with its JX_UPDATE_REFERENCE=1).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/windows/JxTabWidget.h"

#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/common/JxReferenceImage.h"
#include "core/gui/windows/JxTabWidgetTestAccess.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace jx {
namespace {

// Written in decimal here, while the pixel test compares a packed value: 59, 130, 246 is 0x3B82F6.
constexpr JxColor kAccent{59, 130, 246};
constexpr JxColor kSurface{255, 255, 255};
// A bar of (243, 244, 246) mixed 35 to 65 with white gives 250.8, 251.15 and 251.85, and dropping
// the fractions leaves these three numbers. Rounding in the mix would break the comparison.
constexpr JxColor kHover{250, 251, 251};

// A painter call flattened into one shape for all operations, so that a test can search them
// together. Fields an operation has no use for keep their defaults.
struct TabPaintCall {
    std::string op;
    // For a line this holds the two end points as x1, y1, x2, y2, not a position and a size.
    JxRect rect;
    JxColor fill;
    JxColor border;
    int width = 0; // border or line width
    // In the order top left, top right, bottom right, bottom left.
    int radii[4] = {0, 0, 0, 0};
    std::string text;
};

class TabPaintRecorder final : public JxPainter {
public:
    std::vector<TabPaintCall> calls;
    // The overrides below funnel through here, so the call order in the list is the paint order.
    // An operation with a single colour passes it as fill and border alike, and a test may check
    // either.
    void record(const char* op, const JxRect& r, const JxColor& f = {}, const JxColor& b = {}, int w = 0,
                std::array<int, 4> radii = {}, std::string text = {})
    {
        TabPaintCall c;
        c.op = op, c.rect = r, c.fill = f, c.border = b, c.width = w, c.text = std::move(text);
        std::copy(radii.begin(), radii.end(), c.radii);
        calls.push_back(std::move(c));
    }
    void clear(const JxColor& c) override { record("clear", {}, c, c); }
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int w) override
    {
        record("fillRect", r, f, b, w);
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int w) override
    {
        record("rounded", r, f, b, w, {radius, radius, radius, radius});
    }
    void fillRoundedRectCorners(const JxRect& r, int tl, int tr, int br, int bl, const JxColor& f, const JxColor& b,
                                int w) override
    {
        record("corners", r, f, b, w, {tl, tr, br, bl});
    }
    void drawRect(const JxRect& r, const JxColor& c, int w) override { record("drawRect", r, c, c, w); }
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int w) override
    {
        // The points are kept in the order given, so a search has to name the start before the end
        // to find the line.
        record("line", {x1, y1, x2, y2}, c, c, w);
    }
    void pushClip(const JxRect& r) override { record("pushClip", r); }
    void popClip() override { record("popClip", {}); }
    // The weight as the width, the flags as the first radius.
    void drawText(const JxRect& r, const JxString& t, int flags, const JxColor& c, const JxFont& f) override
    {
        record("text", r, c, c, f.weight(), {flags, 0, 0, 0}, std::string(t));
    }

    // Matches the rectangle exactly and returns copies in paint order: element 0 was painted
    // first. Because they are copies, the result may outlive the recorder, as when a test searches
    // the temporary that paint() returns.
    std::vector<TabPaintCall> find(const std::string& op, const JxRect& r) const
    {
        std::vector<TabPaintCall> out;
        for (const TabPaintCall& c : calls)
            if (c.op == op && c.rect == r)
                out.push_back(c);
        return out;
    }
    int count(const std::string& op) const
    {
        int n = 0;
        for (const TabPaintCall& c : calls)
            n += c.op == op ? 1 : 0;
        return n;
    }
};

// Where pills and the underline style's hover are filled: two pixels in from each side, so a tab
// 24 high gets a shape 20 high.
JxRect inset2(const JxRect& r) { return {r.x + 2, r.y + 2, r.width - 4, r.height - 4}; }

// Three tabs in a 400 x 200 widget on a root, current 0.
struct JxTabWidgetPaintTest : ::testing::Test {
    JxWidget root;
    JxTabWidget* tabs = nullptr;

    void SetUp() override
    {
        root.resize(500, 300);
        tabs = new JxTabWidget(&root);
        tabs->resize(400, 200);
        for (const char* t : {"Alpha", "Beta", "Gamma"})
            tabs->addTab(new JxWidget, JxString(t));
    }
    // Without declarations the sheet of the previous call stays in force, which lets a test paint
    // once, hover, and paint again under the same style. The text goes between the braces of one
    // rule, so it may also close that rule and open another.
    TabPaintRecorder paint(const char* declarations = "")
    {
        if (*declarations != '\0')
            tabs->setStyleSheet(JxString(std::string("JxTabWidget { ") + declarations + " }"));
        TabPaintRecorder painter;
        PaintEvent e(&painter, tabs->rect());
        tabs->event(&e);
        return painter;
    }
    // The move enters at the root, in root coordinates. Tab rectangles can be used as they are
    // because the tab widget sits at the root's origin.
    void hover(int index)
    {
        const JxRect t = tabs->tabRect(index);
        JxWidgetTestAccess::onNativeMouseMove(root, t.x + 3, t.y + 3, false, false, false);
    }
};

TEST_F(JxTabWidgetPaintTest, UnderlineMarksTheCurrentAndHoveredTabs)
{
    // This first recording is dropped: it only settles style and layout, so that the pointer is
    // aimed at the tab's final place. The second paint is the one examined.
    paint();
    hover(1);
    const TabPaintRecorder p = paint();
    const JxRect bar = JxTabWidgetTestAccess::tabBarRect(tabs);
    ASSERT_EQ(p.find("fillRect", bar).size(), 1u);
    EXPECT_EQ(p.find("fillRect", bar)[0].fill, kSurface);
    const JxRect t0 = tabs->tabRect(0), t1 = tabs->tabRect(1);
    // Three pixels high and resting on the bar's bottom edge: with a bar from y 1, 25 high, it
    // starts at 1 + 25 - 3 = 23.
    const auto indicator = p.find("rounded", {t0.x, bar.y + bar.height - 3, t0.width, 3});
    ASSERT_EQ(indicator.size(), 1u);
    EXPECT_EQ(indicator[0].fill, kAccent);
    const auto hovered = p.find("rounded", inset2(t1));
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0].fill, kHover); // 35 % of the bar colour and 65 % of white, truncated
    EXPECT_EQ(hovered[0].radii[0], 6);
    for (const TabPaintCall& c : p.calls) {
        if (c.op == "text") {
            // The hovered tab shares the current tab's dark text colour but not its weight: Beta
            // is dark at 500, Alpha dark at 600, Gamma grey at 500.
            const bool marked = c.text == "Alpha" || c.text == "Beta";
            EXPECT_EQ(c.fill, marked ? (JxColor{17, 24, 39}) : (JxColor{107, 114, 128})) << c.text;
            EXPECT_EQ(c.width, c.text == "Alpha" ? 600 : 500) << c.text;
            EXPECT_EQ(c.radii[0], 37);
        }
    }
}

// The declared thickness, and the height the mark is then painted with.
struct ThicknessCase {
    int style;
    int thickness;
    int drawn;
};

// A declared 20 lies inside the 0 to 32 that the style field accepts, so the narrower limits seen
// here belong to the painting: 2 to 8 for the underline, 3 to 10 for the segmented mark.
TEST_F(JxTabWidgetPaintTest, IndicatorThicknessIsClampedPerStyle)
{
    const ThicknessCase cases[] = {{JxTabWidget::kUnderline, 1, 2}, {JxTabWidget::kUnderline, 20, 8},
                                   {JxTabWidget::kSegmented, 1, 3}, {JxTabWidget::kSegmented, 20, 10}};
    for (const ThicknessCase& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " thickness " + std::to_string(c.thickness));
        tabs->setTabStyle(c.style);
        const std::string sheet = "indicator-thickness: " + std::to_string(c.thickness) + "px;";
        const TabPaintRecorder p = paint(sheet.c_str());
        const JxRect t0 = tabs->tabRect(0);
        const JxRect bar = JxTabWidgetTestAccess::tabBarRect(tabs);
        // The underline is measured from the bar's bottom edge, the segmented mark from the bottom
        // of its own tab.
        const int bottom = c.style == JxTabWidget::kUnderline ? bar.y + bar.height : t0.y + t0.height;
        const auto indicator = p.find("rounded", {t0.x, bottom - c.drawn, t0.width, c.drawn});
        ASSERT_EQ(indicator.size(), 1u);
        EXPECT_EQ(indicator[0].fill, kAccent);
    }
}

TEST_F(JxTabWidgetPaintTest, TransparentBarFallsBackToTheSurface)
{
    tabs->setTabStyle(JxTabWidget::kSegmented);
    paint();
    hover(1);
    // Only the bar's colour differs from the sheet in force during the hover, so tab 1 is still
    // where the pointer was put.
    const TabPaintRecorder p = paint("tab-bar-color: rgba(243, 244, 246, 0);");
    EXPECT_TRUE(p.find("rounded", JxTabWidgetTestAccess::tabBarRect(tabs)).empty()) << "no bar at all";
    const auto hovered = p.find("corners", tabs->tabRect(1));
    ASSERT_EQ(hovered.size(), 1u);
    // The surface's plain white, not the kHover mix, since a bar with alpha 0 has no colour to mix
    // in.
    EXPECT_EQ(hovered[0].fill, kSurface);

    // The same three channels with alpha 1 bring the bar back with its border, which shows that
    // the alpha alone decides whether it is drawn.
    const TabPaintRecorder opaque = paint("tab-bar-color: rgba(243, 244, 246, 1);");
    const auto bar = opaque.find("rounded", JxTabWidgetTestAccess::tabBarRect(tabs));
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].fill, (JxColor{243, 244, 246}));
    EXPECT_EQ(bar[0].border, (JxColor{226, 232, 240}));
    EXPECT_EQ(bar[0].width, 1);
}

TEST_F(JxTabWidgetPaintTest, SegmentedFirstTabTakesTheFrameRadius)
{
    tabs->setTabStyle(JxTabWidget::kSegmented);
    const TabPaintRecorder p = paint("corner-radius: 12px; tab-item-radius: 6px;");
    const JxRect t0 = tabs->tabRect(0);
    // The frame's radius goes to a tab that touches the bar's end, so the expected 12 below holds
    // only if the first tab starts exactly there.
    ASSERT_EQ(t0.x, JxTabWidgetTestAccess::tabBarRect(tabs).x);
    // A darker copy of the tab, moved two pixels down, shows as an edge beneath the white face.
    const auto under = p.find("corners", {t0.x, t0.y + 2, t0.width, t0.height});
    const auto face = p.find("corners", t0);
    ASSERT_EQ(under.size(), 1u);
    ASSERT_EQ(face.size(), 1u);
    EXPECT_EQ(under[0].fill, (JxColor{218, 223, 232}));
    EXPECT_EQ(face[0].fill, kSurface);
    EXPECT_EQ(face[0].border, (JxColor{226, 232, 240}));
    EXPECT_EQ(face[0].width, 1);
    // Both shapes must have the same corners or the lower one would peep out: 12 at the outer top
    // corner, 6 at the inner one, and square at the bottom.
    for (const TabPaintCall* c : {&under[0], &face[0]}) {
        EXPECT_EQ(c->radii[0], 12);
        EXPECT_EQ(c->radii[1], 6);
        EXPECT_EQ(c->radii[2], 0);
        EXPECT_EQ(c->radii[3], 0);
    }
    // The last tab reaching the bar's end rounds its top-right corner the same way.
    tabs->setCurrentIndex(2);
    // No declarations are passed, so the radii of 12 and 6 still apply; they now appear mirrored,
    // 6 on the left and 12 on the right.
    const auto last = paint().find("corners", tabs->tabRect(2));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].radii[0], 6);
    EXPECT_EQ(last[0].radii[1], 12);
}

TEST_F(JxTabWidgetPaintTest, ClosableThirtyPixelTabHasATwelvePixelButton)
{
    tabs->setTabsClosable(true);
    const TabPaintRecorder p = paint("tab-bar-height: 30px; tab-item-height: 30px;");
    const JxRect t = tabs->tabRect(1);
    ASSERT_EQ(t.height, 30);
    const JxRect box = JxTabWidgetTestAccess::closeButtonRect(tabs, 1);
    // The button is 12 wide and ends 10 before the tab's right edge. Vertically it is centred: (30
    // - 12) / 2 = 9.
    EXPECT_EQ(box, (JxRect{t.x + t.width - 12 - 10, t.y + 9, 12, 12}));
    // One pixel in from the button on each side; a radius of 5 on a 10 pixel square makes it a
    // disc.
    const auto background = p.find("rounded", {box.x + 1, box.y + 1, 10, 10});
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].radii[0], 5);
    // For the first channel 0.8 x 243 + 0.2 x 255 = 245.4, truncated to 245.
    EXPECT_EQ(background[0].fill, (JxColor{245, 246, 247})); // 80 % bar, 20 % surface
    // The cross is two diagonals over the middle of the 12 pixel box, from 4 to 8 in both
    // directions.
    EXPECT_EQ(p.find("line", {box.x + 4, box.y + 4, box.x + 8, box.y + 8}).size(), 1u);
    EXPECT_EQ(p.find("line", {box.x + 4, box.y + 8, box.x + 8, box.y + 4}).size(), 1u);
    // The label's rectangle gives up 20 pixels on the right for the button and keeps its left
    // edge, so the text is laid out in the narrower space.
    const auto text = p.find("text", {t.x, t.y, t.width - 20, t.height});
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "Beta");
}

TEST_F(JxTabWidgetPaintTest, EqualPaneSidesAreOneBorderedFrame)
{
    const TabPaintRecorder one = paint("border-width: 1px; border-color: rgb(10, 20, 30);");
    const auto frame = one.find("rounded", tabs->rect());
    ASSERT_EQ(frame.size(), 2u); // the surface, then the bordered frame
    EXPECT_EQ(frame[1].border, (JxColor{10, 20, 30}));
    EXPECT_EQ(frame[1].width, 1);
    // With four equal sides the border belongs to the rounded frame, and separate lines would
    // paint it twice.
    EXPECT_EQ(one.count("line"), 0);

    // One side of another colour is enough to split the frame: the surface fill remains as the
    // single rounded rectangle, and the four sides become lines.
    const TabPaintRecorder four = paint("border-width: 1px; border-color: rgb(10, 20, 30); border-top-color: rgb(1, 1, 1);");
    EXPECT_EQ(four.find("rounded", tabs->rect()).size(), 1u);
    // The last column and row of the 400 x 200 widget, since a line's end points are pixels inside
    // it.
    const int r = 399, b = 199;
    const auto top = four.find("line", {0, 0, r, 0});
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].fill, (JxColor{1, 1, 1}));
    EXPECT_EQ(four.find("line", {0, b, r, b}).size(), 1u);
    EXPECT_EQ(four.find("line", {0, 0, 0, b}).size(), 1u);
    EXPECT_EQ(four.find("line", {r, 0, r, b}).size(), 1u);

    // The text closes the rule that the helper opened and starts one for the pane, which the
    // helper's own brace then closes. The left side of style none has no width, so three lines are
    // left.
    const TabPaintRecorder sub = paint("border-width: 2px; } JxTabWidget::pane { border-left-style: none;");
    EXPECT_EQ(sub.count("line"), 3) << "the pane's own side key";
}

TEST_F(JxTabWidgetPaintTest, PillsFillEveryTab)
{
    tabs->setTabStyle(JxTabWidget::kPills);
    paint();
    // Leaves one tab in each state: 0 current, 1 idle, 2 hovered.
    hover(2);
    const TabPaintRecorder p = paint();
    const auto current = p.find("rounded", inset2(tabs->tabRect(0)));
    const auto idle = p.find("rounded", inset2(tabs->tabRect(1)));
    const auto hovered = p.find("rounded", inset2(tabs->tabRect(2)));
    ASSERT_EQ(current.size(), 1u);
    ASSERT_EQ(idle.size(), 1u);
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(current[0].fill, kAccent);
    EXPECT_EQ(current[0].width, 0);
    // For the first channel 0.65 x 243 + 0.35 x 255 = 247.2, truncated to 247.
    EXPECT_EQ(idle[0].fill, (JxColor{247, 247, 249})); // 65 % bar, 35 % surface
    EXPECT_EQ(idle[0].width, 1);
    EXPECT_EQ(hovered[0].fill, kHover);
    EXPECT_EQ(current[0].radii[0], 10); // half the pill's 20
}

TEST_F(JxTabWidgetPaintTest, OverflowClipsTheTabsAndDrawsTheButtons)
{
    // The one pixel border on both sides leaves 200 for the strip, while three tabs of at least
    // 100 need 300.
    tabs->resize(202, 200);
    const TabPaintRecorder p = paint("min-tab-width: 100px;");
    ASSERT_TRUE(tabs->overflowing());
    EXPECT_EQ(p.find("pushClip", JxTabWidgetTestAccess::stripRect(tabs)).size(), 1u);
    const auto glyphs = p.find("text", JxTabWidgetTestAccess::scrollButtonRect(tabs, 0));
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0].text, "\xE2\x80\xB9");
    // At offset 0 the first button is painted in the idle text grey, while the second, which still
    // has tabs to reveal, gets the dark text colour.
    EXPECT_EQ(glyphs[0].fill, (JxColor{107, 114, 128})) << "nothing to scroll back to";
    const auto right = p.find("text", JxTabWidgetTestAccess::scrollButtonRect(tabs, 1));
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].fill, (JxColor{17, 24, 39}));
}

// 200 tabs in a 300-pixel widget, each style: the strip overflows (scroll buttons, tabs
// clipped to it), and no label's ink reaches past its own tab: the columns on every
// boundary between two shown tabs, and the strip's own ends, hold none.
TEST_F(JxTabWidgetPaintTest, TwoHundredTabsNeverDrawALabelOverItsNeighbour)
{
    // Each style gets a new host and tab widget, so no scroll offset or style value carries over
    // from the pass before.
    for (const int style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        JxWidget host;
        host.resize(300, 200);
        auto* many = new JxTabWidget(&host);
        many->resize(300, 200);
        many->setTabStyle(style);
        for (int i = 1; i <= 200; ++i)
            many->addTab(new JxWidget, JxString("profile " + std::to_string(i)));
        many->setCurrentIndex(187);
        // Scrolls far into the strip, so the boundaries are checked with a large offset and with
        // tabs hidden on the left.
        many->ensureTabVisible(187);
        test::GuiSurface surface(300, 200);
        PaintEvent e(&surface.painter, many->rect());
        many->event(&e);
        ASSERT_TRUE(many->overflowing());
        const JxRect strip = JxTabWidgetTestAccess::stripRect(many);
        const auto ink = [&](int x, const JxRect& t) {
            // Leaves out the tab's top two and bottom four rows, where edges and marks are
            // painted. A tab 24 high from y 2 is searched from row 4 to row 21.
            for (int y = t.y + 2; y < t.y + t.height - 4; ++y) {
                const std::uint32_t p = surface.pixel(x, y);
                // Ink is a pixel with all three channels below 150. Both text colours pass, (17,
                // 24, 39) and (107, 114, 128), but the accent does not, as its blue is 246, and
                // neither do the light backgrounds.
                if (((p >> 16) & 0xFF) < 150 && ((p >> 8) & 0xFF) < 150 && (p & 0xFF) < 150)
                    return true;
            }
            return false;
        };
        int boundaries = 0;
        for (int i = 0; i + 1 < many->count(); ++i) {
            const JxRect a = many->tabRect(i), b = many->tabRect(i + 1);
            // A tab cut by the strip's end may rightly have ink at the cut, so only pairs that fit
            // whole are compared.
            if (a.x < strip.x || b.x + b.width > strip.x + strip.width)
                continue; // not wholly shown
            ++boundaries;
            // The first column past tab a, so edge - 1 is the last one a owns.
            const int edge = a.x + a.width;
            EXPECT_FALSE(ink(edge - 1, a) || ink(edge, b)) << "between tab " << i << " and " << i + 1;
        }
        // Without this the loop could skip all the pairs and the test would pass having compared
        // nothing.
        EXPECT_GE(boundaries, 1);
        const JxRect t = many->tabRect(187);
        EXPECT_FALSE(ink(strip.x - 1, t)) << "left of the strip";
        EXPECT_FALSE(ink(strip.x + strip.width, t)) << "right of the strip";
    }
}

TEST_F(JxTabWidgetPaintTest, PixelsOfTheUnderlineStyle)
{
    paint();
    hover(1);
    test::GuiSurface surface(400, 200);
    PaintEvent e(&surface.painter, tabs->rect());
    tabs->event(&e);
    const JxRect t0 = tabs->tabRect(0), t1 = tabs->tabRect(1);
    const JxRect bar = JxTabWidgetTestAccess::tabBarRect(tabs);
    // The middle row of the three pixel indicator, halfway along the tab.
    EXPECT_EQ(surface.pixel(t0.x + t0.width / 2, bar.y + bar.height - 2), 0x3B82F6u); // the accent
    // Four pixels in is past the hover shape's two pixel inset, and half the tab's height keeps
    // clear of its rounded corners.
    EXPECT_EQ(surface.pixel(t1.x + 4, t1.y + t1.height / 2), 0xFAFBFBu);             // the hover
    // Taken under tab 2, which is neither current nor hovered, so no mark covers the bar's bottom
    // line.
    EXPECT_EQ(surface.pixel(tabs->tabRect(2).x + 4, bar.y + bar.height - 1), 0xE2E8F0u); // the bar's line
}

// --- Reviewed pictures ---------------------------------------------------------------------

struct PictureCase {
    // Used twice, as the test's name and as the end of the reference picture's name, so it must be
    // a valid test name, and renaming it calls for a reference under the new name.
    const char* name;
    int style;
    bool closable;
    const char* sheet;
};

// GoogleTest finds this by argument lookup and prints the name in messages; otherwise it would
// dump the struct's bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class JxTabWidgetPictureTest : public JxTabWidgetPaintTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(JxTabWidgetPictureTest, MatchesTheReviewedPng)
{
    const PictureCase& c = GetParam();
    tabs->resize(360, 120);
    tabs->setTabStyle(c.style);
    tabs->setTabsClosable(c.closable);
    tabs->setStyleSheet(JxString(std::string("JxTabWidget { ") + c.sheet + " }"));
    // Applies the style, the closable flag and the sheet to the layout before the hover, so that
    // the pointer lands on tab 1 where the picture shows it.
    paint();
    hover(1);
    test::GuiSurface surface(360, 120);
    PaintEvent e(&surface.painter, tabs->rect());
    tabs->event(&e);
    // The pills case, for example, is compared with the reference called "tab-pills".
    EXPECT_TRUE(test::matchesReference(surface.surface(), std::string("tab-") + c.name));
}

// The last case overflows because three tabs of at least 150 need 450 of the 360 pixels, so its
// picture also covers the scroll buttons beside closable tabs.
INSTANTIATE_TEST_SUITE_P(
    Styles, JxTabWidgetPictureTest,
    ::testing::Values(PictureCase{"underline", JxTabWidget::kUnderline, false, "border-width: 0px;"},
                      PictureCase{"segmented", JxTabWidget::kSegmented, true,
                                  "border-width: 1px; corner-radius: 12px; tab-bar-radius: 8px;"},
                      PictureCase{"pills", JxTabWidget::kPills, false,
                                  "border-width: 0px; tab-bar-height: 32px; tab-item-height: 30px; "
                                  "tab-spacing: 4px;"},
                      PictureCase{"overflow", JxTabWidget::kUnderline, true,
                                  "border-width: 0px; min-tab-width: 150px;"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace jx
