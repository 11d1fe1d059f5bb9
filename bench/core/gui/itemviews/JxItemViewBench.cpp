// The item views side by side with plain code doing the same work in one run: one frame
// of a 100,000-row list view (uniform rows, and variable rows) against raw Cairo and
// Pango drawing the same visible rows; and the proxy's reset and first row count under a
// prefix pattern over 10,000 rows against a plain prefix loop and std::regex_search; and
// selection steps on 1,000,000 rows (the goal: each under 50 ms) against filling a list
// of the same indexes; and at 1,000,000 rows a typed filter character (the goal: under
// 100 ms), the proxy's sort and the standard model's sort against std::stable_sort of the
// same keys (the goal: within 2x); and with every one of 1,000,000 rows selected,
// Ctrl+Shift+End and a typed filter character through the proxy under the view (the goal:
// each under 50 ms) beside the filter alone with nothing selected.
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/itemviews/JxListView.h"
#include "core/gui/itemviews/JxSortFilterProxyModel.h"
#include "core/gui/itemviews/JxStandardItemModel.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/widgets/JxScrollBar.h"
#include "core/object/JxThreadRecord.h"

#include "support/JxBenchSurface.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

// The benchmark thread as a GUI thread: the objects made here belong to it, so the
// models' signals reach the views at once instead of through the runtime's fallback thread.
struct GuiThread {
    jx::atomic::Thread record{"ItemViewBench"};
    GuiThread() { record.attachCurrentThread(); }
    ~GuiThread() { record.detachCurrentThread(); }
};

constexpr int kRows = 100000;
constexpr int kWidth = 320;
constexpr int kHeight = 400;

std::string rowText(int r)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "Endpoint %06d", r);
    return buf;
}

// A 100,000-row list scrolled to row 50,000 with that row selected.
struct ListFrame {
    GuiThread thread;
    JxStandardItemModel model{0, 1};
    JxListView view;
    jx::bench::JxBenchSurface target{kWidth, kHeight};
    JxCairoPainter painter;

    explicit ListFrame(bool uniform)
    {
        for (int r = 0; r < kRows; ++r) model.invisibleRootItem()->appendRow({new JxStandardItem(JxString(rowText(r)))});
        model.modelReset();
        view.resize(kWidth, kHeight);
        view.setUniformRowHeights(uniform);
        view.setModel(&model);
        view.scrollTo(50000);
        view.selectionModel()->setCurrentIndex(model.index(50000, 0, {}), true, true);
        painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
    }
    ~ListFrame() { painter.present(); }
    void paint()
    {
        PaintEvent e(&painter, view.rect());
        view.event(&e);
    }
};

void BM_JxListView_PaintFrameUniform(benchmark::State& state)
{
    ListFrame f(true);
    for (auto _ : state)
        f.paint();
    cairo_surface_flush(f.target.surface);
}
BENCHMARK(BM_JxListView_PaintFrameUniform);

// Variable rows, measured once after a "dataChanged"; then frames as the user scrolls.
void BM_JxListView_PaintFrameVariable(benchmark::State& state)
{
    ListFrame f(false);
    f.model.dataChanged(f.model.index(0, 0, {}), f.model.index(0, 0, {}));
    f.paint();
    for (auto _ : state)
        f.paint();
    cairo_surface_flush(f.target.surface);
}
BENCHMARK(BM_JxListView_PaintFrameVariable);

