// The rich text edit side by side with the plain edit: typing 1 KB into the middle of
// formatted text (an About text ten times over: bold words, coloured runs, line breaks),
// each character followed by a paint, against the same keys and paints in a plain edit
// holding the same plain text. Both measure through an off-screen window, as on screen.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxTextEdit.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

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

} // namespace
