// Cross-process RPC: a call from a pool fiber to a JxRemoteObject in the peer and back,
// beside a Unix-domain-socket request echoed back (21 bytes each way; the RPC reply is 14)
// between the same two processes; and calls per second from 1, 2 and 4 client threads, each with
// its own application and its own method.
//
// The peer is this same program started again with JX_IPC_RPC_BENCH_CHILD set; it takes
// that role before main runs.
#include "IpcBenchPeer.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/os/FileIo.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using jx::JxString;

constexpr const char* kDomain = "rpcbench";
constexpr std::size_t kRequestBytes = 21; // call id, pid, "bench"
constexpr int kThreadCalls = 300;

void runChild()
{
    jx::JxCoreApplication app;
    jx::JxRemoteObject object(kDomain, "", "peer");
    for (const char* method : {"ping", "ping0", "ping1", "ping2", "ping3"}) {
        (void)object.exposeRpc(method, [] { return true; });
    }
    jx::bench::servePeer(app);
}

[[maybe_unused]] const int childRole = jx::bench::runPeerRoleIf("JX_IPC_RPC_BENCH_CHILD", &runChild);

class RpcPeer {
public:
    // The peer, its folder current: the rows make their endpoints, and a row of another
    // file may have made its own folder since.
    static RpcPeer& get()
    {
        static RpcPeer peer;
        peer.folder_.makeCurrent();
        return peer;
    }
    bool ok() const { return child_ && child_->ok(); }
    int socket() const { return child_->socket(); }
    jx::JxCoreApplication& app() { return *app_; }

    ~RpcPeer() { child_.reset(); }

private:
    RpcPeer()
    {
        app_ = &jx::bench::benchApplication();
        child_ = std::make_unique<jx::bench::BenchChild>();
        (void)child_->start("JX_IPC_RPC_BENCH_CHILD");
    }

    jx::bench::BenchFolder folder_{"jx-ipc-rpcbench"};
    jx::JxCoreApplication* app_ = nullptr;
    std::unique_ptr<jx::bench::BenchChild> child_;
};

// Runs body on a pool fiber of app and turns the loop until it returned.
template <class F>
void onFiber(jx::JxCoreApplication& app, F body)
{
    bool done = false;
    app.post([&] {
        body();
        done = true;
    });
    while (!done) {
        (void)app.processNextEvent(true);
    }
}

void BM_JxIpc_RpcRoundTrip(benchmark::State& state)
{
    RpcPeer& peer = RpcPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    jx::JxRpcEndpoint<> ep(kDomain, "peer", "ping", "bench");
    onFiber(peer.app(), [&] {
        (void)ep.call(5000); // the first call also sets up both loops' watches
        for (auto _ : state) {
            if (!ep.call(5000)) {
                state.SkipWithError(("call failed: " + std::string(ep.lastError())).c_str());
                return;
            }
        }
    });
}
BENCHMARK(BM_JxIpc_RpcRoundTrip)->UseRealTime();

// The same calls from a loop that sleeps while it waits, as a program's exec() does
// (on a thread of its own, whose application ends with the run). The row above turns
// processNextEvent(true) by hand, which sleeps until the reply or the next timer too.
void BM_JxIpc_RpcRoundTripLoopAsleep(benchmark::State& state)
{
    RpcPeer& peer = RpcPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::thread client([&state] {
        jx::JxCoreApplication app;
        jx::JxRpcEndpoint<> ep(kDomain, "peer", "ping", "bench");
        app.post([&] {
            (void)ep.call(5000); // the first call also sets up both loops' watches
            for (auto _ : state) {
                if (!ep.call(5000)) {
                    state.SkipWithError(("call failed: " + std::string(ep.lastError())).c_str());
                    break;
                }
            }
            app.quit();
        });
        (void)app.exec();
    });
    client.join();
}
BENCHMARK(BM_JxIpc_RpcRoundTripLoopAsleep)->UseRealTime();

void BM_JxIpc_RpcUnixSocketRequestReply(benchmark::State& state)
{
    RpcPeer& peer = RpcPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const jx::bench::PlainSlice plain;
    char request[kRequestBytes] = {1};
    char reply[kRequestBytes];
    for (auto _ : state) {
        if (!jx::os::writeAll(peer.socket(), request, sizeof request) ||
            !jx::bench::readExactly(peer.socket(), reply, sizeof reply)) {
            state.SkipWithError("socket failed");
            return;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_JxIpc_RpcUnixSocketRequestReply)->UseRealTime();

// Each client thread makes kThreadCalls calls of its own method per iteration.
void BM_JxIpc_RpcCallsPerSecond(benchmark::State& state)
{
    RpcPeer& peer = RpcPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    std::atomic<int> failed{0};
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t) {
            clients.emplace_back([t, &failed] {
                jx::JxCoreApplication app;
                jx::JxRpcEndpoint<> ep(kDomain, "peer", JxString("ping") + JxString(std::to_string(t)), "bench");
                onFiber(app, [&] {
                    for (int i = 0; i < kThreadCalls; ++i) {
                        failed += ep.call(5000) ? 0 : 1;
                    }
                });
            });
        }
        for (auto& c : clients) {
            c.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * threads * kThreadCalls);
    // Calls that ended in "rpc: timeout" (5 s): a request the peer's drain left waiting.
    state.counters["timeouts"] = failed.load();
}
BENCHMARK(BM_JxIpc_RpcCallsPerSecond)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

} // namespace
