// One monitor log line into a 5000-line log as the console appends it (follow the end,
// trim past 5100 lines), and a batch of them, beside the code editor's own append of the
// same line, all on the console's log view: read-only, no wrapping or folding, the log
// highlighter attached.
// The peer's log is put back to 5000 lines (untimed) every 100 lines, so both stay at the
// console's size.
#include "vpn-console/ConsoleMonitor.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxTextDocument.h"
#include "vpn-console/views/TarnelVpnLogSyntaxHighlighter.h"

#include "apps/vpn-console/MonitorLogSamples.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace jx;

constexpr int kLines = 5000;

std::vector<JxString> sampleLines()
{
    return jx::bench::monitorLogSampleLines<JxString>(kLines);
}

// The console's log view with kLines lines, scrolled to the end.
class LogView {
public:
    LogView()
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
        editor_ = std::make_unique<JxCodeEditor>();
        editor_->setReadOnly(true);
        editor_->setLineWrap(false);
        editor_->setFoldingEnabled(false);
        editor_->resize(900, 500);
        highlighter_ = new TarnelVpnLogSyntaxHighlighter(editor_->document());
        editor_->setHighlighter(highlighter_);
        reload();
    }
    void reload()
    {
        editor_->setPlainText(jx::bench::joinedLines(lines_));
        // The console's loop runs the highlight batches of a loaded text; here nothing
        // does, so they run at once and every row starts from a highlighted log.
        while (highlighter_->hasBatchPending())
            highlighter_->highlightNextBatch(256);
        editor_->setScrollPosition(kLines, 0);
        appendMonitorLogLine(editor_.get(), lines_[0]); // follows: the cursor goes to the end
    }
    JxCodeEditor& editor() { return *editor_; }
    const JxString& line(std::size_t i) const { return lines_[i % lines_.size()]; }

private:
    std::vector<JxString> lines_ = sampleLines();
    std::unique_ptr<JxGuiApplication> app_;
    std::unique_ptr<JxCodeEditor> editor_;
    TarnelVpnLogSyntaxHighlighter* highlighter_ = nullptr;
};

void BM_MonitorLog_AppendMonitorLogLine(benchmark::State& state)
{
    LogView view;
    std::size_t i = 0;
    for (auto _ : state) {
        appendMonitorLogLine(&view.editor(), view.line(i++));
        benchmark::DoNotOptimize(view.editor().length());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorLog_AppendMonitorLogLine)->Unit(benchmark::kMicrosecond);

// A flood's batch: 200 lines a second reach the log about seven at a time; items are lines.
void BM_MonitorLog_AppendMonitorLogLines(benchmark::State& state)
{
    LogView view;
    std::vector<JxString> batch(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        for (JxString& line : batch)
            line = view.line(i++);
        appendMonitorLogLines(&view.editor(), batch);
        benchmark::DoNotOptimize(view.editor().length());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MonitorLog_AppendMonitorLogLines)->Arg(7)->Unit(benchmark::kMicrosecond);

void BM_MonitorLog_EditorAppendPlainText(benchmark::State& state)
{
    LogView view;
    std::size_t i = 0;
    for (auto _ : state) {
        view.editor().appendPlainText(view.line(i++));
        benchmark::DoNotOptimize(view.editor().length());
        if (i % 100 == 0) {
            state.PauseTiming();
            view.reload();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorLog_EditorAppendPlainText)->Unit(benchmark::kMicrosecond);

} // namespace
