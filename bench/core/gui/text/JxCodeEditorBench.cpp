// The code editor side by side with its peers: appending a log line with an 11-keyword
// highlighter at 1000 and 5000 lines (shown and hidden) against a std::string append and
// a keyword scan of the new line; painting 5000 folded lines against raw Cairo and Pango
// drawing the same rows and runs; the fold scan of 1 MB against a memchr walk; folding
// each of the first 2,000 lines of 100,000 nested braces against one toggle of the outer
// region times 2,000, and that toggle against a plain walk over the region's lines; a
// repaint of one 10 MB line scrolled to its middle, plain and highlighted, against a
// repaint of a 1 KB line plus one Pango layout of the cells the row shows; a line of 64
// KB, 128 KB and 10 MB with one format range per 14 bytes (750,000 ranges at 10 MB): the
// load with its highlighting,
// its first paint, the heap it holds and the peak resident memory above the start (load
// and keys; also without the empty editor's own) per byte of text, and typed keys with
// their highlighting and paints (the first, the mean of ten more and the slowest), beside
// GTK 3's text view with a tag over the same ranges (at the two small sizes); and a
// 1,000,000-line file of 200,000 fold regions: its resident memory per byte and per
// line, a key and the fold refresh after it, beside GTK 3's text view on the same file.
#include "core/gui/common/JxCodeEditorTestAccess.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/types/RssMeter.h"
#include "support/JxGtk3Peer.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

// The editor's signals reach it directly only on the thread of a GUI application.
struct OffscreenApp {
    bool named = (setDefaultPlatformName("offscreen"), true);
    JxGuiApplication app;
};

// The monitor's pattern: eleven words, each coloured where it occurs.
const char* const kKeywords[] = {"ERROR", "WARN", "INFO", "DEBUG", "connected", "disconnected",
                                 "denied", "allowed", "tunnel", "session", "timeout"};

template <class F>
void scanKeywords(const std::string_view line, F&& found)
{
    for (const char* k : kKeywords) {
        const std::size_t n = std::strlen(k);
        for (std::size_t at = line.find(k); at != std::string_view::npos; at = line.find(k, at + n))
            found(static_cast<int>(at), static_cast<int>(n));
    }
}

class KeywordHighlighter final : public JxSyntaxHighlighter {
public:
    KeywordHighlighter() { format_.setForeground({200, 40, 40}); }
    void highlightBlock(const JxString& text) override
    {
        scanKeywords(text, [this](int at, int n) { setFormat(at, n, format_); });
        setCurrentBlockState(0);
    }

private:
    JxTextCharFormat format_;
};

std::string logLine(int i)
{
    static const char* const kinds[] = {"INFO session opened", "WARN tunnel slow", "ERROR connection denied",
                                        "DEBUG timeout reset"};
    return "2026-12-16 03:30:" + std::to_string(i % 60) + " " + kinds[i % 4] + " #" + std::to_string(i);
}

std::string logText(int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            out += '\n';
        out += logLine(i);
    }
    return out;
}

// --- Appending ------------------------------------------------------------------------------

constexpr int kAppends = 200;

void BM_JxCodeEditor_AppendLine(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const bool shown = state.range(1) != 0;
    OffscreenApp app;
    JxCodeEditor editor;
    editor.resize(800, 600);
    editor.setReadOnly(true);
    editor.setFoldingEnabled(false);
    auto* highlighter = new KeywordHighlighter;
    editor.setHighlighter(highlighter);
    editor.setPlainText(JxString(logText(lines)));
    // Let the batches finish so that every iteration starts from a highlighted text.
    while (highlighter->hasBatchPending())
        highlighter->highlightNextBatch(256);
    if (!shown)
        editor.hide();
    int i = lines;
    for (auto _ : state)
        editor.appendPlainText(JxString(logLine(i++)));
    benchmark::DoNotOptimize(editor.length());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JxCodeEditor_AppendLine)
    ->ArgsProduct({{1000, 5000}, {1, 0}})
    ->Iterations(kAppends)
    ->Unit(benchmark::kMicrosecond);

