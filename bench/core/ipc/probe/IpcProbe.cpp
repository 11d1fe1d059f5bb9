// jx_ipc_probe: round trips between two processes as a program makes them, outside the
// benchmark harness. It starts itself again as the server and, from a fiber of a loop
// that sleeps in exec(), times rounds of ours (an RPC call to a JxRemoteObject, a request
// queue pushed and echoed back, a typed signal published and echoed back) and of a Unix
// socket pair between the same two processes (blocking writes and reads of the same
// sizes), in a fresh random order each run. It prints each kind's median time a round,
// context switches and time on a CPU a round (both processes, every thread), and each
// of ours over the socket pair of the same run: median, then the lowest and highest of
// the runs.
//   taskset -c 3 jx_ipc_probe [rounds=20000] [runs=5] [kinds=rpc,queue,signal]
#include "../IpcBenchPeer.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/RingQueue.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxEventLoop.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using jx::JxString;
using jx::ipc::ObjectAddress;
using Queue = jx::ipc::RingQueue<100, std::uint64_t, std::uint32_t, JxString>;
using Ping = jx::ipc::Signal<std::uint64_t>;

constexpr const char* kRole = "JX_IPC_PROBE_SERVER";
constexpr const char* kDomain = "ipcprobe";
const ObjectAddress kAddress{"ipcprobe", "/probe"};

void serve()
{
    jx::JxCoreApplication app;
    jx::JxRemoteObject object(kDomain, "", "server");
    (void)object.exposeRpc("ping", [] { return true; });
    Queue requests(&kAddress, "req");
    Queue replies(&kAddress, "rep");
    auto echo = requests.connect(
        [&replies](std::uint64_t a, std::uint32_t b, JxString s) {
            while (!replies.push(a, b, s)) {
                std::this_thread::yield();
            }
        },
        false);
    Ping ping(&kAddress, "ping");
    Ping pong(&kAddress, "pong");
    auto back = ping.connect([&pong](std::uint64_t v) { (void)pong.publish(v); }, false);
    jx::bench::servePeer(app);
}

[[maybe_unused]] const int role = jx::bench::runPeerRoleIf(kRole, &serve);

// One request and its reply of bytes each way over the socket pair.
bool socketRound(int fd, std::size_t bytes)
{
    char out[64] = {1};
    char in[64];
    return jx::os::writeAll(fd, out, bytes) && jx::bench::readExactly(fd, in, bytes);
}

struct Probe {
    int fd;
    jx::JxRpcEndpoint<>& rpc;
    Queue& requests;
    Ping& ping;
    jx::JxEventLoop& wait;
    std::uint64_t& lastQueue;
    std::uint64_t& lastSignal;
    std::uint64_t n = 0;

    // One round of kind; false when it failed or no answer came within 10 s.
    bool round(const std::string& kind)
    {
        if (kind == "rpc") {
            return rpc.call(10000);
        }
        if (kind == "queue" || kind == "signal") {
            std::uint64_t& last = kind == "queue" ? lastQueue : lastSignal;
            ++n;
            if (kind == "queue" ? !requests.push(n, 1, "") : !ping.publish(n)) {
                return false;
            }
            while (last != n) {
                if (wait.exec(10000) == 0 && last != n) {
                    return false;
                }
            }
            return true;
        }
        // The sizes of ours: an RPC request of 21 bytes (its reply is 14), a queue message
        // of 16, a signal value of 8.
        return socketRound(fd, kind == "rpc-socket" ? 21 : kind == "queue-socket" ? 16 : 8);
    }
};

// Context switches and time on a CPU (ns) of every thread of process pid so far: what a
// round costs apart from the time it waits for another task on the same core.
struct Usage {
    long long switches = 0;
    long long runNs = 0;

    Usage operator+(const Usage& o) const { return {switches + o.switches, runNs + o.runNs}; }
    Usage operator-(const Usage& o) const { return {switches - o.switches, runNs - o.runNs}; }
};

