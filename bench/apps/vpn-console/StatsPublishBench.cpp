// One "stats" publish by the fake agent, from the command on its stdin until the console's
// monitor label shows the new numbers (the console's nine subscriptions, its handler's
// posted work, the status line composed and set), beside a bare subscriber of the same
// signal in the same process receiving the same publish. Both send the same command and
// wait on the same loop, so the ratio is what the console adds to a delivery.
#include "vpn-console/AgentDiscovery.h"

#include "core/gui/JxGuiApplication.h"
#include "core/gui/JxLabel.h"
#include "core/ipc/IpcBenchPeer.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

#ifndef JX_FAKE_AGENT
#define JX_FAKE_AGENT "" // built without the tests: both benchmarks skip
#endif

namespace {

using namespace jx;
using namespace std::chrono_literals;

// The fake agent as a child in a private object folder; its stdout is drained on a thread
// (a line per publish) and only "ready" is looked for.
class FakeAgent {
public:
    static FakeAgent& get()
    {
        static FakeAgent agent;
        return agent;
    }
    bool ok() const { return ready_; }

    // "publish stats [rx, tx, drop]"; the answer line is drained, not waited for.
    bool publishStats(int rx, int tx, int drop)
    {
        const std::string command = "publish stats [" + std::to_string(rx) + "," + std::to_string(tx) + "," +
                                    std::to_string(drop) + "]\n";
        return os::writeAll(in_, command.data(), command.size());
    }

    ~FakeAgent()
    {
        if (in_ >= 0)
            ::close(in_); // the fake ends at the end of its input
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (drain_.joinable())
            drain_.join();
        if (out_ >= 0)
            ::close(out_);
    }

private:
    FakeAgent() { ready_ = start_(); }
    bool start_()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char program[] = JX_FAKE_AGENT;
        char* argv[] = {program, nullptr};
        const bool spawned =
            program[0] != '\0' && ::posix_spawn(&pid_, program, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (!spawned) {
            pid_ = -1;
            return false;
        }
        drain_ = std::thread([this] { drainLoop_(); });
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, 20s, [this] { return sawReady_ || ended_; }) && sawReady_;
    }
    void drainLoop_()
    {
        std::string buffer;
        char chunk[4096];
        for (long n; (n = os::readSome(out_, chunk, sizeof chunk)) > 0;) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
                if (buffer.compare(0, 6, "ready ") == 0) {
                    std::lock_guard lock(mutex_);
                    sawReady_ = true;
                    seen_.notify_all();
                }
            }
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        seen_.notify_all();
    }

    bench::BenchFolder folder_{"jx-console-statsbench"};
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool ready_ = false;
    std::thread drain_;
    std::mutex mutex_;
    std::condition_variable seen_;
    bool sawReady_ = false;
    bool ended_ = false;
};

// A value of rx no publish has used yet (the fake's first value included).
int nextRx()
{
    static int rx = 1000000;
    return ++rx;
}

void BM_StatsPublish_ConsoleMonitorLabel(benchmark::State& state)
{
    FakeAgent& agent = FakeAgent::get();
    if (!agent.ok()) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    setenv("JX_PLATFORM", "offscreen", 1);
    JxGuiApplication app;
    ConsoleState console(false);
    console.agentConnected = true;
    JxLabel label;
    ConsoleViewHandles views;
    views.monitorStatusLabel = &label;
    AgentDiscovery discovery(console, views);
    bench::LoopWaker waker(app);
    // All nine, as a connected console follows them; the current values come first.
    subscribeAgentSignals(discovery.subscriptions(), kAgentDomain, kAgentObjectPath, discovery.signalHandlers());
    if (discovery.subscriptions().connectedCount() != AgentSignalSubscriptions::kCount) {
        state.SkipWithError("the console did not follow the agent");
        return;
    }
    for (auto _ : state) {
        const int rx = nextRx();
        const JxString shown = JxString("RX ") + JxString::number(rx) + "  |";
        if (!agent.publishStats(rx, rx + 1, 7) ||
            !bench::spinUntil(app, [&] { return label.text().contains(shown); }, 10s)) {
            state.SkipWithError("the label did not show the publish");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatsPublish_ConsoleMonitorLabel)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StatsPublish_BareSignal(benchmark::State& state)
{
    FakeAgent& agent = FakeAgent::get();
    if (!agent.ok()) {
        state.SkipWithError("the fake agent did not start");
        return;
    }
    setenv("JX_PLATFORM", "offscreen", 1);
    JxGuiApplication app;
    bench::LoopWaker waker(app);
    const ipc::ObjectAddress address{kAgentDomain, kAgentObjectPath};
    ipc::Signal<int, int, int> stats(&address, "stats");
    int received = 0;
    ipc::SignalSubscription subscription = stats.connect([&](int rx, int, int) { received = rx; }, false, 0);
    if (!subscription.registered()) {
        state.SkipWithError("cannot follow the agent's stats");
        return;
    }
    for (auto _ : state) {
        const int rx = nextRx();
        if (!agent.publishStats(rx, rx + 1, 7) || !bench::spinUntil(app, [&] { return received == rx; }, 10s)) {
            state.SkipWithError("the subscriber did not receive the publish");
            return;
        }
    }
    subscription.disconnect();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatsPublish_BareSignal)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