// The first frame after a "dataChanged": every row measured again.
void BM_JxListView_PaintFrameVariableAfterDataChanged(benchmark::State& state)
{
    ListFrame f(false);
    for (auto _ : state) {
        f.model.dataChanged(f.model.index(0, 0, {}), f.model.index(0, 0, {}));
        f.paint();
    }
    cairo_surface_flush(f.target.surface);
}
BENCHMARK(BM_JxListView_PaintFrameVariableAfterDataChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same frame by hand: frame, clip, the visible rows' backgrounds and texts with one
// reused Pango layout.
void BM_RawCairoPango_PaintFrame(benchmark::State& state)
{
    jx::bench::JxBenchSurface s{kWidth, kHeight};
    PangoLayout* layout = pango_cairo_create_layout(s.cr);
    PangoFontDescription* font = pango_font_description_from_string("Segoe UI 12px");
    pango_layout_set_font_description(layout, font);
    std::vector<std::string> texts;
    for (int r = 0; r < kRows; ++r) texts.push_back(rowText(r));
    const int rowHeight = 34;
    const int pad = 6;
    const int viewport = kHeight - 2 * pad;
    const long long scroll = 50001LL * rowHeight - viewport;
    auto rounded = [&](double x, double y, double w, double h, double r) {
        cairo_new_sub_path(s.cr);
        cairo_arc(s.cr, x + w - r, y + r, r, -G_PI / 2, 0);
        cairo_arc(s.cr, x + w - r, y + h - r, r, 0, G_PI / 2);
        cairo_arc(s.cr, x + r, y + h - r, r, G_PI / 2, G_PI);
        cairo_arc(s.cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
        cairo_close_path(s.cr);
    };
    for (auto _ : state) {
        rounded(0.5, 0.5, kWidth - 1, kHeight - 1, 12);
        cairo_set_source_rgb(s.cr, 1, 1, 1);
        cairo_fill_preserve(s.cr);
        cairo_set_source_rgb(s.cr, 220 / 255.0, 224 / 255.0, 232 / 255.0);
        cairo_set_line_width(s.cr, 1);
        cairo_stroke(s.cr);
        cairo_save(s.cr);
        cairo_rectangle(s.cr, pad, pad, kWidth - 2 * pad - 14, viewport);
        cairo_clip(s.cr);
        for (long long r = scroll / rowHeight, y = pad - scroll % rowHeight; r < kRows && y <= pad + viewport;
             ++r, y += rowHeight) {
            const bool selected = r == 50000;
            if (selected) {
                rounded(pad, static_cast<double>(y), kWidth - 2 * pad - 14, rowHeight, 10);
                cairo_set_source_rgb(s.cr, 219 / 255.0, 234 / 255.0, 254 / 255.0);
                cairo_fill(s.cr);
            }
            pango_layout_set_text(layout, texts[static_cast<std::size_t>(r)].c_str(), -1);
            int tw = 0;
            int th = 0;
            pango_layout_get_pixel_size(layout, &tw, &th);
            if (selected)
                cairo_set_source_rgb(s.cr, 30 / 255.0, 64 / 255.0, 175 / 255.0);
            else
                cairo_set_source_rgb(s.cr, 15 / 255.0, 23 / 255.0, 42 / 255.0);
            cairo_move_to(s.cr, pad + 12, static_cast<double>(y) + (rowHeight - th) / 2);
            pango_cairo_show_layout(s.cr, layout);
        }
        cairo_restore(s.cr);
        // The scroll bar's track and thumb.
        rounded(kWidth - pad - 14 + 2, pad + 2, 10, viewport - 4, 5);
        cairo_set_source_rgb(s.cr, 0, 0, 0);
        cairo_fill(s.cr);
        rounded(kWidth - pad - 14 + 2, pad + 2 + viewport / 2, 10, 48, 5);
        cairo_set_source_rgb(s.cr, 200 / 255.0, 200 / 255.0, 200 / 255.0);
        cairo_fill(s.cr);
    }
    cairo_surface_flush(s.surface);
    pango_font_description_free(font);
    g_object_unref(layout);
}
BENCHMARK(BM_RawCairoPango_PaintFrame);

// --- Proxy --------------------------------------------------------------------------------

constexpr int kProxyRows = 10000;
const char* const kPrefix = "user012";

std::string userText(int r)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "user%05d@example.org", r);
    return buf;
}

