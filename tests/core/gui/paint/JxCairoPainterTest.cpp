#include "core/gui/paint/JxCairoPainter.h"

#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/paint/JxBackBufferCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jx {
namespace {

using test::GuiSurface;
using test::kBlack;
using test::kBlue;
using test::kRed;

// One more than 0xFFFFFF, so it cannot collide with a real 24-bit colour. It serves for
// antialiased edges, whose exact shade is not pinned down.
constexpr std::uint32_t kAnyInk = 0x1000000; // any colour but white

// A pixel and the colour expected there as 0xRRGGBB, or kAnyInk.
struct Px {
    int x, y;
    std::uint32_t rgb;
};

// One drawing and three kinds of expectation: pixels that must have a colour, pixels that must
// stay white, and a box the ink may not leave. The draw member is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct PixelCase {
    const char* name;
    int width, height;
    void (*draw)(JxCairoPainter&);
    std::vector<Px> set;
    std::vector<JxPoint> untouched;
    JxRect inkWithin; // when not empty, no ink outside it
};

class JxCairoPainterPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(JxCairoPainterPixelTest, SetsAndLeavesPixels)
{
    const PixelCase& c = GetParam();
    GuiSurface surface(c.width, c.height);
    c.draw(surface.painter);
    SCOPED_TRACE("\n" + surface.picture());
    for (const Px& p : c.set) {
        if (p.rgb == kAnyInk)
            EXPECT_FALSE(surface.isWhite(p.x, p.y)) << "(" << p.x << ", " << p.y << ")";
        else
            EXPECT_EQ(surface.pixel(p.x, p.y), p.rgb) << "(" << p.x << ", " << p.y << ")";
    }
    for (const JxPoint& p : c.untouched)
        EXPECT_TRUE(surface.isWhite(p.x, p.y)) << "(" << p.x << ", " << p.y << ")";
    // This asks for containment and not equality: the ink may be smaller than the box. Cases with
    // an empty box rely on their listed pixels alone.
    if (!c.inkWithin.isEmpty()) {
        const JxRect ink = surface.inkBox();
        EXPECT_GE(ink.x, c.inkWithin.x);
        EXPECT_GE(ink.y, c.inkWithin.y);
        EXPECT_LE(ink.x + ink.width, c.inkWithin.x + c.inkWithin.width);
        EXPECT_LE(ink.y + ink.height, c.inkWithin.y + c.inkWithin.height);
    }
}

// The points are listed so that the edges cross each other, as in a star drawn in one stroke. The
// middle is enclosed twice, so the even-odd rule leaves it empty while the five tips are filled.
const JxPoint kStar[] = {{10, 0}, {16, 18}, {0, 7}, {20, 7}, {4, 18}};

