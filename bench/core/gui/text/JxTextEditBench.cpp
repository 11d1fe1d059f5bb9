// The rich text edit side by side with the plain edit: typing 1 KB into the middle of
// formatted text (an About text ten times over: bold words, coloured runs, line breaks),
// each character followed by a paint, against the same keys and paints in a plain edit
// holding the same plain text. Both measure through an off-screen window, as on screen.
// Then setHtml of 10 MB in four shapes (all "<", all entities, all "<br>", ordinary
// markup): the import, the first paint, the slowest of 20 keys each with its paint (at the
// start of the text, then in its middle), and the heap the edit holds per byte of markup;
// beside GTK 3's text view taking the same bytes as its text (it has no HTML import: the
// yardstick for a load and first paint).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxTextEdit.h"

#include "core/types/RssMeter.h"
#include "support/JxGtk3Peer.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <malloc.h>

#include <chrono>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kTyped = 1024;
constexpr int kWidth = 420;
constexpr int kHeight = 400;
constexpr int kDown = 40, kEnd = 35;

std::string aboutTenTimes()
{
    const std::string about =
        "<b>JxStack</b> 1.0<br>"
        "A C++20 framework: values, objects and signals, a fiber event loop, files, IPC, "
        "sockets, TLS, HTTP and a GUI.<br>"
        "<span style=\"color:#2563eb\">https://jxstack.example/about</span><br>"
        "Built on <b>Cairo</b>, <b>Pango</b> and <b>OpenSSL</b>.<br>"
        "<span style=\"color:#64748b\">Copyright 2026 the JxStack developers.</span><br>";
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += about;
    return out;
}

char typedChar(int i) { return i % 7 == 6 ? ' ' : char('a' + i % 26); }

struct Target {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// The edit in an off-screen window, focused, its cursor at the end of a bold word's line
// half way down the text.
template <class Edit>
struct Session {
    std::unique_ptr<JxPlatformWindow> window;
    Edit edit;

    explicit Session(JxGuiApplication& a)
    {
        window = a.platformIntegration()->createWindow(JxString("bench"), kWidth, kHeight, {}, {});
        edit.setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
        edit.resize(kWidth, kHeight);
        if constexpr (std::is_same_v<Edit, JxTextEdit>) {
            edit.setHtml(aboutTenTimes());
        } else {
            JxTextEdit source;
            source.setHtml(aboutTenTimes());
            edit.setPlainText(source.toPlainText());
        }
        edit.setFocus(true);
        for (int i = 0; i < 25; ++i)
            key(kDown);
        key(kEnd);
    }
    ~Session() { edit.setNativeWindow({}); }
    void key(int code)
    {
        KeyEvent e(code, false, false, false, 0, true, Event::KeyPress);
        JxWidgetTestAccess::keyPressEvent(edit, &e);
    }
    void typeAndPaint(Target& target, JxCairoPainter& painter)
    {
        for (int i = 0; i < kTyped; ++i) {
            KeyEvent e(0, false, false, false, static_cast<char16_t>(typedChar(i)), true, Event::KeyPress);
            JxWidgetTestAccess::keyPressEvent(edit, &e);
            painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
            PaintEvent event(&painter, edit.rect());
            JxWidgetTestAccess::paintEvent(edit, &event);
            painter.present();
        }
    }
};

template <class Edit>
void typeIntoAboutText(benchmark::State& state)
{
    // An application per run, not a static one: it must go before the text context that
    // its shutdown releases.
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    Target target;
    JxCairoPainter painter;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session<Edit>>(app);
        state.ResumeTiming();
        session->typeAndPaint(target, painter);
        benchmark::DoNotOptimize(session->edit.length());
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTyped);
}

void BM_JxTextEdit_Type1KBIntoAboutTextX10(benchmark::State& state) { typeIntoAboutText<JxTextEdit>(state); }
BENCHMARK(BM_JxTextEdit_Type1KBIntoAboutTextX10)->Unit(benchmark::kMillisecond);

void BM_JxPlainTextEdit_Type1KBIntoAboutTextX10(benchmark::State& state)
{
    typeIntoAboutText<JxPlainTextEdit>(state);
}
BENCHMARK(BM_JxPlainTextEdit_Type1KBIntoAboutTextX10)->Unit(benchmark::kMillisecond);

// --- 10 MB of markup --------------------------------------------------------------------------

constexpr std::size_t kHtmlBytes = 10u << 20;