void BM_JxSortFilterProxyModel_InvalidatePrefix(benchmark::State& state)
{
    GuiThread thread;
    JxStandardItemModel model(0, 1);
    for (int r = 0; r < kProxyRows; ++r) model.invisibleRootItem()->appendRow({new JxStandardItem(JxString(userText(r)))});
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterColumn(0);
    proxy.setFilterPattern(JxRegexPattern(JxRegexPattern::anchoredLiteral(kPrefix)));
    int rows = 0;
    for (auto _ : state) {
        proxy.invalidate();
        rows = proxy.rowCount({});
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_JxSortFilterProxyModel_InvalidatePrefix);

void BM_PlainLoop_PrefixCompare(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (int r = 0; r < kProxyRows; ++r) texts.push_back(userText(r));
    const std::string prefix = kPrefix;
    std::vector<int> kept;
    for (auto _ : state) {
        kept.clear();
        for (int r = 0; r < kProxyRows; ++r)
            if (texts[static_cast<std::size_t>(r)].compare(0, prefix.size(), prefix) == 0)
                kept.push_back(r);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["rows"] = static_cast<double>(kept.size());
}
BENCHMARK(BM_PlainLoop_PrefixCompare);

void BM_StdRegexSearch_Prefix(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (int r = 0; r < kProxyRows; ++r) texts.push_back(userText(r));
    const std::regex re(std::string("^") + kPrefix, std::regex::ECMAScript);
    std::vector<int> kept;
    for (auto _ : state) {
        kept.clear();
        for (int r = 0; r < kProxyRows; ++r)
            if (std::regex_search(texts[static_cast<std::size_t>(r)], re))
                kept.push_back(r);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["rows"] = static_cast<double>(kept.size());
}
BENCHMARK(BM_StdRegexSearch_Prefix);

// --- Selection on 1,000,000 rows --------------------------------------------------------------

constexpr int kSelectionRows = 1000000;

class MillionRows final : public JxAbstractItemModel {
public:
    JxModelIndex index(int row, int column, const JxModelIndex& p) const override
    {
        return !p.isValid() && row >= 0 && row < kSelectionRows && column == 0 ? JxModelIndex(row, 0, nullptr, this)
                                                                               : JxModelIndex();
    }
    JxModelIndex parent(const JxModelIndex&) const override { return {}; }
    int rowCount(const JxModelIndex& p) const override { return p.isValid() ? 0 : kSelectionRows; }
    int columnCount(const JxModelIndex&) const override { return 1; }
    JxAny data(const JxModelIndex&, int) const override { return {}; }
};

// Arg 0: Shift+End from row 0; 1: Ctrl+Shift+End from row 500,000 with 20,000 rows
// selected; 2: a Ctrl+click's toggle of one row in and out of a full selection, with the
// selected test of one screen of rows after each.
void BM_JxListView_SelectionStep1M(benchmark::State& state)
{
    GuiThread thread;
    MillionRows rows;
    JxListView view;
    view.resize(kWidth, kHeight);
    view.setModel(&rows);
    view.setFocus(true);
    JxItemSelectionModel& sel = *view.selectionModel();
    std::vector<JxModelIndex> some;
    for (int r = 0; r < 40000; r += 2)
        some.push_back(rows.index(r, 0, {}));
    std::vector<JxModelIndex> all;
    for (int r = 0; r < kSelectionRows; ++r)
        all.push_back(rows.index(r, 0, {}));
    constexpr int kEnd = 35;
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        if (mode == 0) {
            sel.setSelectedIndexes(std::vector<JxModelIndex>{});
            sel.setCurrentIndex(rows.index(0, 0, {}), false, true);
        } else if (mode == 1) {
            sel.setSelectedIndexes(some);
            sel.setCurrentIndex(rows.index(500000, 0, {}), false, true);
        } else if (sel.selection().size() != all.size()) {
            sel.setSelectedIndexes(all);
        }
        state.ResumeTiming();
        if (mode == 2) {
            const JxModelIndex at = rows.index(123456, 0, {});
            sel.select(at, false);
            sel.select(at, true);
            int shown = 0;
            for (int r = 123440; r < 123480; ++r)
                shown += sel.isSelected(rows.index(r, 0, {})) ? 1 : 0;
            benchmark::DoNotOptimize(shown);
        } else {
            KeyEvent e(kEnd, mode == 1, true, false, 0, true, Event::KeyPress);
            view.event(&e);
            benchmark::DoNotOptimize(sel.isSelected(rows.index(777777, 0, {})));
        }
    }
    state.counters["selected"] = static_cast<double>(sel.selection().size());
}
BENCHMARK(BM_JxListView_SelectionStep1M)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlainLoop_FillIndexes1M(benchmark::State& state)
{
    MillionRows rows;
    for (auto _ : state) {
        std::vector<JxModelIndex> list;
        list.reserve(kSelectionRows);
        for (int r = 0; r < kSelectionRows; ++r)
            list.push_back(rows.index(r, 0, {}));
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_PlainLoop_FillIndexes1M)->Unit(benchmark::kMillisecond);

// --- Proxy and model at 1,000,000 rows --------------------------------------------------------

constexpr int kMillion = 1000000;

// Every number once, shuffled (7919 is prime to a million); in 64 bits, since r * 7919
// overflows an int past row 271,000.
std::string millionText(int r)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "user%06lld@example.org", static_cast<long long>(r) * 7919 % kMillion);
    return buf;
}

JxStandardItemModel& millionModel()
{
    static JxStandardItemModel* model = [] {
        auto* m = new JxStandardItemModel(0, 1);
        for (int r = 0; r < kMillion; ++r)
            m->invisibleRootItem()->appendRow({new JxStandardItem(JxString(millionText(r)))});
        return m;
    }();
    return *model;
}

// "user0" then "user01": the second character tests the first's rows only.
void BM_JxSortFilterProxyModel_TypedChar1M(benchmark::State& state)
{
    GuiThread thread;
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&millionModel());
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        proxy.setFilterText(JxString("user"));
        proxy.setFilterText(JxString("user0"));
        rows = proxy.rowCount({});
        state.ResumeTiming();
        proxy.setFilterText(JxString("user01"));
        rows = proxy.rowCount({});
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_JxSortFilterProxyModel_TypedChar1M)->Unit(benchmark::kMillisecond);

