// 20 MB through the X11 clipboard on a private Xvfb, with xclip as the other program and
// as the yardstick: xclip's paste into a line edit and into a plain text edit in a
// shown window (from Ctrl+V until the edit holds the text and has painted it), beside
// one xclip reading the same text from another xclip; and Ctrl+C of 20 MB selected in a
// line edit until the selection is ours and until xclip has read it all, beside one
// xclip handing it to another. Counters: handler_ms is the Ctrl+V or Ctrl+C handler
// itself, longest_turn_ms the longest the loop went without turning (the freeze). The
// paste rows also give the memory it took per byte of text: peak_rss_per_byte from
// Ctrl+V until painted, heap_per_byte still in use by the edit after it. Beside them, the
// undo of Ctrl+A, Delete of 50 MB in a plain text edit until painted (goal: under 100 ms).
// Without Xvfb or xclip the benchmarks report an error and measure nothing.
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/common/JxXProgram.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/text/JxPlainTextEdit.h"
#include "core/gui/widgets/JxLineEdit.h"
#include "core/os/LoopWait.h"
#include "core/types/RssMeter.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace jx;

constexpr std::size_t kClipBytes = 20u << 20;
constexpr std::int64_t kGiveUpNs = 120'000'000'000;
constexpr int kKeyA = 65, kKeyC = 67, kKeyV = 86;

const bool g_clipFonts = [] {
    setenv("FONTCONFIG_FILE", JX_GUI_BENCH_FONTS_CONF, 0);
    return true;
}();

// 20 MB of words in a file xclip can read, made once.
const std::string& clipFile()
{
    static const std::string path = [] {
        std::string text;
        text.reserve(kClipBytes);
        for (int i = 0; text.size() < kClipBytes; ++i)
            text += (i % 3 == 0 ? "lorem " : i % 3 == 1 ? "ipsum " : "dolor ");
        text.resize(kClipBytes);
        char name[] = "/tmp/jx-clip-bench-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) {
            (void)!::write(fd, text.data(), text.size());
            ::close(fd);
        }
        return std::string(name);
    }();
    return path;
}

struct ClipRig {
    std::unique_ptr<JxGuiApplication> app;
    JxX11PlatformIntegration* x11 = nullptr;
    Display* peer = nullptr;
    bool ok = false;

    ClipRig()
    {
        if (!jx::test::startXvfb())
            return;
        setenv("DISPLAY", jx::test::xvfbDisplay().c_str(), 1);
        setenv("JX_PLATFORM", "x11", 1);
        app = std::make_unique<JxGuiApplication>();
        x11 = static_cast<JxX11PlatformIntegration*>(app->platformIntegration());
        peer = XOpenDisplay(jx::test::xvfbDisplay().c_str());
        jx::test::XProgram probe;
        ok = peer != nullptr && probe.start({"xclip", "-version"});
    }
    ~ClipRig()
    {
        if (peer != nullptr)
            XCloseDisplay(peer);
        std::remove(clipFile().c_str());
    }
    // One turn of the loop as it runs: the pump, the posted work, the repaints. Its
    // length, in ns.
    std::int64_t turn()
    {
        const std::int64_t start = os::LoopWait::now();
        x11->processEvents();
        while (app->processNextEvent(false) == 0) {
        }
        detail::flushPendingRepaints(false);
        x11->processEvents();
        return os::LoopWait::now() - start;
    }
    // Turns until done() holds; the longest turn, or -1 past the give-up time.
    template <class Done>
    std::int64_t turnUntil(Done done)
    {
        std::int64_t longest = 0;
        const std::int64_t deadline = os::LoopWait::now() + kGiveUpNs;
        while (!done()) {
            if (os::LoopWait::now() > deadline)
                return -1;
            longest = std::max(longest, turn());
            test::waitForGuiEvents(*app, 1000);
        }
        return longest;
    }
    Window clipboardOwner() { return XGetSelectionOwner(peer, XInternAtom(peer, "CLIPBOARD", False)); }
    // Starts xclip owning the 20 MB and waits until it does (another owner than before).
    bool startOwner(jx::test::XProgram& owner)
    {
        const Window before = clipboardOwner();
        return owner.start({"xclip", "-selection", "clipboard", "-i", "-quiet", clipFile()}) &&
               turnUntil([&] {
                   const Window now = clipboardOwner();
                   return now != None && now != before;
               }) >= 0;
    }
};

ClipRig& clipRig()
{
    static ClipRig r;
    return r;
}

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

