// The paint traversal: what a tree asks of a recording painter (fills, borders, radii,
// child order, offsets and cuts), and the pixels an off-screen window ends up with.
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// Checks what painting a widget tree does, first as a list of calls and then as pixels. In the
// first tests paint() sends a paint event to a root, Painter notes each fill in root coordinates,
// and Seen notes the rectangle each widget was asked for in its own coordinates. The window tests
// run an off-screen application and read the cairo surface that renderWidgetPaintEvent() or a
// shown window has painted on. List positions matter throughout, because a parent's fill comes
// before its children's and siblings follow the order they were added in.
struct Call {
    std::string op;
    JxRect rect;
    JxColor fill;
    JxColor border;
    int width = 0;
    // In the order top left, top right, bottom right, bottom left.
    int radii[4] = {0, 0, 0, 0};
};

// The two rounded calls get different names, so a test can tell which one a widget used. Outlines,
// lines and texts are dropped, so calls.size() counts clears and fills alone.
class Painter final : public JxPainter {
public:
    std::vector<Call> calls;
    void clear(const JxColor& c) override { calls.push_back({"clear", {}, c, {}, 0, {}}); }
    void fillRect(const JxRect& r, const JxColor& f, const JxColor& b, int w) override
    {
        calls.push_back({"fillRect", r, f, b, w, {}});
    }
    void fillRoundedRectCorners(const JxRect& r, int tl, int tr, int br, int bl, const JxColor& f, const JxColor& b,
                                int w) override
    {
        calls.push_back({"rounded", r, f, b, w, {tl, tr, br, bl}});
    }
    void fillRoundedRect(const JxRect& r, int radius, const JxColor& f, const JxColor& b, int w) override
    {
        calls.push_back({"roundedOne", r, f, b, w, {radius, radius, radius, radius}});
    }
    void drawRect(const JxRect&, const JxColor&, int) override {}
    void drawLine(int, int, int, int, const JxColor&, int) override {}
    void drawText(const JxRect&, const JxString&, int, const JxColor&, const JxFont&) override {}
};

// Records the rectangles of the paint events it gets, then paints as a widget does.
class Seen : public JxWidget {
public:
    using JxWidget::JxWidget;
    std::vector<JxRect> rects;
    void paintEvent(PaintEvent* e) override
    {
        // Noted before the base paints, so an empty list means that the event never got here, not
        // just that nothing was drawn.
        rects.push_back(e->rect());
        JxWidget::paintEvent(e);
    }
};

void paint(JxWidget& root, Painter& painter, JxRect area)
{
    // The event is sent rather than paintEvent() called, so that the normal delivery is tested. A
    // failing ASSERT leaves only this helper; the calling test goes on.
    PaintEvent e(&painter, area);
    ASSERT_TRUE(detail::sendEvent(&root, &e));
}

TEST(JxWidgetPaint, TopLevelFillBorderOnlyChildAndOrder)
{
    JxWidget root;
    root.resize(200, 100);
    auto* boxed = new JxWidget(&root);
    boxed->setGeometry(10, 20, 50, 30);
    boxed->setStyleSheet("border: 2px solid rgb(1, 2, 3)");
    auto* plain = new JxWidget(&root); // no style: paints nothing of its own
    plain->setGeometry(0, 0, 10, 10);
    auto* last = new JxWidget(&root);
    last->setGeometry(30, 30, 40, 40);
    last->setStyleSheet("background-color: rgb(9, 8, 7)");
    Painter p;
    paint(root, p, {0, 0, 200, 100});
    // The root, boxed and last make one call each and plain makes none. Boxed and last overlap
    // from (30, 30) to (60, 50), so their order decides what is seen there.
    ASSERT_EQ(p.calls.size(), 3u);
    EXPECT_EQ(p.calls[0].op, "fillRect");
    EXPECT_EQ(p.calls[0].rect, (JxRect{0, 0, 200, 100}));
    EXPECT_EQ(p.calls[0].fill, (JxColor{249, 249, 249}));
    EXPECT_EQ(p.calls[0].width, 0);
    EXPECT_EQ(p.calls[1].rect, (JxRect{10, 20, 50, 30})) << "the offset painter moved it";
    EXPECT_EQ(p.calls[1].fill, (JxColor{255, 255, 255})) << "a border-only child is filled white";
    EXPECT_EQ(p.calls[1].border, (JxColor{1, 2, 3}));
    EXPECT_EQ(p.calls[1].width, 2);
    EXPECT_EQ(p.calls[2].rect, (JxRect{30, 30, 40, 40})) << "later children paint over earlier ones";
    EXPECT_EQ(p.calls[2].fill, (JxColor{9, 8, 7}));
}