// Arg 0: Ctrl+Shift+End from row 0 with every row selected; 1: the first character
// typed into the filter ("u", which every row passes) of a proxy whose view has every
// row selected (Ctrl+A); 2: the same key with nothing selected; 3: every row selected
// under the filter "user", the key that makes it "user0" (100,000 rows pass), then one
// screen of rows asked whether selected, as the paint after it does.
void BM_JxListView_AllSelected1M(benchmark::State& state)
{
    GuiThread thread;
    const int mode = static_cast<int>(state.range(0));
    MillionRows rows;
    JxSortFilterProxyModel proxy;
    JxListView view;
    view.resize(kWidth, kHeight);
    if (mode == 0) {
        view.setModel(&rows);
    } else {
        proxy.setSourceModel(&millionModel());
        view.setModel(&proxy);
    }
    view.setFocus(true);
    JxItemSelectionModel& sel = *view.selectionModel();
    constexpr int kEnd = 35, kA = 65;
    for (auto _ : state) {
        state.PauseTiming();
        if (mode != 0) {
            proxy.setFilterText(JxString(mode == 3 ? "user" : ""));
            (void)proxy.rowCount({});
        }
        sel.setCurrentIndex(view.model()->index(0, 0, {}), false, true);
        if (mode != 2) {
            KeyEvent all(kA, true, false, false, 0, true, Event::KeyPress);
            view.event(&all);
        }
        state.ResumeTiming();
        if (mode == 0) {
            KeyEvent e(kEnd, true, true, false, 0, true, Event::KeyPress);
            view.event(&e);
        } else if (mode == 3) {
            proxy.setFilterText(JxString("user0"));
            benchmark::DoNotOptimize(proxy.rowCount({}));
            int shown = 0;
            for (int r = 50000; r < 50040; ++r)
                shown += sel.isSelected(view.model()->index(r, 0, {})) ? 1 : 0;
            benchmark::DoNotOptimize(shown);
        } else {
            proxy.setFilterText(JxString("u"));
            benchmark::DoNotOptimize(proxy.rowCount({}));
        }
        benchmark::DoNotOptimize(sel.isSelected(view.model()->index(7777, 0, {})));
    }
    state.counters["selected"] = static_cast<double>(sel.selection().size());
}
BENCHMARK(BM_JxListView_AllSelected1M)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_JxSortFilterProxyModel_Sort1M(benchmark::State& state)
{
    GuiThread thread;
    JxSortFilterProxyModel proxy;
    proxy.setSourceModel(&millionModel());
    int order = 0;
    for (auto _ : state) {
        proxy.sort(0, order);
        benchmark::DoNotOptimize(proxy.rowCount({}));
        order = 1 - order;
    }
}
BENCHMARK(BM_JxSortFilterProxyModel_Sort1M)->Unit(benchmark::kMillisecond);

// The model sorts its own rows: every iteration gets a model of its own in the shuffled
// order, as the proxy's and the floor's sorts do, never the previous result.
void BM_JxStandardItemModel_Sort1M(benchmark::State& state)
{
    GuiThread thread;
    int order = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<JxStandardItemModel>(0, 1);
        for (int r = 0; r < kMillion; ++r)
            model->invisibleRootItem()->appendRow({new JxStandardItem(JxString(millionText(r)))});
        state.ResumeTiming();
        model->sort(0, order);
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
        order = 1 - order;
    }
}
BENCHMARK(BM_JxStandardItemModel_Sort1M)->Unit(benchmark::kMillisecond);

// The floor both sorts share: the same keys as views, stable-sorted the same way.
void BM_StdStableSort_Keys1M(benchmark::State& state)
{
    std::vector<std::string> texts;
    texts.reserve(kMillion);
    for (int r = 0; r < kMillion; ++r)
        texts.push_back(millionText(r));
    int order = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string_view, int>> keyed;
        keyed.reserve(texts.size());
        for (int r = 0; r < kMillion; ++r)
            keyed.emplace_back(texts[std::size_t(r)], r);
        std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
            const int cmp = detail::compareFoldedKeys(a.first, b.first);
            return order == 0 ? cmp < 0 : cmp > 0;
        });
        benchmark::DoNotOptimize(keyed.data());
        order = 1 - order;
    }
}
BENCHMARK(BM_StdStableSort_Keys1M)->Unit(benchmark::kMillisecond);

} // namespace
