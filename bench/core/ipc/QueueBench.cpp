// Cross-process request-queue round trip: we push a request, the peer's drain pushes it
// back into our reply queue and our drain sees it; beside it, a request/reply of the same
// 16 bytes over a Unix-domain socket pair between the same two processes. Also pushes
// per second from 1, 2 and 4 threads into a queue that the peer drains.
//
// The peer is this same program started again with JX_IPC_QUEUE_BENCH_CHILD set; it
// takes that role before main runs.
#include "IpcBenchPeer.h"
#include "core/ipc/RingQueue.h"
#include "core/os/FileIo.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxEventLoop.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using jx::JxString;
using jx::ipc::ObjectAddress;
using Queue = jx::ipc::RingQueue<100, std::uint64_t, std::uint32_t, JxString>;

const ObjectAddress kAddress{"qbench", "/peer"};
constexpr std::size_t kMessageBytes = 16; // u64 + u32 + an empty text
constexpr const char* kChildRole = "JX_IPC_QUEUE_BENCH_CHILD";

void runChild()
{
    jx::JxCoreApplication app;
    Queue requests(&kAddress, "req");
    Queue replies(&kAddress, "rep");
    Queue sink(&kAddress, "sink");
    auto echo = requests.connect(
        [&replies](std::uint64_t a, std::uint32_t b, JxString s) {
            while (!replies.push(a, b, s)) {
                std::this_thread::yield();
            }
        },
        false);
    // The same echo for the client whose loop sleeps, so the two rows share no queue.
    Queue asleepRequests(&kAddress, "areq");
    Queue asleepReplies(&kAddress, "arep");
    auto asleepEcho = asleepRequests.connect(
        [&asleepReplies](std::uint64_t a, std::uint32_t b, JxString s) {
            while (!asleepReplies.push(a, b, s)) {
                std::this_thread::yield();
            }
        },
        false);
    std::uint64_t sunk = 0;
    auto drain = sink.connect([&sunk](std::uint64_t, std::uint32_t, JxString) { ++sunk; }, false);
    jx::bench::servePeer(app);
}

[[maybe_unused]] const int childRole = jx::bench::runPeerRoleIf(kChildRole, &runChild);

class QueuePeer {
public:
    // The peer, its folder current (a row of another file may have made its own since).
    static QueuePeer& get()
    {
        static QueuePeer peer;
        peer.folder_.makeCurrent();
        return peer;
    }
    bool ok() const { return child_.ok(); }
    int socket() const { return child_.socket(); }
    jx::JxCoreApplication& app() { return *app_; }
    Queue& requests() { return *requests_; }
    Queue& sink() { return *sink_; }
    std::uint64_t last = 0;

    ~QueuePeer() { sub_.disconnect(); }

private:
    QueuePeer()
    {
        sub_ = replies_->connect([this](std::uint64_t v, std::uint32_t, JxString) { last = v; }, false);
        (void)child_.start(kChildRole);
    }

    // Destroyed bottom up: the peer first, the folder last.
    jx::bench::BenchFolder folder_{"jx-ipc-qbench"};
    jx::JxCoreApplication* app_ = &jx::bench::benchApplication();
    std::unique_ptr<Queue> requests_ = std::make_unique<Queue>(&kAddress, "req");
    std::unique_ptr<Queue> replies_ = std::make_unique<Queue>(&kAddress, "rep");
    std::unique_ptr<Queue> sink_ = std::make_unique<Queue>(&kAddress, "sink");
    jx::ipc::QueueSubscription sub_;
    jx::bench::BenchChild child_;
};

void BM_JxIpc_QueueRoundTrip(benchmark::State& state)
{
    QueuePeer& peer = QueuePeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::uint64_t n = peer.last;
    jx::bench::LoopWaker waker(peer.app());
    for (auto _ : state) {
        ++n;
        (void)peer.requests().push(n, 1, "");
        if (!jx::bench::spinUntil(peer.app(), [&] { return peer.last == n; }, std::chrono::seconds(10))) {
            state.SkipWithError("no answer");
            return;
        }
    }
}
BENCHMARK(BM_JxIpc_QueueRoundTrip)->UseRealTime();

// The same round trip from a loop that sleeps while it waits, as a program's exec() does
// (on a thread of its own, whose application ends with the run): the pushing fiber parks
// until the reply's drain ends its wait. The row above turns processNextEvent(true) by
// hand, which sleeps too, but in the turn of the benchmark's own loop.
void BM_JxIpc_QueueRoundTripLoopAsleep(benchmark::State& state)
{
    QueuePeer& peer = QueuePeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::thread client([&state] {
        jx::JxCoreApplication app;
        Queue requests(&kAddress, "areq");
        Queue replies(&kAddress, "arep");
        jx::JxEventLoop wait;
        std::uint64_t last = 0;
        auto sub = replies.connect(
            [&](std::uint64_t v, std::uint32_t, JxString) {
                last = v;
                wait.exit(1);
            },
            false);
        std::uint64_t n = 0;
        std::int64_t slowestNs = 0;
        // One round trip; false when no answer came within the limit.
        auto roundTrip = [&] {
            const std::int64_t start = jx::os::LoopWait::now();
            ++n;
            (void)requests.push(n, 1, "");
            while (last != n) {
                if (wait.exec(10000) == 0 && last != n) {
                    return false;
                }
            }
            slowestNs = std::max(slowestNs, jx::os::LoopWait::now() - start);
            return true;
        };
        app.post([&] {
            if (!roundTrip()) { // the first also sets up both loops' watches
                state.SkipWithError("no answer");
            } else {
                for (auto _ : state) {
                    if (!roundTrip()) {
                        state.SkipWithError("no answer");
                        break;
                    }
                }
            }
            app.quit();
        });
        (void)app.exec();
        // A lost wake-up shows here as a round trip held up until something else woke a loop.
        state.counters["slowest_us"] = static_cast<double>(slowestNs) / 1000.0;
    });
    client.join();
}
BENCHMARK(BM_JxIpc_QueueRoundTripLoopAsleep)->UseRealTime();

void BM_JxIpc_QueueUnixSocketRequestReply(benchmark::State& state)
{
    QueuePeer& peer = QueuePeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const jx::bench::PlainSlice plain;
    char request[kMessageBytes] = {1};
    for (auto _ : state) {
        if (!jx::os::writeAll(peer.socket(), request, sizeof request)) {
            state.SkipWithError("write failed");
            return;
        }
        std::size_t got = 0;
        char back[kMessageBytes];
        while (got < sizeof back) {
            const long r = jx::os::readSome(peer.socket(), back + got, sizeof back - got);
            if (r <= 0) {
                state.SkipWithError("read failed");
                return;
            }
            got += static_cast<std::size_t>(r);
        }
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_JxIpc_QueueUnixSocketRequestReply)->UseRealTime();

// Sustained pushes into a queue the peer drains: a full ring waits for its drain. The
// consumer drains under a zero-wait try-lock, so pushers that retry at once can keep it
// out for good; a refused push backs off long enough for the drain to take the lock.
void BM_JxIpc_QueuePushThroughput(benchmark::State& state)
{
    QueuePeer& peer = QueuePeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::uint64_t n = 0;
    for (auto _ : state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!peer.sink().push(++n, 2, "")) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("the sink stayed full");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JxIpc_QueuePushThroughput)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace
