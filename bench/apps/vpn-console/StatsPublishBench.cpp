// One "stats" publish by the fake agent, from the command on its stdin until the console's
// monitor label shows the new numbers (the console's nine subscriptions, its handler's
// posted work, the status line composed and set), beside a bare subscriber of the same
// signal in the same process receiving the same publish. Both send the same command and
// wait on the same loop, so the ratio is what the console adds to a delivery.
#include "vpn-console/AgentDiscovery.h"

#include "FakeAgentChild.h"

#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/ipc/IpcBenchPeer.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/Signal.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace jx;
using namespace std::chrono_literals;

// "publish stats [rx, tx, drop]" to the run's fake agent; its answer is not waited for.
bool publishStats(int rx, int tx, int drop)
{
    return bench::sharedFakeAgent().writeLine("publish stats [" + std::to_string(rx) + "," + std::to_string(tx) +
                                              "," + std::to_string(drop) + "]");
}

// A value of rx no publish has used yet (the fake's first value included).
int nextRx()
{
    static int rx = 1000000;
    return ++rx;
}

void BM_StatsPublish_ConsoleMonitorLabel(benchmark::State& state)
{
    if (!bench::sharedFakeAgent().ok()) {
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
        if (!publishStats(rx, rx + 1, 7) ||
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
    if (!bench::sharedFakeAgent().ok()) {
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
        if (!publishStats(rx, rx + 1, 7) || !bench::spinUntil(app, [&] { return received == rx; }, 10s)) {
            state.SkipWithError("the subscriber did not receive the publish");
            return;
        }
    }
    subscription.disconnect();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatsPublish_BareSignal)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
