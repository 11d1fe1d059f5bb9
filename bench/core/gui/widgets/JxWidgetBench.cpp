// The widget layer against the work it stands for, in one run: a full repaint of a
// 1,000-widget styled tree onto a 1260 x 820 image surface against raw Cairo filling the
// same boxes, and 10,000 mouse moves routed through a 20-deep tree against direct calls
// of the deepest widget's handler.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxWidget.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

namespace {

using namespace jx;

// The grid fits the surface: 10 + 40 x 31 = 1,250 across and 10 + 25 x 32 = 810 down, so no cell
// is cut off at the edge.
constexpr int kWidth = 1260;
constexpr int kHeight = 820;
constexpr int kColumns = 40;
constexpr int kRows = 25; // 40 x 25 = 1,000 cells
constexpr int kCellW = 30;
constexpr int kCellH = 32;

JxGuiApplication& app()
{
    // One for the whole run: every benchmark here paints or routes through it.
    static const std::unique_ptr<JxGuiApplication> instance = [] {
        // The platform is named before the application is constructed; the static makes both
        // happen once, on the first call.
        setDefaultPlatformName("offscreen");
        return std::make_unique<JxGuiApplication>();
    }();
    return *instance;
}

JxRect cellRect(int i)
{
    // Cells run row by row, with 3 pixels between columns and 4 between rows. Cell 41 is column 1,
    // row 1: x = 10 + 31 = 41, y = 10 + 32 = 42, size 28 x 28.
    return {10 + (i % kColumns) * (kCellW + 1), 10 + (i / kColumns) * (kCellH + 0), kCellW - 2, kCellH - 4};
}

struct Target {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void BM_WidgetTree_Repaint1000(benchmark::State& state)
{
    JxGuiApplication& a = app();
    JxWidget root;
    root.resize(kWidth, kHeight);
    root.setStyleSheet("#cell { background: rgb(241, 245, 249); border: 1px solid rgb(148, 163, 184) }"
                       "#cell:hover { background: rgb(254, 243, 199) }");
    for (int i = 0; i < kRows * kColumns; ++i) {
        auto* cell = new JxWidget(&root);
        cell->setObjectName("cell");
        cell->setGeometry(cellRect(i));
    }
    Target target;
    // The dirty rectangle is the whole surface, so no cell falls outside the area to repaint.
    JxPlatformPaintEvent event{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr};
    // The first paint builds each widget's cascade and resolved style; the loop repaints.
    renderWidgetPaintEvent(&root, a.platformIntegration(), event, {}, kWidth, kHeight, true, false, &root);
    for (auto _ : state) {
        renderWidgetPaintEvent(&root, a.platformIntegration(), event, {}, kWidth, kHeight, true, false, &root);
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_WidgetTree_Repaint1000)->Unit(benchmark::kMicrosecond);

void BM_RawCairo_Fill1000(benchmark::State& state)
{
    Target target;
    cairo_set_antialias(target.cr, CAIRO_ANTIALIAS_NONE);
    for (auto _ : state) {
        cairo_set_source_rgb(target.cr, 241 / 255.0, 245 / 255.0, 249 / 255.0);
        cairo_paint(target.cr);
        cairo_set_source_rgb(target.cr, 249 / 255.0, 249 / 255.0, 249 / 255.0);
        cairo_rectangle(target.cr, 0, 0, kWidth, kHeight);
        cairo_fill(target.cr);
        for (int i = 0; i < kRows * kColumns; ++i) {
            const JxRect r = cellRect(i);
            // The border is a full box with a second one, inset by 1 pixel, over it: of 28 x 28
            // pixels the inner fill covers 26 x 26 and leaves a 1-pixel frame. In the other order
            // the border colour would hide the inner box.
            cairo_set_source_rgb(target.cr, 148 / 255.0, 163 / 255.0, 184 / 255.0);
            cairo_rectangle(target.cr, r.x, r.y, r.width, r.height);
            cairo_fill(target.cr);
            cairo_set_source_rgb(target.cr, 241 / 255.0, 245 / 255.0, 249 / 255.0);
            cairo_rectangle(target.cr, r.x + 1, r.y + 1, r.width - 2, r.height - 2);
            cairo_fill(target.cr);
        }
        cairo_surface_flush(target.surface);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}
BENCHMARK(BM_RawCairo_Fill1000)->Unit(benchmark::kMicrosecond);

constexpr int kDepth = 20;
constexpr int kMoves = 10'000;

class Deepest : public JxWidget {
public:
    using JxWidget::JxWidget;
    // Sum of the x positions received; reading it after the loop gives the handler's work a
    // visible result.
    long long seen = 0;
    void mouseMoveEvent(MouseEvent* e) override
    {
        seen += e->x();
        e->accept();
    }
};

// A chain of 20 widgets, each inset by 5 pixels in its parent; returns the deepest.
Deepest* buildChain(JxWidget& root)
{
    root.resize(400, 400);
    JxWidget* parent = &root;
    // root counts as the first of the 20 and Deepest as the last, so this loop adds 18. The last
    // of them is 220 pixels wide, enough for the 200-pixel Deepest at offset 5.
    for (int i = 1; i < kDepth - 1; ++i) {
        auto* w = new JxWidget(parent);
        w->setGeometry(5, 5, 400 - 10 * i, 400 - 10 * i);
        parent = w;
    }
    auto* deepest = new Deepest(parent);
    deepest->setGeometry(5, 5, 200, 200);
    return deepest;
}

void BM_Routing_10000Moves20Deep(benchmark::State& state)
{
    (void)app();
    JxWidget root;
    Deepest* deepest = buildChain(root);
    for (auto _ : state) {
        // Deepest starts 19 x 5 = 95 pixels into root on both axes, so x from 100 to 163 and y
        // from 100 to 131 fall at 5 to 68 and 5 to 36 within it. Each move thus lands inside its
        // 200 x 200 area; a changed inset or depth must keep that true.
        for (int i = 0; i < kMoves; ++i) {
            (void)JxWidgetTestAccess::onNativeMouseMove(root, 100 + (i & 63), 100 + (i & 31), false, false, false);
        }
    }
    benchmark::DoNotOptimize(deepest->seen);
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_Routing_10000Moves20Deep)->Unit(benchmark::kMicrosecond);

void BM_Direct_10000DeepestHandlerCalls(benchmark::State& state)
{
    (void)app();
    JxWidget root;
    Deepest* deepest = buildChain(root);
    JxWidget* handler = deepest; // through the virtual call, as the routing reaches it
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            // The same positions as in the routed run, already in Deepest's own coordinates: 100 -
            // 95 = 5.
            MouseEvent e(Event::MouseMove, 5 + (i & 63), 5 + (i & 31), JxMouseButton::None, false, false, false);
            JxWidgetTestAccess::mouseMoveEvent(*handler, &e);
        }
        // Makes the compiler treat seen as read here, so it cannot merge the additions of several
        // iterations.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(deepest->seen);
    state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(BM_Direct_10000DeepestHandlerCalls)->Unit(benchmark::kMicrosecond);

} // namespace