std::size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// xclip owns the 20 MB; the edit in a shown window pastes it.
template <class Edit>
void pasteInto(benchmark::State& state)
{
    ClipRig& rig = clipRig();
    if (!rig.ok) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    double handler = 0, longest = 0, peakPerByte = 0, heapPerByte = 0;
    for (auto _ : state) {
        state.PauseTiming();
        jx::test::XProgram owner;
        if (!rig.startOwner(owner)) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        auto root = std::make_unique<JxWidget>();
        root->resize(400, 200);
        auto* edit = new Edit(root.get());
        edit->setGeometry(10, 10, 380, 180);
        jx::test::TestWindow window(root.get());
        window.show();
        (void)rig.turnUntil([&] { return window.paints() > 0; });
        edit->setFocus(true);
        const std::size_t heapBefore = heapInUse();
        const bench::RssMeter rss;
        state.ResumeTiming();
        const std::int64_t start = os::LoopWait::now();
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyV, true, false, false, 0, true);
        const std::int64_t handled = os::LoopWait::now() - start;
        int paintsBefore = window.paints();
        const std::int64_t worst = rig.turnUntil([&] {
            if (edit->pastedSize() == 0)
                paintsBefore = window.paints();
            return edit->pastedSize() >= kClipBytes && window.paints() > paintsBefore;
        });
        state.PauseTiming();
        const double heapGrown = static_cast<double>(heapInUse()) - static_cast<double>(heapBefore);
        peakPerByte = std::max(peakPerByte, static_cast<double>(rss.peakBytes()) / kClipBytes);
        heapPerByte = std::max(heapPerByte, heapGrown / kClipBytes);
        handler = std::max(handler, ms(handled));
        longest = std::max({longest, ms(worst), ms(handled)});
        if (worst < 0)
            state.SkipWithError("the paste did not arrive");
        state.ResumeTiming();
    }
    state.counters["handler_ms"] = handler;
    state.counters["longest_turn_ms"] = longest;
    state.counters["peak_rss_per_byte"] = peakPerByte;
    state.counters["heap_per_byte"] = heapPerByte;
}

// Each edit's text size by one name.
struct PastedLineEdit : JxLineEdit {
    using JxLineEdit::JxLineEdit;
    std::size_t pastedSize() const { return text().size(); }
};
struct PastedPlainTextEdit : JxPlainTextEdit {
    using JxPlainTextEdit::JxPlainTextEdit;
    std::size_t pastedSize() const { return length(); }
};

void BM_JxLineEdit_X11Paste20MB(benchmark::State& state) { pasteInto<PastedLineEdit>(state); }
BENCHMARK(BM_JxLineEdit_X11Paste20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_JxPlainTextEdit_X11Paste20MB(benchmark::State& state) { pasteInto<PastedPlainTextEdit>(state); }
BENCHMARK(BM_JxPlainTextEdit_X11Paste20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Ctrl+A, Delete of 50 MB in a plain text edit in a shown window, then Ctrl+Z until the
// text is back and painted: handler_ms is the Ctrl+Z handler, longest_turn_ms the longest
// the loop went without turning from it until painted, here also the whole span.
void BM_JxPlainTextEdit_X11UndoSelectAllDelete50MB(benchmark::State& state)
{
    constexpr std::size_t kUndoBytes = 50u << 20;
    constexpr int kKeyDelete = 46, kKeyZ = 90;
    ClipRig& rig = clipRig();
    if (rig.app == nullptr) {
        state.SkipWithError("no Xvfb");
        return;
    }
    std::string text;
    text.reserve(kUndoBytes);
    const std::string line = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
    while (text.size() + line.size() <= kUndoBytes)
        text += line;
    const JxString document(std::move(text));
    double handler = 0, longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<JxWidget>();
        root->resize(640, 400);
        auto* edit = new JxPlainTextEdit(root.get());
        edit->setGeometry(10, 10, 620, 380);
        edit->setPlainText(document);
        jx::test::TestWindow window(root.get());
        window.show();
        (void)rig.turnUntil([&] { return window.paints() > 0; });
        edit->setFocus(true);
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyA, true, false, false, 0, true);
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyDelete, false, false, false, 0, true);
        int paintsBefore = window.paints();
        (void)rig.turnUntil([&] { return window.paints() > paintsBefore; });
        paintsBefore = window.paints();
        state.ResumeTiming();
        const std::int64_t start = os::LoopWait::now();
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyZ, true, false, false, 0, true);
        const std::int64_t handled = os::LoopWait::now() - start;
        const std::int64_t worst = rig.turnUntil([&] { return window.paints() > paintsBefore; });
        const std::int64_t total = os::LoopWait::now() - start;
        state.PauseTiming();
        if (edit->length() != document.size())
            state.SkipWithError("the undo did not bring the text back");
        handler = std::max(handler, ms(handled));
        longest = std::max({longest, ms(worst), ms(handled)});
        state.counters["until_painted_ms"] = ms(total);
        state.ResumeTiming();
    }
    state.counters["handler_ms"] = handler;
    state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_JxPlainTextEdit_X11UndoSelectAllDelete50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The yardstick: xclip reading what another xclip owns, to a file.
