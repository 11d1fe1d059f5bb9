// The plain text edit side by side with raw Pango, in an off-screen window so that every
// width is a real Pango measurement:
// - rebuilding the wrap lines of a 1 MB text at 600 px, against one wrapped PangoLayout
//   per logical line (its width set, the line breaks read back);
// - 1,000 characters typed into a 100 KB text, each followed by a paint, against
//   std::string::insert plus one layout of the visible rows drawn per keystroke;
// - the heap 200 undo states of one-character edits take in a 50 MB text, against the
//   text's own bytes (the goal: under 2 MB beyond the text);
// - a repaint of one 10 MB line, against a repaint of a 1 KB line plus one Pango layout of
//   the part of the line the edit shows (the goal: within twice their sum);
// - 200 characters typed into the middle of one wrapped 1 MB line, each followed by a
//   paint, against std::string::insert plus one wrapped layout of the rows in view;
// - turning wrapping on, and resizes by 20 px while wrapped, of 1, 10 and 50 MB of prose,
//   with the loop run until it is idle again, against GTK 3's text view (the peer
//   program) doing the same: the time until settled, and the longest freeze (the
//   longest loop turn with its paint) as "longest_ms"; the same over 1 and 10 MB of mixed
//   scripts (Hebrew, Arabic, Devanagari, emoji sequences, flags, combining marks).
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/widgets/JxPaintEvent.h"

#include "support/JxBenchSurface.h"
#include "support/JxGtk3Peer.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <pango/pangocairo.h>

#include <cstdint>
#include <malloc.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace jx;

const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

constexpr int kWrapWidth = 600;
constexpr std::size_t kWrapBytes = 1 << 20;
constexpr std::size_t kTypeBytes = 100 << 10;
constexpr int kTyped = 1000;
constexpr int kEditWidth = 640;
constexpr int kEditHeight = 400;
constexpr int kHome = 36; // virtual key codes
constexpr int kDown = 40;

// Words of 1 to 12 letters, a few accented, in lines of 20 to 3,000 bytes: prose with
// short and long paragraphs.
std::string proseText(std::size_t bytes, std::size_t longestLine)
{
    std::string text;
    text.reserve(bytes + 64);
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::size_t lineLength = 20 + next() % longestLine;
    std::size_t inLine = 0;
    while (text.size() < bytes) {
        const int letters = 1 + static_cast<int>(next() % 12);
        for (int i = 0; i < letters; ++i) {
            if (next() % 40 == 0)
                text += "\xC3\xA9";
            else
                text.push_back(static_cast<char>('a' + next() % 26));
        }
        inLine += static_cast<std::size_t>(letters) + 1;
        if (inLine >= lineLength) {
            text.push_back('\n');
            inLine = 0;
            lineLength = 20 + next() % longestLine;
        } else {
            text.push_back(' ');
        }
    }
    return text;
}

// An off-screen application and window for the edit, so that it measures with Pango.
struct EditRig {
    std::unique_ptr<JxGuiApplication> app;
    std::unique_ptr<JxPlatformWindow> window;

    explicit EditRig(JxWidget& root)
    {
        setDefaultPlatformName("offscreen");
        app = std::make_unique<JxGuiApplication>();
        window = app->platformIntegration()->createWindow("bench", root.width(), root.height(), {}, {});
        root.setNativeWindow({window->nativeHandle(), window->nativeDisplay()});
    }
};

// One paint of the edit onto the target, as its window's paint would make it.
void paintOnto(JxCairoPainter& painter, jx::bench::JxBenchSurface& target, JxPlainTextEdit& edit)
{
    painter.begin(JxPlatformPaintEvent{{0, 0, kEditWidth, kEditHeight}, {kEditWidth, kEditHeight}, target.cr, nullptr,
                                       nullptr});
    PaintEvent event(&painter, edit.rect());
    JxWidgetTestAccess::paintEvent(edit, &event);
    painter.present();
}

class WrapEdit : public JxPlainTextEdit {
public:
    using JxPlainTextEdit::borderWidth_;
    using JxPlainTextEdit::padding_;
    using JxPlainTextEdit::rebuildWrapLines_;
    void placeCursor(std::uint64_t p)
    {
        cursorPosition_ = selectionAnchor_ = selectionEnd_ = p;
        ensureCursorVisible();
    }
};

// Raw Pango with what a careful caller keeps: one context, layout and description.
struct RawText {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
    PangoFontDescription* description = pango_font_description_from_string("Segoe UI 500 14.666667px");
    RawText()
    {
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        context = pango_font_map_create_context(map);
        layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
    }
    ~RawText()
    {
        pango_font_description_free(description);
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(map);
    }
};