Usage usageOf(pid_t pid)
{
    Usage total;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long long n = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> n;
                total.switches += n;
            }
        }
        std::ifstream schedstat(task.path() / "schedstat");
        if (schedstat >> n) {
            total.runNs += n;
        }
    }
    return total;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "rpc,queue,signal";
    jx::bench::BenchFolder folder("jx-ipc-probe");
    int failed = 0;
    std::map<std::string, std::vector<double>> nsPerRound;
    std::map<std::string, std::vector<double>> ratios;
    std::map<std::string, std::vector<double>> switchesPerRound;
    std::map<std::string, std::vector<double>> runNsPerRound;
    {
        jx::JxCoreApplication app;
        jx::bench::BenchChild server;
        if (!server.start(kRole)) {
            std::fprintf(stderr, "jx_ipc_probe: the server did not start\n");
            return 1;
        }
        jx::JxRpcEndpoint<> rpc(kDomain, "server", "ping", "probe");
        Queue requests(&kAddress, "req");
        Queue replies(&kAddress, "rep");
        Ping ping(&kAddress, "ping");
        Ping pong(&kAddress, "pong");
        jx::JxEventLoop wait;
        std::uint64_t lastQueue = 0;
        std::uint64_t lastSignal = 0;
        auto queueBack = replies.connect(
            [&](std::uint64_t v, std::uint32_t, JxString) {
                lastQueue = v;
                wait.exit(1);
            },
            false);
        auto signalBack = pong.connect(
            [&](std::uint64_t v) {
                lastSignal = v;
                wait.exit(1);
            },
            false);
        Probe probe{server.socket(), rpc, requests, ping, wait, lastQueue, lastSignal};
        std::vector<std::string> kinds;
        std::vector<const char*> ours;
        for (const char* kind : {"rpc", "queue", "signal"}) {
            if (("," + only + ",").find(std::string(",") + kind + ",") != std::string::npos) {
                kinds.push_back(kind);
                kinds.push_back(std::string(kind) + "-socket");
                ours.push_back(kind);
            }
        }
        std::mt19937 order(std::random_device{}());
        app.post([&] {
            for (const std::string& kind : kinds) { // warm up: watches set, pages touched
                for (int i = 0; i < 200 && failed == 0; ++i) {
                    failed += probe.round(kind) ? 0 : 1;
                }
            }
            for (int run = 0; run < runs && failed == 0; ++run) {
                std::shuffle(kinds.begin(), kinds.end(), order);
                std::map<std::string, double> thisRun;
                for (const std::string& kind : kinds) {
                    // The socket rows run as a program without this library would.
                    std::optional<jx::bench::PlainSlice> plain;
                    if (kind.ends_with("-socket")) {
                        plain.emplace();
                    }
                    const Usage before = usageOf(::getpid()) + usageOf(server.pid());
                    const std::int64_t start = jx::os::LoopWait::now();
                    for (int i = 0; i < rounds && failed == 0; ++i) {
                        failed += probe.round(kind) ? 0 : 1;
                    }
                    thisRun[kind] = static_cast<double>(jx::os::LoopWait::now() - start) / rounds;
                    const Usage used = usageOf(::getpid()) + usageOf(server.pid()) - before;
                    switchesPerRound[kind].push_back(static_cast<double>(used.switches) / rounds);
                    runNsPerRound[kind].push_back(static_cast<double>(used.runNs) / rounds);
                    nsPerRound[kind].push_back(thisRun[kind]);
                }
                for (const char* kind : ours) {
                    ratios[kind].push_back(thisRun[kind] / thisRun[std::string(kind) + "-socket"]);
                }
            }
            app.quit();
        });
        (void)app.exec();
        queueBack.disconnect();
        signalBack.disconnect();
    }
    if (failed != 0) {
        std::fprintf(stderr, "jx_ipc_probe: a round failed (rpc: timeout or no answer in 10 s)\n");
        return 1;
    }
    std::printf("%d runs of %d rounds\n", runs, rounds);
    for (const auto& [kind, values] : nsPerRound) {
        std::printf("%-14s %8.0f ns a round (median), %.2f context switches, %6.0f ns on a CPU a round\n",
                    kind.c_str(), median(values), median(switchesPerRound[kind]), median(runNsPerRound[kind]));
    }
    for (const auto& [kind, values] : ratios) {
        std::printf("%-7s / socket pair: %.2f (%.2f-%.2f)\n", kind.c_str(), median(values),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
    }
    return 0;
}