void BM_Xclip_Paste20MB(benchmark::State& state)
{
    ClipRig& rig = clipRig();
    if (!rig.ok) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        jx::test::XProgram owner;
        if (!rig.startOwner(owner)) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        state.ResumeTiming();
        // Our loop keeps turning meanwhile: it may still be asked for the selection.
        jx::test::XProgram reader;
        if (!reader.start({"sh", "-c", "xclip -selection clipboard -o > /dev/null"}) ||
            rig.turnUntil([&] { return reader.exited(); }) < 0)
            state.SkipWithError("xclip did not read the clipboard");
    }
}
BENCHMARK(BM_Xclip_Paste20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Ctrl+A, Ctrl+C of 20 MB in a line edit; owned_ms until another client sees us own the
// selection, then xclip reads it all while our loop turns.
void BM_JxLineEdit_X11Copy20MB(benchmark::State& state)
{
    ClipRig& rig = clipRig();
    if (!rig.ok) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    std::string text;
    {
        std::ifstream in(clipFile(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    double handler = 0, owned = 0, longest = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto root = std::make_unique<JxWidget>();
        root->resize(400, 60);
        auto* edit = new JxLineEdit(root.get());
        edit->setGeometry(10, 10, 380, 30);
        jx::test::TestWindow window(root.get());
        window.show();
        (void)rig.turnUntil([&] { return window.paints() > 0; });
        edit->setFocus(true);
        edit->setText(JxString(text));
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyA, true, false, false, 0, true);
        // Laid out and painted before the copy: the copy alone is timed.
        const int paints = window.paints();
        (void)rig.turnUntil([&] { return window.paints() > paints; });
        state.ResumeTiming();
        const std::int64_t start = os::LoopWait::now();
        (void)JxWidgetTestAccess::onNativeKeyPress(*root, kKeyC, true, false, false, 0, true);
        const std::int64_t handled = os::LoopWait::now() - start;
        const Atom clipboard = XInternAtom(rig.peer, "CLIPBOARD", False);
        while (XGetSelectionOwner(rig.peer, clipboard) == None)
            (void)rig.turn();
        const std::int64_t ownedAt = os::LoopWait::now() - start;
        jx::test::XProgram reader;
        if (!reader.start({"xclip", "-selection", "clipboard", "-o"})) {
            state.SkipWithError("xclip did not start");
            return;
        }
        const std::int64_t worst = rig.turnUntil([&] { return reader.exited(); });
        state.PauseTiming();
        read = reader.output().size();
        handler = std::max(handler, ms(handled));
        owned = std::max(owned, ms(ownedAt));
        longest = std::max({longest, ms(worst), ms(handled)});
        state.ResumeTiming();
    }
    state.counters["handler_ms"] = handler;
    state.counters["owned_ms"] = owned;
    state.counters["longest_turn_ms"] = longest;
    state.counters["read_MB"] = static_cast<double>(read) / (1 << 20);
}
BENCHMARK(BM_JxLineEdit_X11Copy20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The yardstick: one xclip taking 20 MB (owned_ms until another client sees it own the
// selection) and handing it to another.
void BM_Xclip_Copy20MB(benchmark::State& state)
{
    ClipRig& rig = clipRig();
    if (!rig.ok) {
        state.SkipWithError("no Xvfb or xclip");
        return;
    }
    double owned = 0;
    for (auto _ : state) {
        const std::int64_t start = os::LoopWait::now();
        jx::test::XProgram owner;
        if (!rig.startOwner(owner)) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        owned = std::max(owned, ms(os::LoopWait::now() - start));
        jx::test::XProgram reader;
        if (!reader.start({"sh", "-c", "xclip -selection clipboard -o > /dev/null"}) ||
            rig.turnUntil([&] { return reader.exited(); }) < 0)
            state.SkipWithError("xclip did not read the clipboard");
    }
    state.counters["owned_ms"] = owned;
}
BENCHMARK(BM_Xclip_Copy20MB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