std::string htmlShape(int shape)
{
    std::string out;
    out.reserve(kHtmlBytes + 256);
    static const char* const kPieces[] = {
        "<",
        "&amp;",
        "<br>",
        "<p>Some <b>bold</b> and <i>italic</i> words, a <span style=\"color:#2563eb\">link-like run</span> "
        "and &lt;escaped&gt; text in a paragraph of prose.</p>\n",
        // Right-to-left scripts and emoji mixed into the markup.
        "<p>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D <b>\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85</b> and "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
        "<i>\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1</i> mixed \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA "
        "\xF0\x9F\x98\x80 text.</p>\n",
        // Spans never closed: each one nests inside the last.
        "<span style=\"color:#2563eb\">x ",
    };
    const std::string piece = kPieces[shape];
    while (out.size() + piece.size() <= kHtmlBytes)
        out += piece;
    return out;
}

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The edit with its cursor put anywhere, as a click would put it.
class PlacedTextEdit : public JxTextEdit {
public:
    void placeCursor(std::uint64_t position)
    {
        cursorPosition_ = selectionAnchor_ = selectionEnd_ = characterStart(position);
        ensureCursorVisible();
    }
};

// range(0): 0 "<", 1 "&amp;", 2 "<br>", 3 ordinary markup, 4 right-to-left and emoji
// markup, 5 unclosed spans. The keys go in at the start, then 20 more in the middle of the
// text; peak_rss_per_byte is the import's and first paint's peak over the markup's size.
void BM_JxTextEdit_SetHtml10MB(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    setDefaultPlatformName("offscreen");
    JxGuiApplication app;
    Target target;
    JxCairoPainter painter;
    const std::string html = htmlShape(static_cast<int>(state.range(0)));
    double importMs = 0, paintMs = 0, slowestKeyMs = 0, slowestMiddleKeyMs = 0, heapPerByte = 0, peakPerByte = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = heapInUse();
        auto window = app.platformIntegration()->createWindow(JxString("bench"), kWidth, kHeight, {}, {});
        auto edit = std::make_unique<PlacedTextEdit>();
        edit->setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
        edit->resize(kWidth, kHeight);
        edit->setFocus(true);
        auto paint = [&] {
            painter.begin(JxPlatformPaintEvent{{0, 0, kWidth, kHeight}, {kWidth, kHeight}, target.cr, nullptr, nullptr});
            PaintEvent event(&painter, edit->rect());
            JxWidgetTestAccess::paintEvent(*edit, &event);
            painter.present();
        };
        const jx::bench::RssMeter rss;
        const Clock::time_point t0 = Clock::now();
        edit->setHtml(html);
        const Clock::time_point t1 = Clock::now();
        paint();
        const Clock::time_point t2 = Clock::now();
        peakPerByte = static_cast<double>(rss.peakBytes()) / static_cast<double>(html.size());
        importMs = msBetween(t0, t1);
        paintMs = msBetween(t1, t2);
        heapPerByte = static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(html.size());
        const auto slowestOf20Keys = [&] {
            double slowest = 0;
            for (int i = 0; i < 20; ++i) {
                const Clock::time_point k = Clock::now();
                KeyEvent e(0, false, false, false, static_cast<char16_t>(typedChar(i)), true, Event::KeyPress);
                JxWidgetTestAccess::keyPressEvent(*edit, &e);
                paint();
                slowest = std::max(slowest, msBetween(k, Clock::now()));
            }
            return slowest;
        };
        slowestKeyMs = slowestOf20Keys();
        edit->placeCursor(edit->length() / 2);
        paint();
        slowestMiddleKeyMs = slowestOf20Keys();
        state.SetIterationTime(msBetween(t0, t2) / 1000.0);
        edit->setNativeWindow({});
    }
    state.counters["import_ms"] = importMs;
    state.counters["first_paint_ms"] = paintMs;
    state.counters["slowest_key_ms"] = slowestKeyMs;
    state.counters["slowest_middle_key_ms"] = slowestMiddleKeyMs;
    state.counters["heap_per_byte"] = heapPerByte;
    state.counters["peak_rss_per_byte"] = peakPerByte;
}
BENCHMARK(BM_JxTextEdit_SetHtml10MB)->DenseRange(0, 5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Gtk3TextView_Load10MBOfMarkup(benchmark::State& state)
{
    const std::string html = htmlShape(static_cast<int>(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        const jx::bench::Gtk3Result r = jx::bench::runGtk3Peer("html", html);
        if (!r.ok) {
            state.SkipWithError("the GTK 3 peer did not run");
            return;
        }
        longest = r.longestMs;
        state.SetIterationTime(r.totalMs / 1000.0);
    }
    state.counters["longest_ms"] = longest;
}
BENCHMARK(BM_Gtk3TextView_Load10MBOfMarkup)->DenseRange(0, 5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