TEST(JxWidgetPaint, StyleCases)
{
    struct Case {
        const char* name;
        const char* sheet;
        std::vector<std::string> ops;
        JxColor fill;
        JxColor border;
        int width;
        std::vector<int> radii;
    };
    // With border-style none the width drops to 0 but the blue is still passed on. Alpha does not
    // blend: at 0.2 the full rgb is painted, and only a transparent background leaves the fill
    // out. An empty radii list means that the radii are not compared.
    const std::vector<Case> cases = {
        {"transparent paints nothing", "background-color: transparent", {}, {}, {}, 0, {}},
        {"alpha above 0 paints the rgb", "background-color: rgba(10, 20, 30, 0.2)", {"fillRect"}, {10, 20, 30},
         {0, 0, 0}, 0, {}},
        {"border style none", "background: red; border: 3px solid blue; border-style: none", {"fillRect"},
         {255, 0, 0}, {0, 0, 255}, 0, {}},
        {"radius to every corner", "background: white; border-radius: 6px", {"rounded"}, {255, 255, 255}, {0, 0, 0},
         0, {6, 6, 6, 6}},
        {"own corner beats the radius", "background: white; border-radius: 6px; border-top-left-radius: 2px",
         {"rounded"}, {255, 255, 255}, {0, 0, 0}, 0, {2, 6, 6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JxWidget root;
        root.resize(100, 100);
        root.setStyleSheet("JxWidget { }"); // keep the root's own fill out of the way below
        auto* w = new JxWidget(&root);
        w->setGeometry(0, 0, 20, 20);
        w->setObjectName("w");
        w->setStyleSheet(JxString("#w { ") + c.sheet + " }");
        Painter p;
        paint(root, p, {0, 0, 100, 100});
        // The root always fills first; this check also keeps the erase below from running on an
        // empty list.
        ASSERT_GE(p.calls.size(), 1u);
        p.calls.erase(p.calls.begin()); // the root's 249 fill
        std::vector<std::string> ops;
        for (const Call& call : p.calls) {
            ops.push_back(call.op);
        }
        EXPECT_EQ(ops, c.ops);
        if (!p.calls.empty()) {
            EXPECT_EQ(p.calls[0].fill, c.fill);
            EXPECT_EQ(p.calls[0].border, c.border);
            EXPECT_EQ(p.calls[0].width, c.width);
            if (!c.radii.empty()) {
                EXPECT_EQ(std::vector<int>(p.calls[0].radii, p.calls[0].radii + 4), c.radii);
            }
        }
    }
}

TEST(JxWidgetPaint, OffsetsAndIntersections)
{
    JxWidget root;
    root.resize(200, 100);
    auto* outer = new Seen(&root);
    outer->setGeometry(50, 20, 100, 60);
    auto* inner = new Seen(outer);
    inner->setGeometry(10, 10, 30, 30);
    inner->setStyleSheet("background: red");
    auto* outside = new Seen(&root);
    outside->setGeometry(0, 90, 10, 10);
    auto* hidden = new Seen(&root);
    hidden->setGeometry(0, 0, 10, 10);
    hidden->hide();
    Painter p;
    paint(root, p, {55, 25, 20, 20});
    // Outer starts at (50, 20), so the area (55, 25) becomes (5, 5) in it. For inner, at (10, 10)
    // in outer, that is (-5, -5) with size 20, and the cut leaves 15 x 15 from its corner.
    ASSERT_EQ(outer->rects.size(), 1u);
    EXPECT_EQ(outer->rects[0], (JxRect{5, 5, 20, 20})) << "cut to the child and moved into it";
    ASSERT_EQ(inner->rects.size(), 1u);
    EXPECT_EQ(inner->rects[0], (JxRect{0, 0, 15, 15}));
    EXPECT_TRUE(outside->rects.empty()) << "a child away from the rectangle is not asked";
    EXPECT_TRUE(hidden->rects.empty());
    ASSERT_EQ(p.calls.size(), 2u);
    // The painter is given inner's full 30 x 30 at 50 + 10 and 20 + 10, not the part that was
    // asked for.
    EXPECT_EQ(p.calls[1].rect, (JxRect{60, 30, 30, 30})) << "offsets add up through the tree";

    // A rectangle that touches a child only along an edge paints nothing of it.
    outer->rects.clear();
    // The area ends at x 50 and y 20, just where outer begins, so the two share no pixel.
    paint(root, p, {0, 0, 50, 20});
    EXPECT_TRUE(outer->rects.empty());
    // A rectangle in the parent's coordinates that misses the widget paints nothing.
    Painter q;
    PaintEvent miss(&q, {0, 0, 30, 200});
    ASSERT_TRUE(detail::sendEvent(outer, &miss));
    EXPECT_TRUE(q.calls.empty());
    // One that overlaps it is cut and shifted.
    PaintEvent part(&q, {40, 10, 30, 200});
    ASSERT_TRUE(detail::sendEvent(outer, &part));
    // One entry is from miss and one from part: an event sent straight to a widget reaches its
    // paintEvent() even if nothing of it is to be painted. Inner got only part, which is 20 x 60
    // in outer and 10 x 30 in inner.
    ASSERT_EQ(outer->rects.size(), 2u);
    ASSERT_EQ(inner->rects.size(), 2u);
    EXPECT_EQ(inner->rects[1], (JxRect{0, 0, 10, 30}));
    // No painter: nothing.
    PaintEvent none(nullptr, {0, 0, 10, 10});
    ASSERT_TRUE(detail::sendEvent(outer, &none));
}

class JxWidgetPaintWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the application is built, so that it is already in place when the constructor
        // runs.
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
    }
    void TearDown() override
    {
        // The list of pending repaints does not belong to the application object, so it is emptied
        // here to keep entries of one test from the next.
        detail::pendingRepaints_().clear();
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    std::unique_ptr<JxGuiApplication> app_;
};

// Returns a pixel as 0xRRGGBB. It expects an image surface with 4 bytes a pixel and a point inside
// it. The flush lets cairo finish drawing before the memory is read, the stride is in bytes, and
// the mask drops the top byte, which is alpha or unused depending on the format.
std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4) &
           0xFFFFFF;
}

