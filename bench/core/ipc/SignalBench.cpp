// Cross-process typed-signal round trip: we publish on "ping", the peer's handler
// publishes the value back on "pong" and our handler sees it; beside it, an 8-byte
// ping-pong over a Unix-domain socket pair between the same two processes. Also the
// cost of waking a process (notifyProcess) and of a poll pass with nothing new.
//
// The peer is this same program started again with JX_IPC_BENCH_CHILD set; it takes
// that role before main runs.
#include "IpcBenchPeer.h"
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxLoopPoller.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using jx::ipc::ObjectAddress;
using jx::ipc::Signal;

const ObjectAddress kAddress{"bench", "/peer"};
constexpr const char* kChildRole = "JX_IPC_BENCH_CHILD";

void runChild()
{
    jx::JxCoreApplication app;
    Signal<std::uint64_t> ping(&kAddress, "ping");
    Signal<std::uint64_t> pong(&kAddress, "pong");
    auto sub = ping.connect([&pong](std::uint64_t v) { (void)pong.publish(v); }, false);
    jx::bench::servePeer(app);
}

[[maybe_unused]] const int childRole = jx::bench::runPeerRoleIf(kChildRole, &runChild);

// Every benchmark here talks to one peer, made on first use and ended at exit.
class BenchPeer {
public:
    // The peer, its folder current (a row of another file may have made its own since).
    static BenchPeer& get()
    {
        static BenchPeer peer;
        peer.folder_.makeCurrent();
        return peer;
    }
    bool ok() const { return child_.ok(); }
    int socket() const { return child_.socket(); }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(child_.pid()); }
    jx::JxCoreApplication& app() { return *app_; }
    Signal<std::uint64_t>& ping() { return *ping_; }
    std::uint64_t last = 0;

    ~BenchPeer() { sub_.disconnect(); }

private:
    BenchPeer()
    {
        sub_ = pong_->connect([this](std::uint64_t v) { last = v; }, false);
        (void)child_.start(kChildRole);
    }

    // Destroyed bottom up: the peer first, the folder last.
    jx::bench::BenchFolder folder_{"jx-ipc-bench"};
    jx::JxCoreApplication* app_ = &jx::bench::benchApplication();
    std::unique_ptr<Signal<std::uint64_t>> ping_ = std::make_unique<Signal<std::uint64_t>>(&kAddress, "ping");
    std::unique_ptr<Signal<std::uint64_t>> pong_ = std::make_unique<Signal<std::uint64_t>>(&kAddress, "pong");
    jx::ipc::SignalSubscription sub_;
    jx::bench::BenchChild child_;
};

void BM_JxIpc_SignalRoundTrip(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::uint64_t n = peer.last;
    jx::bench::LoopWaker waker(peer.app());
    for (auto _ : state) {
        ++n;
        (void)peer.ping().publish(n);
        if (!jx::bench::spinUntil(peer.app(), [&] { return peer.last == n; }, std::chrono::seconds(10))) {
            state.SkipWithError("no answer");
            return;
        }
    }
}
BENCHMARK(BM_JxIpc_SignalRoundTrip)->UseRealTime();

void BM_JxIpc_UnixSocketPingPong(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const jx::bench::PlainSlice plain;
    std::uint64_t value = 0;
    for (auto _ : state) {
        ++value;
        if (!jx::os::writeAll(peer.socket(), &value, sizeof value)) {
            state.SkipWithError("write failed");
            return;
        }
        std::size_t got = 0;
        std::uint64_t back = 0;
        while (got < sizeof back) {
            const long r = jx::os::readSome(peer.socket(), reinterpret_cast<char*>(&back) + got, sizeof back - got);
            if (r <= 0) {
                state.SkipWithError("read failed");
                return;
            }
            got += static_cast<std::size_t>(r);
        }
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_JxIpc_UnixSocketPingPong)->UseRealTime();

void BM_JxIpc_NotifyProcess(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    for (auto _ : state) {
        jx::ipc::detail::notifyProcess(peer.pid());
    }
}
BENCHMARK(BM_JxIpc_NotifyProcess);

void BM_JxIpc_EmptyPollPass(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    for (auto _ : state) {
        jx::ipc::detail::dispatchAllPollers(); // one subscription, nothing new
    }
}
BENCHMARK(BM_JxIpc_EmptyPollPass);

} // namespace

namespace {

// One publish: encode, copy under the channel mutex, list the channel's subscribers
// (no sweep: the heartbeats sweep) and set the one subscriber's notify event.
void BM_JxIpc_Publish(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::uint64_t n = 1ull << 40;
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.ping().publish(++n));
    }
}
BENCHMARK(BM_JxIpc_Publish);

void BM_JxIpc_SubscriberListing(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::vector<std::uint32_t> pids;
    for (auto _ : state) {
        jx::ipc::detail::Subscribers::subscriberPids("bench", "/peer", "ping", pids);
        benchmark::DoNotOptimize(pids.data());
    }
}
BENCHMARK(BM_JxIpc_SubscriberListing);

} // namespace