// The right and bottom ends are exclusive: {2, 3, 4, 2} covers columns 2 to 5 and rows 3 to 4. A
// border of width 1 lies on the outermost pixels inside the rectangle, while one of width 2 also
// takes a pixel outside at the top and left, so {2, 2, 6, 5} inks {1, 1, 7, 6}. A line omits its
// end point whichever way it runs: from y = 8 up to y = 2 it paints rows 8 to 3. A width of 0
// counts as 1 for lines and outlines.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPainterPixelTest, ::testing::Values(
    PixelCase{"FillCoverage", 10, 8, [](JxCairoPainter& p) { p.fillRect({2, 3, 4, 2}, kRed, kBlue, 0); },
              {{2, 3, 0xFF0000}, {5, 4, 0xFF0000}}, {{1, 3}, {6, 3}, {2, 2}, {2, 5}, {6, 5}}, {2, 3, 4, 2}},
    PixelCase{"RingWidthOne", 10, 9, [](JxCairoPainter& p) { p.fillRect({2, 2, 6, 5}, kRed, kBlue, 1); },
              {{2, 2, 0x0000FF}, {7, 6, 0x0000FF}, {7, 2, 0x0000FF}, {3, 3, 0xFF0000}, {6, 5, 0xFF0000}},
              {{1, 2}, {8, 2}, {2, 1}, {2, 7}}, {2, 2, 6, 5}},
    PixelCase{"RingWidthTwo", 10, 9, [](JxCairoPainter& p) { p.fillRect({2, 2, 6, 5}, kRed, kBlue, 2); },
              {{1, 1, 0x0000FF}, {2, 2, 0x0000FF}, {7, 6, 0x0000FF}, {6, 5, 0x0000FF}, {3, 3, 0xFF0000},
               {5, 4, 0xFF0000}},
              {{0, 0}, {8, 7}, {8, 2}, {2, 7}}, {1, 1, 7, 6}},
    PixelCase{"DrawRectWidthZeroIsOnePixel", 8, 8, [](JxCairoPainter& p) { p.drawRect({1, 1, 5, 5}, kRed, 0); },
              {{1, 1, 0xFF0000}, {5, 5, 0xFF0000}}, {{2, 2}, {4, 4}, {6, 6}, {0, 0}}, {1, 1, 5, 5}},
    PixelCase{"LineLeavesItsLastPixel", 12, 3, [](JxCairoPainter& p) { p.drawLine(0, 0, 10, 0, kRed, 1); },
              {{0, 0, 0xFF0000}, {9, 0, 0xFF0000}}, {{10, 0}, {0, 1}, {11, 0}}, {0, 0, 10, 1}},
    PixelCase{"LineWidthZeroIsOnePixel", 8, 3, [](JxCairoPainter& p) { p.drawLine(0, 1, 5, 1, kRed, 0); },
              {{0, 1, 0xFF0000}, {4, 1, 0xFF0000}}, {{0, 0}, {0, 2}, {5, 1}}, {0, 1, 5, 1}},
    PixelCase{"ReversedVerticalLine", 6, 10, [](JxCairoPainter& p) { p.drawLine(3, 8, 3, 2, kRed, 1); },
              {{3, 3, 0xFF0000}, {3, 8, 0xFF0000}}, {{3, 2}, {2, 5}, {4, 5}, {3, 9}}, {3, 3, 1, 6}},
    PixelCase{"ZeroLengthLine", 4, 4, [](JxCairoPainter& p) { p.drawLine(1, 1, 1, 1, kRed, 3); },
              {}, {{1, 1}, {0, 0}, {2, 2}}, {}},
    PixelCase{"SlantedLineIsAntialiased", 10, 10, [](JxCairoPainter& p) { p.drawLine(0, 0, 9, 9, kRed, 1); },
              {{5, 5, kAnyInk}}, {{0, 9}, {9, 0}}, {}},
    PixelCase{"RoundedCornersCut", 20, 10,
              [](JxCairoPainter& p) { p.fillRoundedRect({0, 0, 20, 10}, 5, kRed, kRed, 0); },
              {{10, 5, 0xFF0000}, {0, 5, kAnyInk}}, {{0, 0}, {19, 9}, {19, 0}, {0, 9}}, {0, 0, 20, 10}},
    PixelCase{"InsetEllipseBorderStaysInItsBox", 16, 12,
              [](JxCairoPainter& p) { p.drawEllipse({2, 2, 12, 8}, kBlue, 2); },
              {{2, 6, kAnyInk}, {13, 6, kAnyInk}, {8, 2, kAnyInk}, {8, 9, kAnyInk}},
              {{8, 6}, {1, 6}, {14, 6}, {8, 1}, {8, 10}, {2, 2}}, {2, 2, 12, 8}},
    PixelCase{"FilledEllipseWithBorder", 16, 12,
              [](JxCairoPainter& p) { p.fillEllipse({2, 2, 12, 8}, kRed, kBlue, 1); },
              {{8, 6, 0xFF0000}, {2, 6, kAnyInk}}, {{2, 2}, {13, 9}}, {2, 2, 12, 8}},
    PixelCase{"EvenOddPolygonLeavesTheCentre", 21, 21,
              [](JxCairoPainter& p) { p.fillPolygon(kStar, 5, kRed, kRed, 0); },
              {{10, 5, 0xFF0000}, {3, 8, kAnyInk}, {17, 8, kAnyInk}}, {{10, 10}, {0, 20}, {20, 0}}, {}},
    PixelCase{"NestedClipsAndAPopWithoutPush", 10, 10,
              [](JxCairoPainter& p) {
                  p.pushClip({0, 0, 6, 6});
                  // Clips intersect: columns and rows 0 to 5 with 3 to 8 leave 3 to 5, so the red
                  // fill over the whole surface shows only in that 3 x 3 square.
                  p.pushClip({3, 3, 6, 6});
                  p.fillRect({0, 0, 10, 10}, kRed, kRed, 0);
                  p.popClip();
                  // One pop brings back the outer clip and not the full surface, so blue stops at
                  // row 5 and pixel (1, 7) stays white.
                  p.fillRect({0, 0, 3, 10}, kBlue, kBlue, 0);
                  p.popClip();
                  p.popClip(); // no push left: nothing
                  // Lies outside both former clips, so red at (9, 9) shows that no clip is left
                  // and that the painter still draws after the surplus pop.
                  p.fillRect({8, 8, 2, 2}, kRed, kRed, 0);
              },
              {{4, 4, 0xFF0000}, {5, 5, 0xFF0000}, {1, 1, 0x0000FF}, {2, 5, 0x0000FF}, {9, 9, 0xFF0000}},
              {{6, 6}, {7, 7}, {1, 7}, {7, 1}, {3, 1}}, {}},
    PixelCase{"ClearFillsTheClip", 8, 8,
              [](JxCairoPainter& p) {
                  p.pushClip({2, 2, 3, 3});
                  // clear() takes no rectangle; the clip alone bounds it, here to columns and rows
                  // 2 to 4.
                  p.clear(kRed);
                  p.popClip();
              },
              {{2, 2, 0xFF0000}, {4, 4, 0xFF0000}}, {{1, 1}, {5, 5}, {5, 2}}, {2, 2, 3, 3}},
    PixelCase{"BadInputDrawsNothing", 8, 8,
              [](JxCairoPainter& p) {
                  // The border width of 1 matters: without an early return, a rectangle with no
                  // area could still leave its outline.
                  p.fillRect({2, 2, 0, 5}, kRed, kRed, 1);
                  p.fillRect({2, 2, 5, -1}, kRed, kRed, 1);
                  p.drawRect({1, 1, 5, 0}, kRed, 1);
                  p.fillRoundedRect({1, 1, -4, 4}, 2, kRed, kRed, 1);
                  p.fillRoundedRectCorners({1, 1, 0, 4}, 1, 2, 3, 4, kRed, kRed, 1);
                  p.fillEllipse({1, 1, 4, 0}, kRed, kRed, 1);
                  p.drawEllipse({1, 1, 0, 4}, kRed, 1);
                  p.drawDashedRect({1, 1, 0, 4}, kRed, 1, 2, 2);
                  // Two points enclose nothing, and with a border width of 1 not even the line
                  // between them may appear.
                  const JxPoint two[] = {{0, 0}, {7, 7}};
                  p.fillPolygon(two, 2, kRed, kRed, 1);
                  // The count of 5 would be enough for a polygon, so here the null pointer itself
                  // has to be noticed before any point is read.
                  p.fillPolygon(nullptr, 5, kRed, kRed, 1);
              },
              {}, {{2, 2}, {1, 1}, {3, 3}, {0, 0}, {4, 4}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two drawings that must come out the same on surfaces of equal size.
struct SameCase {
    const char* name;
    int width, height;
    void (*first)(JxCairoPainter&);
    void (*second)(JxCairoPainter&);
};

class JxCairoPainterSameTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(JxCairoPainterSameTest, PaintsTheSamePixels)
{
    const SameCase& c = GetParam();
    GuiSurface a(c.width, c.height), b(c.width, c.height);
    c.first(a.painter);
    c.second(b.painter);
    EXPECT_EQ(a.bytes(), b.bytes()) << a.picture() << "\n" << b.picture();
    // Two blank surfaces would also be equal, so the first one must carry some ink.
    EXPECT_FALSE(a.inkBox().isEmpty());
}

// A radius is limited to half the shorter side: on 20 x 10 that is 5, so 50 and 5 give the same
// shape. Four equal corner radii must match the single-radius call, and four zeros must match a
// plain fillRect, border included. The last pair holds that the dash arguments 2, 2 and 8, 1 paint
// the same ring.
INSTANTIATE_TEST_SUITE_P(Cases, JxCairoPainterSameTest, ::testing::Values(
    SameCase{"Radius50On20x10IsRadius5", 24, 14,
             [](JxCairoPainter& p) { p.fillRoundedRect({2, 2, 20, 10}, 50, kRed, kBlue, 1); },
             [](JxCairoPainter& p) { p.fillRoundedRect({2, 2, 20, 10}, 5, kRed, kBlue, 1); }},
    SameCase{"FourEqualRadiiAreOneRadius", 24, 14,
             [](JxCairoPainter& p) { p.fillRoundedRectCorners({2, 2, 20, 10}, 4, 4, 4, 4, kRed, kBlue, 1); },
             [](JxCairoPainter& p) { p.fillRoundedRect({2, 2, 20, 10}, 4, kRed, kBlue, 1); }},
    SameCase{"ZeroRadiiAreFillRect", 24, 14,
             [](JxCairoPainter& p) { p.fillRoundedRectCorners({2, 2, 20, 10}, 0, 0, 0, 0, kRed, kBlue, 2); },
             [](JxCairoPainter& p) { p.fillRect({2, 2, 20, 10}, kRed, kBlue, 2); }},
    SameCase{"Dash2Gap2IsDash8Gap1", 24, 14,
             [](JxCairoPainter& p) { p.drawDashedRect({2, 2, 20, 10}, kRed, 1, 2, 2); },
             [](JxCairoPainter& p) { p.drawDashedRect({2, 2, 20, 10}, kRed, 1, 8, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxCairoPainterTest, DashedRectIsDashedOnItsRing)
{
    GuiSurface surface(24, 14);
    surface.painter.drawDashedRect({2, 2, 20, 10}, kRed, 1, 2, 2);
    SCOPED_TRACE("\n" + surface.picture());
    // The dashes reach all four sides of the rectangle and do not go beyond it.
    EXPECT_EQ(surface.inkBox(), (JxRect{2, 2, 20, 10}));
    int gaps = 0;
    // Walks the top side, columns 2 to 21. It only asks for some white pixel there, so neither the
    // length nor the phase of the dashes is fixed by this test.
    for (int x = 2; x < 22; ++x)
        gaps += surface.isWhite(x, 2) ? 1 : 0;
    EXPECT_GT(gaps, 0);
    EXPECT_TRUE(surface.isWhite(5, 5));
}

TEST(JxCairoPainterTest, PerCornerRadiiRoundOnlyTheirCorners)
{
    GuiSurface surface(24, 14);
    // The first and third radii round the top left and bottom right corners. The other two are 0,
    // so their corner pixels, (21, 2) and (2, 11), keep the full colour and not a blend.
    surface.painter.fillRoundedRectCorners({2, 2, 20, 10}, 5, 0, 5, 0, kRed, kRed, 0);
    EXPECT_TRUE(surface.isWhite(2, 2));
    EXPECT_EQ(surface.pixel(21, 2), 0xFF0000u);
    EXPECT_TRUE(surface.isWhite(21, 11));
    EXPECT_EQ(surface.pixel(2, 11), 0xFF0000u);
}

// Passes -----------------------------------------------------------------------------

TEST(JxCairoPainterPassTest, ImageTargetIsPaintedDirectly)
{
    GuiSurface surface(8, 8);
    EXPECT_FALSE(surface.painter.isDoubleBuffered());
    EXPECT_NE(surface.painter.nativeHandle(), nullptr);
    surface.painter.fillRect({0, 0, 2, 2}, kRed, kRed, 0);
    EXPECT_EQ(surface.pixel(1, 1), 0xFF0000u); // no present needed
    surface.painter.present();
    // present() ends the pass, and without a pass there is no native handle.
    EXPECT_EQ(surface.painter.nativeHandle(), nullptr);
}

TEST(JxCairoPainterPassTest, OutsideAPassNothingDraws)
{
    // There was no begin(), so the painter has no context to draw with. Each call has to return
    // without one, even a popClip() that has nothing to pop.
    JxCairoPainter painter;
    painter.drawLine(0, 0, 5, 5, kRed, 1);
    painter.fillRect({0, 0, 5, 5}, kRed, kRed, 1);
    painter.popClip();
    EXPECT_EQ(painter.nativeHandle(), nullptr);
    painter.begin(JxPlatformPaintEvent{}); // no context: still nothing
    EXPECT_EQ(painter.nativeHandle(), nullptr);
    // Ending a pass that never opened must be harmless too.
    painter.present();
}

// A window stand-in: a recording surface is no image surface, so passes on it are
// double-buffered; replaying it over white shows what reached the "window".
class WindowTarget {
public:
    // The target has to outlive any painter with a pass on it, since the painter's destructor
    // still presents into cr_. The tests therefore declare the window before the painter.
    explicit WindowTarget(int size) : size_(size)
    {
        const cairo_rectangle_t extents{0, 0, static_cast<double>(size), static_cast<double>(size)};
        recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cr_ = cairo_create(recording_);
    }
    ~WindowTarget()
    {
        cairo_destroy(cr_);
        cairo_surface_destroy(recording_);
        // Buffers are found by the address of key_. If the entry stayed, a later window at the
        // same address would be given this one's old pixels.
        detail::releaseBackBuffer(key());
    }
    // Describes one paint: the rectangle to repaint, the client size that also sets the size of
    // the buffer, the context to copy into, and the key the buffer is kept under.
    JxPlatformPaintEvent event(JxRect dirty, JxSize client)
    {
        return JxPlatformPaintEvent{dirty, client, cr_, key(), nullptr};
    }
    // The address is what identifies the window; the int behind it is never read.
    void* key() { return &key_; }
    // Replays everything recorded so far onto a fresh white surface, so white means that no pass
    // has copied anything there. It can be called in the middle of a pass without disturbing the
    // recording.
    std::uint32_t pixel(int x, int y)
    {
        GuiSurface view(size_, size_);
        auto* cr = static_cast<cairo_t*>(view.painter.nativeHandle());
        cairo_set_source_surface(cr, recording_, 0, 0);
        cairo_paint(cr);
        return view.pixel(x, y);
    }

private:
    int size_;
    cairo_surface_t* recording_;
    cairo_t* cr_;
    int key_ = 0;
};

TEST(JxCairoPainterPassTest, DoubleBufferedPassChangesOnlyTheDirtyRectangle)
{
    WindowTarget window(20);
    JxCairoPainter painter;
    painter.begin(window.event({5, 5, 4, 4}, {20, 20}));
    ASSERT_TRUE(painter.isDoubleBuffered());
    // The clip and the fill are both far larger than the dirty rectangle. A clip pushed by the
    // caller can narrow the area of the pass but not widen it.
    painter.pushClip({0, 0, 20, 20});
    painter.fillRect({0, 0, 20, 20}, kRed, kRed, 0);
    EXPECT_EQ(window.pixel(5, 5), 0xFFFFFFu); // nothing reaches the window before the copy
    painter.popClip();
    painter.finish();
    // Brings the buffer to the window. The dirty rectangle {5, 5, 4, 4} ends at pixel 8, so (8, 8)
    // is red and (9, 9) is still white.
    painter.flushGdi();
    EXPECT_EQ(window.pixel(5, 5), 0xFF0000u);
    EXPECT_EQ(window.pixel(8, 8), 0xFF0000u);
    EXPECT_EQ(window.pixel(4, 4), 0xFFFFFFu);
    EXPECT_EQ(window.pixel(9, 9), 0xFFFFFFu);
    EXPECT_EQ(window.pixel(5, 9), 0xFFFFFFu);
    // The copy was already made, and ending the pass must not add anything outside the dirty
    // rectangle.
    painter.present();
    EXPECT_EQ(window.pixel(9, 9), 0xFFFFFFu);
}

TEST(JxCairoPainterPassTest, DirtyRectangleIsCutToTheClientArea)
{
    WindowTarget window(20);
    JxCairoPainter painter;
    // Cut to the client area of 10 x 20, {-5, 8, 100, 4} becomes {0, 8, 10, 4}: columns 0 to 9 and
    // rows 8 to 11. The window itself is 20 wide, so column 10 could be painted and must not be.
    painter.begin(window.event({-5, 8, 100, 4}, {10, 20}));
    painter.fillRect({0, 0, 20, 20}, kRed, kRed, 0);
    painter.present(); // without flushGdi the copy happens here
    EXPECT_EQ(window.pixel(0, 8), 0xFF0000u);
    EXPECT_EQ(window.pixel(9, 11), 0xFF0000u);
    EXPECT_EQ(window.pixel(10, 8), 0xFFFFFFu); // beyond the client width
    EXPECT_EQ(window.pixel(0, 7), 0xFFFFFFu);
}

TEST(JxCairoPainterPassTest, BufferIsKeptAtOneSizeAndRenewedOnResize)
{
    WindowTarget window(20);
    JxCairoPainter painter;
    // The first pass fills the whole buffer with red, which is what the next pass should find in
    // it.
    painter.begin(window.event({0, 0, 20, 20}, {20, 20}));
    painter.fillRect({0, 0, 20, 20}, kRed, kRed, 0);
    painter.finish();
    painter.flushGdi();
    // A second pass paints nothing: the copy shows the kept buffer.
    painter.begin(window.event({0, 0, 2, 2}, {20, 20}));
    painter.fillRect({10, 10, 5, 5}, kBlue, kBlue, 0); // outside the dirty rectangle
    painter.present();
    // The second pass copied the buffer over this pixel. Red shows that the buffer kept its
    // content, because a new one would have turned the pixel black.
    EXPECT_EQ(window.pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(window.pixel(12, 12), 0xFF0000u);
    // A new size is a new buffer, which starts black.
    painter.begin(window.event({0, 0, 2, 2}, {10, 10}));
    painter.present();
    EXPECT_EQ(window.pixel(1, 1), 0x000000u);
    // Only the 2 x 2 dirty rectangle was copied from the new buffer, so the red of the first pass
    // survives next to it.
    EXPECT_EQ(window.pixel(3, 3), 0xFF0000u);
}

TEST(JxCairoPainterPassTest, BeginPresentsThePassStillOpen)
{
    WindowTarget window(20);
    JxCairoPainter painter;
    painter.begin(window.event({0, 0, 4, 4}, {20, 20}));
    painter.fillRect({0, 0, 20, 20}, kBlue, kBlue, 0);
    // Nobody presented the first pass. begin() has to do so before it takes the new event, or the
    // blue would never reach the window; the check comes before the second present() for that
    // reason.
    painter.begin(window.event({10, 10, 4, 4}, {20, 20}));
    EXPECT_EQ(window.pixel(1, 1), 0x0000FFu);
    painter.present();
}

TEST(JxCairoPainterPassTest, ReleasingABufferFreesItOnce)
{
    WindowTarget window(20);
    {
        // The inner scope ends the painter first, so its pass is over and no longer uses the
        // buffer when the buffer is released.
        JxCairoPainter painter;
        painter.begin(window.event({0, 0, 4, 4}, {20, 20}));
    } // the destructor presents and ends the pass
    // The result tells whether there was an entry: true the first time, false once it is gone. The
    // destructor of the window releases the key once more, which is then a call without effect.
    EXPECT_TRUE(detail::releaseBackBuffer(window.key()));
    EXPECT_FALSE(detail::releaseBackBuffer(window.key()));
    // A null key or an empty size gives no buffer, so these two calls leave nothing to destroy.
    EXPECT_EQ(detail::acquireBackBuffer(nullptr, 4, 4), nullptr);
    EXPECT_EQ(detail::acquireBackBuffer(window.key(), 0, 4), nullptr);
}

// A window that keeps its own pixels lends them: the buffer read at its size is that
// surface, until another size asks for a buffer of its own.
TEST(JxCairoPainterPassTest, AnAdoptedSurfaceIsTheBufferAtItsSize)
{
    int key = 0;
    // This reference belongs to the test and is held to the end. While it lives, no new surface
    // can get the same address, so comparing pointers below is reliable.
    cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 6);
    detail::adoptBackBuffer(&key, kept);
    cairo_surface_t* read = detail::acquireBackBuffer(&key, 8, 6);
    EXPECT_EQ(read, kept);
    // Acquiring hands out a reference of its own, which the caller has to drop even when the
    // surface is the adopted one.
    cairo_surface_destroy(read);
    // One pixel wider than the adopted surface, which can therefore no longer serve.
    cairo_surface_t* other = detail::acquireBackBuffer(&key, 9, 6);
    EXPECT_NE(other, kept);
    cairo_surface_destroy(other);
    detail::adoptBackBuffer(&key, nullptr); // frees the entry
    EXPECT_FALSE(detail::releaseBackBuffer(&key));
    cairo_surface_destroy(kept);
}

// Images -----------------------------------------------------------------------------

JxImage gradientImage(int w, int h)
{
    JxImage image{w, h, 1, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            image.bytes.push_back(static_cast<std::uint8_t>(x * 20));
            image.bytes.push_back(static_cast<std::uint8_t>(y * 20));
            image.bytes.push_back(100);
            image.bytes.push_back(255);
        }
    return image;
}

TEST(JxCairoPainterImageTest, SourceIsCutToTheImage)
{
    const JxImage image = gradientImage(10, 10);
    GuiSurface cut(20, 20), whole(20, 20), none(20, 20);
    // Columns -5 to 14 of an image that has columns 0 to 9. The cut leaves {0, 0, 10, 10}, the
    // same as the inside rectangle and as no source at all.
    const JxRect outside{-5, 0, 20, 10};
    const JxRect inside{0, 0, 10, 10};
    cut.painter.drawImage({0, 0, 20, 20}, image, &outside);
    whole.painter.drawImage({0, 0, 20, 20}, image, &inside);
    none.painter.drawImage({0, 0, 20, 20}, image, nullptr);
    EXPECT_EQ(cut.bytes(), whole.bytes());
    EXPECT_EQ(cut.bytes(), none.bytes());
    // Cutting the source does not shrink the target: what remains is stretched over all 20 x 20
    // pixels.
    EXPECT_EQ(cut.inkBox(), (JxRect{0, 0, 20, 20}));
}

TEST(JxCairoPainterImageTest, OneToOneKeepsThePixels)
{
    const JxImage image = gradientImage(4, 4);
    GuiSurface surface(4, 4);
    surface.painter.drawImage({0, 0, 4, 4}, image, nullptr);
    EXPECT_EQ(surface.pixel(3, 2), 0x64283Cu); // R 100, G 2 x 20, B 3 x 20
}

TEST(JxCairoPainterImageTest, HalfAlphaBlendsOverWhite)
{
    const JxImage image{1, 1, 1, {0, 0, 0, 128}};
    GuiSurface surface(4, 4);
    surface.painter.drawImage({0, 0, 4, 4}, image, nullptr);
    const std::uint32_t px = surface.pixel(2, 2);
    // Black at alpha 128 over white leaves 255 x (1 - 128 / 255) = 127; the tolerance of 1 allows
    // for rounding.
    EXPECT_NEAR(static_cast<int>(px & 0xFF), 127, 1);
    // Red and blue must be equal, so the blend is neutral and no channel was treated differently.
    EXPECT_EQ(px >> 16, px & 0xFF);
}

TEST(JxCairoPainterImageTest, ShortOrForeignImagesDrawNothing)
{
    GuiSurface surface(12, 12);
    // 10 x 10 pixels of 4 bytes need 400. An image that is too short is refused as a whole, not
    // drawn as far as its bytes go.
    JxImage shortImage{10, 10, 1, std::vector<std::uint8_t>(396, 0)}; // 4 bytes short
    surface.painter.drawImage({0, 0, 10, 10}, shortImage, nullptr);
    JxImage otherFormat = gradientImage(2, 2);
    // The size and the bytes remain those of a drawable image, so the format alone causes the
    // refusal.
    otherFormat.format = 3;
    surface.painter.drawImage({0, 0, 10, 10}, otherFormat, nullptr);
    const JxImage good = gradientImage(2, 2);
    const JxRect zeroSource{0, 0, 0, 2};
    // Starts beyond the 2 x 2 image, so nothing is left of it after the cut.
    const JxRect pastTheImage{5, 5, 2, 2};
    surface.painter.drawImage({0, 0, 10, 10}, good, &zeroSource);
    surface.painter.drawImage({0, 0, 10, 10}, good, &pastTheImage);
    surface.painter.drawImage({0, 0, 0, 10}, good, nullptr);
    surface.painter.drawImage({0, 0, 10, 10}, JxImage{}, nullptr);
    // All the calls share one surface, so a single stray pixel from any of them fails the test.
    EXPECT_TRUE(surface.inkBox().isEmpty());
}

} // namespace
} // namespace jx
