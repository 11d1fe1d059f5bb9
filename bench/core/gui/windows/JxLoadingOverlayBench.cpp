// One 68 x 68 loading-overlay frame per style (backdrop and spinner, no panel or caption)
// through the overlay's own paint, style reads included, against the same Cairo calls
// written out by hand with the values already known, on an RGB24 image surface.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/windows/JxLoadingOverlay.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace jx;

constexpr int kSide = 68;
// The index is also the benchmark argument and the style number rawFrame branches on (0 draws
// segments, 2 the minimal ring), so a new order here needs the same change there.
constexpr const char* kStyles[] = {"segments", "ring", "minimal-ring"};

JxGuiApplication& app()
{
    static const std::unique_ptr<JxGuiApplication> instance = [] {
        setDefaultPlatformName("offscreen");
        return std::make_unique<JxGuiApplication>();
    }();
    return *instance;
}

void BM_LoadingOverlay_Frame_Jx(benchmark::State& state)
{
    (void)app();
    jx::bench::JxBenchSurface s{kSide, kSide};
    JxCairoPainter painter;
    JxPlatformPaintEvent event;
    event.nativeContext = s.cr;
    event.clientSize = {kSide, kSide};
    event.dirtyRect = {0, 0, kSide, kSide};
    // One begin and one present bracket the whole loop, so the timing covers only the overlay's
    // handling of each paint event.
    painter.begin(event);
    {
        JxLoadingOverlay overlay;
        overlay.setShowPanel(false);
        overlay.setText("");
        overlay.setStyleSheet(JxString("JxLoadingOverlay { spinner-style: ") + kStyles[state.range(0)] + "; }");
        overlay.resize(kSide, kSide);
        overlay.show();
        for (auto _ : state) {
            PaintEvent paint(&painter, overlay.rect());
            overlay.event(&paint);
        }
        cairo_surface_flush(s.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s.surface));
    }
    painter.present();
    state.SetLabel(kStyles[state.range(0)]);
}
BENCHMARK(BM_LoadingOverlay_Frame_Jx)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The shapes of one frame at phase 0 with the default colours, as plain Cairo calls.
void rawFrame(cairo_t* cr, int style)
{
    constexpr double pi = std::numbers::pi;
    auto rgba = [cr](double r, double g, double b, double a) {
        // Alpha is rounded to 8-bit steps: 0.42 x 255 = 107.1 becomes 107 / 255.
        cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, std::lround(std::clamp(a, 0.0, 1.0) * 255) / 255.0);
    };
    auto disc = [cr](double x, double y, double r) {
        cairo_new_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * pi);
        cairo_fill(cr);
    };
    auto line = [cr](double x1, double y1, double x2, double y2, double w) {
        cairo_new_path(cr);
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    };
    auto mix = [](double a, double b, double t) { return std::round(a * (1 - t) + b * t); };
    // Paired with the restore at the end, so that the clip and line settings do not carry over
    // into the next frame on the same context.
    cairo_save(cr);
    // The spinner's centre is at (34, 60) and its segments reach 32 pixels out, to y = 92, so this
    // clip cuts off what falls below 68.
    cairo_rectangle(cr, 0, 0, kSide, kSide);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    rgba(7, 11, 19, 0.42);
    cairo_paint(cr);
    // Without a panel the spinner keeps the padding (26) from the overlay's top.
    const double cx = kSide / 2, cy = 26 + kSide / 2;
    const int t = 6, n = 12;
    if (style != 2) {
        const double base = style == 0 ? 0.08 : 0.05, per = style == 0 ? 0.05 : 0.03;
        int d = kSide + 2 * t;
        // Three stacked discs of diameter 80, 70 and 60. The smaller ones lie over the larger, so
        // the glow grows stronger towards the centre.
        for (int i = 0; i < 3; ++i, d -= t + 4) {
            rgba(56, 189, 248, (per * i + base) * 0.34);
            disc(cx, cy, d / 2.0);
        }
    }
    if (style == 0) {
        const double ro = 32, ri = 14, rg = 34.7;
        for (int a = 0; a < n; ++a) {
            // k is how many places segment a lies behind the brightest one, and adding n keeps the
            // remainder from going negative. a = 11 gives k = 1, f = 11/12 and in = 0.77; a = 1
            // gives k = 11, and its cube is raised to the floor of 0.08.
            const int k = (0 - a + n) % n;
            const double f = 1.0 - double(k) / n;
            const double in = std::clamp(f * f * f, 0.08, 1.0);
            const double ang = 2 * pi * a / n - pi / 2, ca = std::cos(ang), sa = std::sin(ang);
            const double m = 0.18 * (1 - in) + in;
            // Drawn back to front: a wide faint halo, the segment over it, then a disc at its
            // outer end.
            rgba(56, 189, 248, (0.38 * in + 0.12) * 0.34);
            line(cx + ri * ca, cy + ri * sa, cx + rg * ca, cy + rg * sa, t + 5);
            rgba(mix(148, 125, in), mix(163, 211, in), mix(184, 252, in), m);
            line(cx + ri * ca, cy + ri * sa, cx + ro * ca, cy + ro * sa, t);
            rgba(mix(148, 125, in), mix(163, 211, in), mix(184, 252, in), (0.52 * in + 0.12) * m);
            disc(cx + ro * ca, cy + ro * sa, 4);
        }
        rgba(125, 211, 252, 0.95);
        disc(cx, cy, 6);
    } else {
        const bool minimal = style == 2;
        const double r = kSide / 2 - t, sweep = 220 * pi / 180, head = -pi / 2;
        const int steps = 36;
        for (int i = 0; i < steps; ++i) {
            // u falls from 1 at the head towards 0 at the tail and drives colour, opacity and
            // width together; the higher exponent makes the minimal ring fade sooner.
            const double u = std::pow(1.0 - double(i) / steps, minimal ? 2.2 : 1.6);
            const double from = head - double(i) / steps * sweep, to = head - double(i + 1) / steps * sweep;
            rgba(mix(148, 125, u), mix(163, 211, u), mix(184, 252, u), 0.18 * (1 - u) + u);
            // The arc is 36 straight strokes of about 6.1 degrees each, whose round caps cover the
            // joints. The ring's width starts at (0.3 + 0.82) x 6 = 6.72, rounded to 7, and ends
            // at 5; the minimal ring goes from 5 to 4.
            line(cx + r * std::cos(from), cy + r * std::sin(from), cx + r * std::cos(to), cy + r * std::sin(to),
                 std::max(1.0, std::round((minimal ? 0.18 * u + 0.72 : 0.3 * u + 0.82) * t)));
        }
        if (!minimal) {
            rgba(125, 211, 252, 0.95);
            disc(cx + r * std::cos(head), cy + r * std::sin(head), 4);
        }
    }
    cairo_restore(cr);
}

void BM_LoadingOverlay_Frame_RawCairo(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{kSide, kSide};
    for (auto _ : state) {
        rawFrame(s.cr, static_cast<int>(state.range(0)));
    }
    cairo_surface_flush(s.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s.surface));
    state.SetLabel(kStyles[state.range(0)]);
}
BENCHMARK(BM_LoadingOverlay_Frame_RawCairo)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