TEST_F(JxWidgetPaintWindow, UpdatesReachTheWindowsPixelsAndThePng)
{
    JxWidget root;
    root.resize(120, 80);
    auto* child = new JxWidget(&root);
    child->setGeometry(20, 10, 40, 30);
    child->setStyleSheet("JxWidget { background: rgb(200, 0, 0) } JxWidget:hover { background: rgb(0, 0, 200) }");
    test::TestWindow window(&root);
    window.show();
    app_->exec(50'000);
    auto* off = static_cast<JxOffscreenPlatformWindow*>(window.platformWindow());
    ASSERT_NE(off->surface(), nullptr);
    EXPECT_EQ(pixelAt(off->surface(), 5, 5), 0xF9F9F9u);
    EXPECT_EQ(pixelAt(off->surface(), 30, 20), 0xC80000u);
    const int paints = window.paints();
    JxWidgetTestAccess::onNativeMouseMove(root, 30, 20, false, false, false);
    // The move only leads to a repaint later, so the loop runs until the paint count changes.
    // After 200 rounds it gives up, and the pixel check fails instead of the test hanging.
    for (int i = 0; i < 200 && window.paints() == paints; ++i) {
        app_->exec(10'000);
    }
    EXPECT_EQ(pixelAt(off->surface(), 30, 20), 0x0000C8u) << "the hover repaint";
    const std::string path = ::testing::TempDir() + "jx_widget_paint.png";
    ASSERT_TRUE(test::writeWindowPng(window.platformWindow(), path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(pixelAt(png, 30, 20), 0x0000C8u);
    cairo_surface_destroy(png);
    std::remove(path.c_str());

    // Without a cairo_t nothing is painted.
    JxPlatformPaintEvent noContext;
    noContext.dirtyRect = {0, 0, 10, 10};
    int delivered = 0;
    // Counts the events that arrive, so the check covers delivery itself and not only the drawing.
    struct Counter : JxWidget {
        int* n;
        explicit Counter(int* count) : n(count) {}
        void paintEvent(PaintEvent*) override { ++*n; }
    } counter(&delivered);
    renderWidgetPaintEvent(&counter, app_->platformIntegration(), noContext, {}, 10, 10, true, false, &counter);
    EXPECT_EQ(delivered, 0);
}

// A paint of an area that a child paints opaquely itself starts at that child: nothing
// under it is asked. An area the child does not hold, or one where another child lies
// over it, paints from the root as before.
TEST_F(JxWidgetPaintWindow, AnAreaAChildPaintsOpaquelyStartsAtThatChild)
{
    struct Opaque : Seen {
        using Seen::Seen;
        // True only if the whole area lies inside this widget, in its own coordinates. The first
        // dirty rectangle is (5, 5) here and passes; the second is (-5, -5) and does not.
        // paintEvent() below keeps the promise by filling all it is asked for.
        bool paintsOpaquely(const JxRect& a) override
        {
            return a.x >= 0 && a.y >= 0 && a.x + a.width <= width() && a.y + a.height <= height();
        }
        void paintEvent(PaintEvent* e) override
        {
            rects.push_back(e->rect());
            e->painter()->fillRect(e->rect(), {0, 200, 0}, {0, 200, 0}, 0);
        }
    };
    Seen root;
    root.resize(100, 100);
    auto* under = new Seen(&root);
    under->setGeometry(10, 10, 60, 60);
    under->setStyleSheet("background: rgb(200, 0, 0)");
    auto* cover = new Opaque(&root);
    cover->setGeometry(20, 20, 40, 40);
    auto* over = new Seen(&root); // added last: above the cover where they meet
    over->setGeometry(50, 50, 30, 30);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(surface);
    // The third area is (32, 32) to (37, 37) in the cover, so the cover does hold it; only the
    // child lying above makes the paint start at the root. Under holds all three areas, so its
    // list is empty only when it was skipped.
    const struct {
        const char* name;
        JxRect dirty;
        bool fromRoot;
    } cases[] = {
        {"inside the cover", {25, 25, 10, 10}, false},
        {"partly outside it", {15, 15, 10, 10}, true},
        {"under the child above it", {52, 52, 5, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root.rects.clear(), under->rects.clear(), cover->rects.clear(), over->rects.clear();
        JxPlatformPaintEvent event;
        event.nativeContext = cr;
        event.dirtyRect = c.dirty;
        renderWidgetPaintEvent(&root, app_->platformIntegration(), event, {}, 100, 100, true, false, &root);
        EXPECT_EQ(root.rects.empty(), !c.fromRoot);
        EXPECT_EQ(under->rects.empty(), !c.fromRoot);
        ASSERT_EQ(cover->rects.size(), 1u);
        // The cover starts at (20, 20). The second area becomes (-5, -5) with size 10 and is cut
        // to 5 x 5 at the corner.
        const JxRect inCover{c.dirty.x - 20, c.dirty.y - 20, c.dirty.width, c.dirty.height};
        EXPECT_EQ(cover->rects[0], detail::intersectRect(inCover, {0, 0, 40, 40}));
    }
    // Of the three areas only the first, 25 to 35 both ways, holds this pixel.
    EXPECT_EQ(pixelAt(surface, 30, 30), 0x00C800u) << "the cover's own pixels";
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace jx