void BM_JxPlainTextEdit_Wrap1MB(benchmark::State& state)
{
    WrapEdit edit;
    EditRig rig(edit);
    const JxPadding pad = edit.padding_();
    edit.resize(kWrapWidth + 2 * edit.borderWidth_() + pad.left + pad.right, kEditHeight);
    edit.setPlainText(JxString(proseText(kWrapBytes, 3000)));
    edit.setLineWrap(true);
    for (auto _ : state) {
        edit.rebuildWrapLines_();
        benchmark::DoNotOptimize(edit.wrapLines().size());
    }
    state.counters["visual_lines"] = static_cast<double>(edit.wrapLines().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * edit.length()));
    edit.setNativeWindow({});
}
BENCHMARK(BM_JxPlainTextEdit_Wrap1MB)->Unit(benchmark::kMillisecond);

void BM_RawPango_Wrap1MB(benchmark::State& state)
{
    RawText raw;
    pango_layout_set_width(raw.layout, kWrapWidth * PANGO_SCALE);
    pango_layout_set_wrap(raw.layout, PANGO_WRAP_WORD_CHAR);
    const std::string text = proseText(kWrapBytes, 3000);
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            pango_layout_set_text(raw.layout, text.data() + at, static_cast<int>(end - at));
            // The break offsets, as a wrap table keeps them.
            for (GSList* l = pango_layout_get_lines_readonly(raw.layout); l != nullptr; l = l->next)
                benchmark::DoNotOptimize(static_cast<PangoLayoutLine*>(l->data)->start_index);
            lines += static_cast<std::size_t>(pango_layout_get_line_count(raw.layout));
            at = end + 1;
        }
    }
    state.counters["visual_lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RawPango_Wrap1MB)->Unit(benchmark::kMillisecond);

char typedChar(int i) { return i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26); }

// What the edit's paint does, by hand: a white fill, then the layout in the text area.
void showInTextArea(cairo_t* cr, PangoLayout* layout)
{
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_rectangle(cr, 13, 11, kEditWidth - 26, kEditHeight - 22);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 24 / 255.0, 28 / 255.0, 36 / 255.0);
    cairo_move_to(cr, 13, 11);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

// The typing starts on this logical line of the text, kept in view.
constexpr int kTypeLine = 600;

std::size_t typeStart(const std::string& text)
{
    std::size_t at = 0;
    for (int line = 0; line < kTypeLine; ++line)
        at = text.find('\n', at) + 1;
    return at;
}

void BM_JxPlainTextEdit_Type1000WithPaints(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    JxPlainTextEdit edit;
    edit.resize(kEditWidth, kEditHeight);
    EditRig rig(edit);
    const std::string text = proseText(kTypeBytes, 100);
    for (auto _ : state) {
        state.PauseTiming();
        edit.setPlainText(JxString());
        edit.setPlainText(JxString(text));
        edit.setFocus(true);
        // Down to the typing line, as a person would get there.
        for (int line = 0; line < kTypeLine; ++line)
            (void)JxWidgetTestAccess::onNativeKeyPress(edit, kDown, false, false, false, 0, true);
        (void)JxWidgetTestAccess::onNativeKeyPress(edit, kHome, false, false, false, 0, true);
        state.ResumeTiming();
        JxCairoPainter painter;
        for (int i = 0; i < kTyped; ++i) {
            (void)JxWidgetTestAccess::onNativeKeyPress(edit, 0, false, false, false,
                                                       static_cast<std::uint16_t>(typedChar(i)), true);
            paintOnto(painter, target, edit);
        }
        benchmark::DoNotOptimize(edit.cursorPosition());
    }
    if (edit.cursorPosition() != typeStart(text) + kTyped)
        state.SkipWithError("the typing went elsewhere");
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTyped);
    edit.setNativeWindow({});
}
BENCHMARK(BM_JxPlainTextEdit_Type1000WithPaints)->Unit(benchmark::kMillisecond);

void BM_RawPango_Type1000WithDraws(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    RawText raw;
    pango_layout_set_width(raw.layout, -1);
    const std::string original = proseText(kTypeBytes, 100);
    const int rows = (kEditHeight - 22) / 21;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = original;
        const std::size_t start = typeStart(text);
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i) {
            text.insert(start + static_cast<std::size_t>(i), 1, typedChar(i));
            // The rows from the typed one down, as one layout.
            std::size_t end = start;
            for (int r = 0; r < rows && end != std::string::npos; ++r)
                end = text.find('\n', end + 1);
            if (end == std::string::npos)
                end = text.size();
            pango_layout_set_text(raw.layout, text.data() + start, static_cast<int>(end - start));
            showInTextArea(target.cr, raw.layout);
        }
        benchmark::DoNotOptimize(text.size());
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTyped);
}
BENCHMARK(BM_RawPango_Type1000WithDraws)->Unit(benchmark::kMillisecond);