void BM_StdString_AppendLineAndScan(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    std::string text = logText(lines);
    int i = lines;
    long long hits = 0;
    for (auto _ : state) {
        const std::string line = logLine(i++);
        text += '\n';
        text += line;
        scanKeywords(line, [&](int, int) { ++hits; });
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(text.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdString_AppendLineAndScan)->Arg(1000)->Arg(5000)->Iterations(kAppends)->Unit(benchmark::kMicrosecond);

// --- Painting -----------------------------------------------------------------------------

constexpr int kWidth = 800;
constexpr int kHeight = 600;

std::string codeText(int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i) {
        if (i % 10 == 0)
            out += "void f" + std::to_string(i) + "() {";
        else if (i % 10 == 9)
            out += "}";
        else
            out += "    INFO session " + std::to_string(i) + "; // ERROR tunnel timeout";
        out += '\n';
    }
    return out;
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

struct FoldedEditor {
    JxCodeEditor editor;
    FoldedEditor()
    {
        editor.resize(kWidth, kHeight);
        auto* h = new KeywordHighlighter;
        editor.setHighlighter(h);
        editor.setPlainText(JxString(codeText(5000)));
        while (h->hasBatchPending())
            h->highlightNextBatch(256);
        editor.refreshFoldRegions();
        for (int line = 0; line < 5000; line += 30)
            editor.toggleFold(line);
        editor.setScrollPosition(200, 0);
    }
};

void BM_JxCodeEditor_Paint5000FoldedLines(benchmark::State& state)
{
    OffscreenApp app;
    FoldedEditor f;
    Target target;
    JxCairoPainter painter;
    for (auto _ : state) {
        painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
        PaintEvent event(&painter, f.editor.rect());
        JxWidgetTestAccess::paintEvent(f.editor, &event);
        painter.present();
    }
    cairo_surface_flush(target.surface);
}
BENCHMARK(BM_JxCodeEditor_Paint5000FoldedLines)->Unit(benchmark::kMicrosecond);

// What one paint asks for, recorded once, so the raw peer draws the same rows and runs.
class Recorder final : public JxPainter {
public:
    struct Fill {
        JxRect rect;
        JxColor color;
    };
    struct Text {
        JxRect rect;
        std::string text;
        JxColor color;
        bool right;
    };
    struct Line {
        int x1, y1, x2, y2;
        JxColor color;
    };
    std::vector<Fill> fills;
    std::vector<Text> texts;
    std::vector<Line> lines;
    void clear(const JxColor&) override {}
    void fillRect(const JxRect& r, const JxColor& c, const JxColor&, int) override { fills.push_back({r, c}); }
    void fillRoundedRect(const JxRect& r, int, const JxColor& c, const JxColor&, int) override
    {
        fills.push_back({r, c});
    }
    void drawRect(const JxRect&, const JxColor&, int) override {}
    void drawLine(int x1, int y1, int x2, int y2, const JxColor& c, int) override { lines.push_back({x1, y1, x2, y2, c}); }
    void drawText(const JxRect& r, const JxString& t, int flags, const JxColor& c, const JxFont&) override
    {
        texts.push_back({r, t, c, (flags & 2) != 0});
    }
};

void BM_RawCairoPango_PaintSameRows(benchmark::State& state)
{
    OffscreenApp app;
    FoldedEditor f;
    Recorder record;
    PaintEvent recordEvent(&record, f.editor.rect());
    JxWidgetTestAccess::paintEvent(f.editor, &recordEvent);
    Target target;
    cairo_t* cr = target.cr;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Consolas 10");
    pango_font_description_set_weight(font, static_cast<PangoWeight>(500));
    pango_font_description_set_absolute_size(font, 10 * 4.0 / 3.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    auto source = [cr](const JxColor& c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); };
    for (auto _ : state) {
        for (const Recorder::Fill& fill : record.fills) {
            source(fill.color);
            cairo_rectangle(cr, fill.rect.x, fill.rect.y, fill.rect.width, fill.rect.height);
            cairo_fill(cr);
        }
        for (const Recorder::Line& line : record.lines) {
            source(line.color);
            cairo_move_to(cr, line.x1 + 0.5, line.y1 + 0.5);
            cairo_line_to(cr, line.x2 + 0.5, line.y2 + 0.5);
            cairo_stroke(cr);
        }
        for (const Recorder::Text& text : record.texts) {
            pango_layout_set_text(layout, text.text.data(), static_cast<int>(text.text.size()));
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            source(text.color);
            cairo_move_to(cr, text.right ? text.rect.x + text.rect.width - w : text.rect.x,
                          text.rect.y + (text.rect.height - h) / 2);
            pango_cairo_show_layout(cr, layout);
        }
    }
    cairo_surface_flush(target.surface);
    pango_font_description_free(font);
    g_object_unref(layout);
    state.counters["texts"] = static_cast<double>(record.texts.size());
}
BENCHMARK(BM_RawCairoPango_PaintSameRows)->Unit(benchmark::kMicrosecond);

// --- Fold scan --------------------------------------------------------------------------------

const std::string& megabyteOfCode()
{
    static const std::string text = [] {
        std::string out;
        int i = 0;
        while (out.size() < (1u << 20)) {
            out += "int f" + std::to_string(i) + "(int x) {\n    // a comment with { braces }\n";
            out += "    const char* s = \"text with \\\" and {\";\n    char c = '}';\n";
            out += "    /* block { */ if (x) { return x; }\n    return 0;\n}\n";
            ++i;
        }
        return out;
    }();
    return text;
}

void BM_JxCodeEditor_FoldScan1MB(benchmark::State& state)
{
    const JxString text(megabyteOfCode());
    for (auto _ : state) {
        auto regions = JxCodeEditor::scanFoldRegions(text);
        benchmark::DoNotOptimize(regions.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_JxCodeEditor_FoldScan1MB)->Unit(benchmark::kMillisecond);

// The floor: find every brace, quote, slash and line break with memchr, doing nothing else.
void BM_Memchr_WalkBracesAndQuotes1MB(benchmark::State& state)
{
    const std::string& text = megabyteOfCode();
    for (auto _ : state) {
        long long found = 0;
        for (char c : {'{', '}', '"', '\'', '/', '\n'}) {
            const char* p = text.data();
            const char* end = p + text.size();
            while ((p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p)))) != nullptr) {
                ++found;
                ++p;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_Memchr_WalkBracesAndQuotes1MB)->Unit(benchmark::kMillisecond);

// --- One long line ----------------------------------------------------------------------------

// Log words on one line: "ERROR" and "INFO" among them, for the highlighter.
std::string logWords(std::size_t bytes)
{
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += logLine(i) + " ";
    out.resize(bytes);
    return out;
}

// Paints of an editor holding one line of range(0) bytes, scrolled to its middle; with
// range(1) the keyword highlighter colours it.
void BM_JxCodeEditor_RepaintOneLine(benchmark::State& state)
{
    OffscreenApp app;
    JxCodeEditor editor;
    editor.resize(kWidth, kHeight);
    auto* highlighter = new KeywordHighlighter;
    if (state.range(1) != 0)
        editor.setHighlighter(highlighter);
    editor.setPlainText(JxString(logWords(static_cast<std::size_t>(state.range(0)))));
    while (highlighter->hasBatchPending())
        highlighter->highlightNextBatch(256);
    JxCodeEditorTestAccess::updateCharWidth(editor);
    editor.setScrollPosition(0, static_cast<int>(state.range(0) / 2) * editor.charWidth());
    Target target;
    JxCairoPainter painter;
    for (auto _ : state) {
        painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
        PaintEvent event(&painter, editor.rect());
        JxWidgetTestAccess::paintEvent(editor, &event);
        painter.present();
    }
    cairo_surface_flush(target.surface);
    state.counters["offset_px"] = editor.horizontalOffset();
    delete highlighter;
}
BENCHMARK(BM_JxCodeEditor_RepaintOneLine)
    ->ArgsProduct({{1 << 10, 10 << 20}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One layout of the cells the row shows (the text area's width in cells of "M").
void BM_RawPango_LayoutShownCells(benchmark::State& state)
{
    OffscreenApp app;
    JxCodeEditor editor;
    editor.resize(kWidth, kHeight);
    JxCodeEditorTestAccess::updateCharWidth(editor);
    const std::size_t cells =
        static_cast<std::size_t>(JxCodeEditorTestAccess::viewportLayout(editor).width / editor.charWidth() + 1);
    const std::string shown = logWords(cells);
    Target target;
    PangoLayout* layout = pango_cairo_create_layout(target.cr);
    PangoFontDescription* font = pango_font_description_from_string("Consolas 10");
    pango_font_description_set_weight(font, static_cast<PangoWeight>(500));
    pango_font_description_set_absolute_size(font, 10 * 4.0 / 3.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    for (auto _ : state) {
        pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
        int w = 0;
        pango_layout_get_pixel_size(layout, &w, nullptr);
        benchmark::DoNotOptimize(w);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_RawPango_LayoutShownCells)->Unit(benchmark::kMicrosecond);

// --- Fold toggles ---------------------------------------------------------------------------

constexpr int kNestedBraces = 100000;
constexpr int kToggledLines = 2000;

// "{" on each of the first 100,000 lines, "}" on each of the next: region i spans lines i
// to 199,999 - i.
struct NestedEditor {
    JxCodeEditor editor;
    NestedEditor()
    {
        editor.resize(kWidth, kHeight);
        std::string text;
        for (int i = 0; i < kNestedBraces; ++i)
            text += "{\n";
        for (int i = 0; i < kNestedBraces; ++i)
            text += "}\n";
        editor.setPlainText(JxString(text));
        editor.refreshFoldRegions();
    }
};

void BM_JxCodeEditor_Fold2000NestedLines(benchmark::State& state)
{
    OffscreenApp app;
    NestedEditor f;
    for (auto _ : state) {
        for (int line = 0; line < kToggledLines; ++line)
            f.editor.toggleFold(line);
        state.PauseTiming();
        // Line 0 and the empty line after the last "}" stay.
        if (JxCodeEditorTestAccess::visualLineCount(f.editor) != 2) {
            state.SkipWithError("the outer fold does not hide its lines");
            break;
        }
        for (int line = kToggledLines; line-- > 0;)
            f.editor.toggleFold(line);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kToggledLines);
}
BENCHMARK(BM_JxCodeEditor_Fold2000NestedLines)->Unit(benchmark::kMillisecond);

// One toggle of the outer region per iteration (folding and unfolding in turn).
void BM_JxCodeEditor_ToggleOuterFold(benchmark::State& state)
{
    OffscreenApp app;
    NestedEditor f;
    for (auto _ : state)
        f.editor.toggleFold(0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JxCodeEditor_ToggleOuterFold)->Unit(benchmark::kMicrosecond);

// What a toggle costs that touches each line of the outer region once: a pass over its
// 199,999 line starts.
void BM_PlainWalk_OuterRegionLines(benchmark::State& state)
{
    std::vector<std::uint64_t> starts(2 * kNestedBraces);
    for (std::size_t i = 0; i < starts.size(); ++i)
        starts[i] = 2 * i;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 1; i < starts.size(); ++i)
            sum += starts[i] - starts[i - 1];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWalk_OuterRegionLines)->Unit(benchmark::kMicrosecond);

// --- A highlighted 10 MB line -------------------------------------------------------------------

// One range of 7 bytes in every 14.
class EveryOtherWordHighlighter final : public JxSyntaxHighlighter {
public:
    EveryOtherWordHighlighter() { format_.setForeground({40, 40, 200}); }
    void highlightBlock(const JxString& text) override
    {
        for (std::size_t at = 0; at + 7 <= text.size(); at += 14)
            setFormat(static_cast<int>(at), 7, format_);
        setCurrentBlockState(0);
    }

private:
    JxTextCharFormat format_;
};

void BM_JxCodeEditor_HighlightedLine(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    OffscreenApp app;
    const JxString line(std::string(static_cast<std::size_t>(state.range(0)) << 10, 'a'));
    Target target;
    JxCairoPainter painter;
    constexpr int kLaterKeys = 10;
    double loadMs = 0, paintMs = 0, keyMs = 0, laterKeyMs = 0, slowestKeyMs = 0, heapPerByte = 0;
    std::size_t ranges = 0;
    double peakRssPerByte = 0, linePeakRssPerByte = 0;
    for (auto _ : state) {
        const std::size_t before = heap();
        const jx::bench::RssMeter rss;
        auto editor = std::make_unique<JxCodeEditor>();
        editor->resize(kWidth, kHeight);
        auto highlighter = std::make_unique<EveryOtherWordHighlighter>();
        editor->setHighlighter(highlighter.get());
        const auto paint = [&] {
            painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
            PaintEvent event(&painter, editor->rect());
            JxWidgetTestAccess::paintEvent(*editor, &event);
            painter.present();
        };
        // A key, the highlighting it leaves pending and its paint.
        const auto typeKey = [&] {
            const Clock::time_point k = Clock::now();
            KeyEvent e(0, false, false, false, u'q', true, Event::KeyPress);
            JxWidgetTestAccess::keyPressEvent(*editor, &e);
            while (highlighter->hasBatchPending())
                highlighter->highlightNextBatch(256);
            paint();
            return ms(k, Clock::now());
        };
        // The empty editor's own memory (its fonts, caches and first paint) apart from
        // what the line adds.
        paint();
        const std::size_t emptyPeak = rss.peakBytes();
        const Clock::time_point t0 = Clock::now();
        editor->setPlainText(line);
        while (highlighter->hasBatchPending())
            highlighter->highlightNextBatch(256);
        const Clock::time_point t1 = Clock::now();
        loadMs = ms(t0, t1);
        heapPerByte = static_cast<double>(heap() - before) / static_cast<double>(line.size());
        ranges = editor->document()->block(0).formatRangeCount();
        paint();
        paintMs = ms(t1, Clock::now());
        editor->setFocus(true);
        keyMs = slowestKeyMs = typeKey();
        laterKeyMs = 0;
        for (int i = 0; i < kLaterKeys; ++i) {
            const double one = typeKey();
            laterKeyMs += one / kLaterKeys;
            slowestKeyMs = std::max(slowestKeyMs, one);
        }
        peakRssPerByte = static_cast<double>(rss.peakBytes()) / static_cast<double>(line.size());
        linePeakRssPerByte = static_cast<double>(rss.peakBytes() - emptyPeak) / static_cast<double>(line.size());
        state.SetIterationTime((loadMs + paintMs + keyMs) / 1000.0);
        editor->setHighlighter(nullptr);
    }
    state.counters["load_ms"] = loadMs;
    state.counters["first_paint_ms"] = paintMs;
    state.counters["key_ms"] = keyMs;
    state.counters["later_key_ms"] = laterKeyMs;
    state.counters["slowest_key_ms"] = slowestKeyMs;
    state.counters["heap_per_byte"] = heapPerByte;
    state.counters["peak_rss_per_byte"] = peakRssPerByte;
    state.counters["line_peak_rss_per_byte"] = linePeakRssPerByte;
    state.counters["ranges"] = static_cast<double>(ranges);
}
BENCHMARK(BM_JxCodeEditor_HighlightedLine)
    ->Arg(64)
    ->Arg(128)
    ->Arg(10240)
    ->ArgName("KB")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- A 1,000,000-line file ---------------------------------------------------------------------

// 1,000,000 lines of code, 22 bytes a line on average (22 MB), in 200,000 five-line functions:
// as many fold regions.
std::string millionLineCode()
{
    std::string out;
    out.reserve(23'000'000);
    for (int f = 0; f < 200'000; ++f) {
        const std::string n = std::to_string(100000 + f);
        out += "int function" + n + "(int a, int b) {\n";
        out += "    int value = a * 3 + b;\n";
        out += "    value += 7 * b;\n";
        out += "    return value - a * 2;\n";
        out += "}\n";
    }
    out.pop_back();
    return out;
}

// The process's resident size now, from /proc/self/status.
std::size_t residentBytes()
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0 && std::sscanf(line + 6, " %ld", &kb) == 1)
            break;
    std::fclose(file);
    return static_cast<std::size_t>(kb) * 1024;
}

// The code editor on that file, folding on: the memory the loaded text holds (resident,
// as the program runs: no trim), per byte of text and per line; then one key at the
// middle until painted, and the fold refresh the key's timer runs 250 ms later (a whole
// loop turn of its own).
void BM_JxCodeEditor_MillionLines(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    OffscreenApp app;
    const JxString code(millionLineCode());
    Target target;
    JxCairoPainter painter;
    double perByte = 0, perLine = 0, peakPerByte = 0, loadMs = 0, keyMs = 0, foldMs = 0;
    std::size_t regions = 0;
    for (auto _ : state) {
        const jx::bench::RssMeter peak; // trims first: the start is the program's own
        const std::size_t before = residentBytes();
        auto editor = std::make_unique<JxCodeEditor>();
        editor->resize(kWidth, kHeight);
        const auto paint = [&] {
            painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
            PaintEvent event(&painter, editor->rect());
            JxWidgetTestAccess::paintEvent(*editor, &event);
            painter.present();
        };
        const Clock::time_point t0 = Clock::now();
        editor->setPlainText(code);
        editor->refreshFoldRegions();
        paint();
        loadMs = ms(t0, Clock::now());
        const std::size_t loaded = residentBytes();
        perByte = static_cast<double>(loaded - before) / static_cast<double>(code.size());
        perLine = static_cast<double>(loaded - before) / 1e6;
        peakPerByte = static_cast<double>(peak.peakBytes()) / static_cast<double>(code.size());
        regions = editor->foldRegions().size();
        editor->setFocus(true);
        editor->setScrollPosition(500'000, 0);
        editor->moveCursorToPoint(40, 40);
        const Clock::time_point k = Clock::now();
        KeyEvent e(0, false, false, false, u'q', true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(*editor, &e);
        paint();
        keyMs = ms(k, Clock::now());
        const Clock::time_point f = Clock::now();
        editor->refreshFoldRegions();
        paint();
        foldMs = ms(f, Clock::now());
        state.SetIterationTime((loadMs + keyMs) / 1000.0);
    }
    state.counters["rss_per_byte"] = perByte;
    state.counters["rss_bytes_per_line"] = perLine;
    state.counters["peak_rss_per_byte"] = peakPerByte;
    state.counters["load_ms"] = loadMs;
    state.counters["key_ms"] = keyMs;
    state.counters["fold_refresh_ms"] = foldMs;
    state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_JxCodeEditor_MillionLines)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// GTK 3's text view on the same file in a program of its own: the load until idle, one
// key at the middle until idle, and the resident memory per byte once loaded.
void BM_Gtk3TextView_MillionLines(benchmark::State& state)
{
    const std::string code = millionLineCode();
    for (auto _ : state) {
        const jx::bench::Gtk3Result r = jx::bench::runGtk3Peer("load", code);
        if (!r.ok) {
            state.SkipWithError("the GTK 3 peer did not run");
            return;
        }
        state.SetIterationTime((r.totalMs + r.keyMs) / 1000.0);
        state.counters["load_ms"] = r.totalMs;
        state.counters["longest_ms"] = r.longestMs;
        state.counters["key_ms"] = r.keyMs;
        state.counters["rss_per_byte"] = r.peakRssMb * 1048576.0 / static_cast<double>(code.size());
    }
}
BENCHMARK(BM_Gtk3TextView_MillionLines)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// GTK 3's text view on the same line with a tag over the same ranges, in a program of its
// own: the load with its tags until idle, its longest loop turn, one key until idle and
// its peak memory per byte of text. Its cost grows with the square of the ranges on one
// line (1 MB did not load in 120 s), so it runs at the two small sizes only.
void BM_Gtk3TextView_HighlightedLine(benchmark::State& state)
{
    const std::string line(static_cast<std::size_t>(state.range(0)) << 10, 'a');
    for (auto _ : state) {
        const jx::bench::Gtk3Result r = jx::bench::runGtk3Peer("highlight", line);
        if (!r.ok) {
            state.SkipWithError("the GTK 3 peer did not run");
            return;
        }
        state.SetIterationTime(r.totalMs / 1000.0);
        state.counters["load_ms"] = r.totalMs;
        state.counters["longest_ms"] = r.longestMs;
        state.counters["key_ms"] = r.keyMs;
        state.counters["peak_rss_per_byte"] = r.peakRssMb * 1048576.0 / static_cast<double>(line.size());
    }
}
BENCHMARK(BM_Gtk3TextView_HighlightedLine)
    ->Arg(64)
    ->Arg(128)
    ->ArgName("KB")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