constexpr std::size_t kUndoTextBytes = 50u << 20;
constexpr int kUndoStates = 200;

// Typing and Backspace in turn: each edit starts a state of its own.
void BM_JxPlainTextEdit_Undo200In50MB(benchmark::State& state)
{
    std::string line = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    std::string text;
    text.reserve(kUndoTextBytes);
    while (text.size() + line.size() <= kUndoTextBytes)
        text += line;
    const JxString document(text);
    text = {};
    double beyond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        JxPlainTextEdit edit;
        edit.setPlainText(document);
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (int i = 0; i < kUndoStates; ++i) {
            if (i % 2 == 0)
                edit.insertChar('x');
            else
                edit.deleteBackward();
        }
        state.PauseTiming();
        beyond = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
        benchmark::DoNotOptimize(edit.undoCount());
        if (edit.undoCount() != std::size_t(kUndoStates))
            state.SkipWithError("not one state per edit");
        state.ResumeTiming();
    }
    state.counters["bytes_beyond_text"] = beyond;
    state.counters["text_bytes"] = static_cast<double>(document.size());
}
BENCHMARK(BM_JxPlainTextEdit_Undo200In50MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- One long line ----------------------------------------------------------------------------

// The start of the character that holds byte `at` (or `at` itself at the end): a peer's
// slice of a text starts and ends there, since Pango takes valid UTF-8 only.
std::size_t charStart(const std::string& text, std::size_t at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Words on one line, no line feed.
std::string oneLine(std::size_t bytes)
{
    std::string text = proseText(bytes + 64, 1 << 30);
    text.resize(charStart(text, bytes));
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Paints of an edit holding one line of range(0) bytes, focused, the caret on column 8.
void BM_JxPlainTextEdit_RepaintOneLine(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    JxPlainTextEdit edit;
    edit.resize(kEditWidth, kEditHeight);
    EditRig rig(edit);
    edit.setPlainText(JxString(oneLine(static_cast<std::size_t>(state.range(0)))));
    edit.setFocus(true);
    for (int i = 0; i < 8; ++i)
        (void)JxWidgetTestAccess::onNativeKeyPress(edit, 39, false, false, false, 0, true);
    JxCairoPainter painter;
    for (auto _ : state) {
        paintOnto(painter, target, edit);
    }
    cairo_surface_flush(target.surface);
    state.counters["line_bytes"] = static_cast<double>(edit.length());
    edit.setNativeWindow({});
}
BENCHMARK(BM_JxPlainTextEdit_RepaintOneLine)->Arg(1 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// One layout of what the edit's text area (616 px) shows of the line: its first 616 px of
// text, laid out and measured as a paint lays it out.
void BM_RawPango_LayoutShownPart(benchmark::State& state)
{
    RawText raw;
    pango_layout_set_width(raw.layout, -1);
    const std::string line = oneLine(4096);
    // Pango takes whole characters only: the shown part grows a character at a time.
    const auto nextCharEnd = [&line](std::size_t at) {
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    };
    std::size_t shown = nextCharEnd(1);
    for (int w = 0; shown < line.size(); shown = nextCharEnd(shown + 1)) {
        pango_layout_set_text(raw.layout, line.data(), static_cast<int>(shown));
        pango_layout_get_pixel_size(raw.layout, &w, nullptr);
        if (w > kEditWidth - 24)
            break;
    }
    for (auto _ : state) {
        pango_layout_set_text(raw.layout, line.data(), static_cast<int>(shown));
        int w = 0;
        pango_layout_get_pixel_size(raw.layout, &w, nullptr);
        benchmark::DoNotOptimize(w);
    }
    state.counters["shown_bytes"] = static_cast<double>(shown);
}
BENCHMARK(BM_RawPango_LayoutShownPart)->Unit(benchmark::kMicrosecond);

constexpr int kTypedIntoLine = 200;

void BM_JxPlainTextEdit_TypeIntoWrapped1MBLine(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    WrapEdit edit;
    edit.resize(kEditWidth, kEditHeight);
    EditRig rig(edit);
    const std::string line = oneLine(1 << 20);
    edit.setPlainText(JxString(line));
    edit.setLineWrap(true);
    edit.setFocus(true);
    // The middle of the line, kept in view; the typing goes on there.
    edit.placeCursor(edit.characterStart(edit.length() / 2));
    const std::uint64_t start = edit.cursorPosition();
    JxCairoPainter painter;
    for (auto _ : state) {
        for (int i = 0; i < kTypedIntoLine; ++i) {
            (void)JxWidgetTestAccess::onNativeKeyPress(edit, 0, false, false, false,
                                                       static_cast<std::uint16_t>(typedChar(i)), true);
            paintOnto(painter, target, edit);
        }
    }
    if (edit.cursorPosition() != start + static_cast<std::uint64_t>(state.iterations()) * kTypedIntoLine)
        state.SkipWithError("the typing went elsewhere");
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTypedIntoLine);
    state.counters["visual_lines"] = static_cast<double>(edit.wrapLines().size());
    edit.setNativeWindow({});
}
BENCHMARK(BM_JxPlainTextEdit_TypeIntoWrapped1MBLine)->Unit(benchmark::kMillisecond);

void BM_RawPango_TypeWithWrappedDraws(benchmark::State& state)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    RawText raw;
    pango_layout_set_width(raw.layout, (kEditWidth - 26) * PANGO_SCALE);
    pango_layout_set_wrap(raw.layout, PANGO_WRAP_WORD_CHAR);
    const std::string original = oneLine(1 << 20);
    const int rows = (kEditHeight - 22) / 21;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = original;
        const std::size_t start = charStart(text, text.size() / 2);
        state.ResumeTiming();
        for (int i = 0; i < kTypedIntoLine; ++i) {
            text.insert(start + static_cast<std::size_t>(i), 1, typedChar(i));
            // The rows in view, as one wrapped layout of about their bytes.
            const std::size_t end = charStart(text, start + static_cast<std::size_t>(rows) * 100);
            pango_layout_set_text(raw.layout, text.data() + start, static_cast<int>(end - start));
            showInTextArea(target.cr, raw.layout);
        }
        benchmark::DoNotOptimize(text.size());
    }
    cairo_surface_flush(target.surface);
    state.SetItemsProcessed(state.iterations() * kTypedIntoLine);
}
BENCHMARK(BM_RawPango_TypeWithWrappedDraws)->Unit(benchmark::kMillisecond);

// --- Wrapping large texts, beside GTK 3 ------------------------------------------------------

using WrapClock = std::chrono::steady_clock;

double msSince(WrapClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(WrapClock::now() - t).count();
}

// Loop turns, each followed by a paint as the window's would, until nothing is due
// within 2 ms (work spread over timers counts); the longest turn with its paint goes
// into longest.
void settle(EditRig& rig, JxCairoPainter& painter, jx::bench::JxBenchSurface& target, JxPlainTextEdit& edit,
            double& longest)
{
    for (;;) {
        const WrapClock::time_point t = WrapClock::now();
        const int wait = rig.app->processNextEvent(false);
        if (wait < 0 || wait > 2000)
            return;
        if (wait > 0) {
            ::usleep(static_cast<useconds_t>(wait));
            continue;
        }
        paintOnto(painter, target, edit);
        longest = std::max(longest, msSince(t));
    }
}

const std::string& wrapProse(std::size_t megabytes)
{
    static std::string texts[64];
    std::string& text = texts[megabytes % 64];
    if (text.empty())
        text = proseText(megabytes << 20, 3000);
    return text;
}

// Words of Hebrew, Arabic, Devanagari (with its vowel signs), Latin with combining
// marks, emoji with ZWJ sequences and skin tones, and flags, mixed in lines of 20 to
// 3,000 bytes, the spacing as prose's.
std::string mixedScriptText(std::size_t bytes)
{
    static const char* const kWords[] = {
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                                 // Hebrew
        "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",
        "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",                                 // Arabic
        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
        "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", // Devanagari
        "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\x82\xE0\xA4\xA6\xE0\xA5\x80",
        "e\xCC\x81te\xCC\x81 n\xCC\x83o",                                      // combining marks
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6", // family
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                 // skin tone
        "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", // flags
        "word",
    };
    constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
    std::string text;
    text.reserve(bytes + 64);
    std::uint32_t seed = 54321;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    std::size_t lineLength = 20 + next() % 3000;
    std::size_t inLine = 0;
    while (text.size() < bytes) {
        const std::string_view word = kWords[next() % kWordCount];
        text += word;
        inLine += word.size() + 1;
        if (inLine >= lineLength) {
            text.push_back('\n');
            inLine = 0;
            lineLength = 20 + next() % 3000;
        } else {
            text.push_back(' ');
        }
    }
    return text;
}

const std::string& wrapMixed(std::size_t megabytes)
{
    static std::string texts[64];
    std::string& text = texts[megabytes % 64];
    if (text.empty())
        text = mixedScriptText(megabytes << 20);
    return text;
}

constexpr int kResizes = 4;

// range(0) MB of prose; range(1) 0: wrapping turned on, 1: resizes while wrapped.
// A run may bound the sizes it makes (JX_BENCH_MAX_MB, as CI's smoke run and the main
// job's short run do): the 10 and 50 MB rows take minutes. Rows above the bound are not
// registered at all, so a bounded run reports no error for them.
void wrapSizes(benchmark::internal::Benchmark* b)
{
    const char* limit = std::getenv("JX_BENCH_MAX_MB");
    for (const std::int64_t megabytes : {1, 10, 50})
        if (limit == nullptr || megabytes <= std::atoll(limit))
            for (const std::int64_t resizing : {0, 1})
                b->Args({megabytes, resizing});
}

void wrapInEdit(benchmark::State& state, const std::string& text)
{
    jx::bench::JxBenchSurface target{kEditWidth, kEditHeight};
    JxPlainTextEdit edit;
    edit.resize(kEditWidth, kEditHeight);
    EditRig rig(edit);
    edit.setPlainText(JxString(text));
    JxCairoPainter painter;
    // Fonts loaded before timing, as the peer's window has them by its first paint.
    paintOnto(painter, target, edit);
    const bool resizing = state.range(1) == 1;
    double longest = 0;
    for (auto _ : state) {
        edit.setLineWrap(resizing);
        double ignored = 0;
        settle(rig, painter, target, edit, ignored);
        const WrapClock::time_point t = WrapClock::now();
        const int rounds = resizing ? kResizes : 1;
        for (int i = 0; i < rounds; ++i) {
            const WrapClock::time_point r = WrapClock::now();
            if (resizing)
                edit.resize(i % 2 == 0 ? kEditWidth - 20 : kEditWidth, kEditHeight);
            else
                edit.setLineWrap(true);
            paintOnto(painter, target, edit);
            longest = std::max(longest, msSince(r));
            settle(rig, painter, target, edit, longest);
        }
        state.SetIterationTime(msSince(t) / 1000.0 / rounds);
        state.counters["visual_lines"] = static_cast<double>(edit.wrapLines().size());
        edit.setLineWrap(false);
    }
    state.counters["longest_ms"] = longest;
    edit.setNativeWindow({});
}

void BM_JxPlainTextEdit_WrapLarge(benchmark::State& state)
{
    wrapInEdit(state, wrapProse(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_JxPlainTextEdit_WrapLarge)
    ->Apply(wrapSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void wrapInGtk3(benchmark::State& state, const std::string& text)
{
    const bool resizing = state.range(1) == 1;
    double longest = 0;
    for (auto _ : state) {
        const jx::bench::Gtk3Result r = jx::bench::runGtk3Peer(resizing ? "resize" : "wrap", text, kResizes);
        if (!r.ok) {
            state.SkipWithError("the GTK 3 peer did not run");
            return;
        }
        longest = std::max(longest, r.longestMs);
        state.SetIterationTime(r.totalMs / 1000.0);
    }
    state.counters["longest_ms"] = longest;
}

void BM_Gtk3TextView_WrapLarge(benchmark::State& state)
{
    wrapInGtk3(state, wrapProse(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Gtk3TextView_WrapLarge)
    ->Apply(wrapSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same over mixed scripts (see mixedScriptText), 1 and 10 MB: the shape is
// the 10 MB one, wrapping on and resizes.
void mixedSizes(benchmark::internal::Benchmark* b)
{
    const char* limit = std::getenv("JX_BENCH_MAX_MB");
    for (const std::int64_t megabytes : {1, 10})
        if (limit == nullptr || megabytes <= std::atoll(limit))
            for (const std::int64_t resizing : {0, 1})
                b->Args({megabytes, resizing});
}

void BM_JxPlainTextEdit_WrapMixedScripts(benchmark::State& state)
{
    wrapInEdit(state, wrapMixed(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_JxPlainTextEdit_WrapMixedScripts)
    ->Apply(mixedSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Gtk3TextView_WrapMixedScripts(benchmark::State& state)
{
    wrapInGtk3(state, wrapMixed(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_Gtk3TextView_WrapMixedScripts)
    ->Apply(mixedSizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
