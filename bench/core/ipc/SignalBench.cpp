// Cross-process typed-signal round trip: we publish on "ping", the peer's handler
// publishes the value back on "pong" and our handler sees it; beside it, an 8-byte
// ping-pong over a Unix-domain socket pair between the same two processes. Also the
// cost of waking a process (notifyProcess) and of a poll pass with nothing new.
//
// The peer is this same program started again with JX_IPC_BENCH_CHILD set; it takes
// that role before main runs.
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/os/ObjectNames.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxLoopPoller.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using jx::ipc::ObjectAddress;
using jx::ipc::Signal;

const ObjectAddress kAddress{"bench", "/peer"};

int runChild()
{
    jx::JxCoreApplication app;
    Signal<std::uint64_t> ping(&kAddress, "ping");
    Signal<std::uint64_t> pong(&kAddress, "pong");
    auto sub = ping.connect([&pong](std::uint64_t v) { (void)pong.publish(v); }, false);
    std::thread echo([] {
        char buf[8];
        for (;;) {
            const long n = jx::os::readSome(3, buf, sizeof buf);
            if (n <= 0 || !jx::os::writeAll(3, buf, static_cast<std::size_t>(n))) {
                return;
            }
        }
    });
    echo.detach();
    std::thread input([&app] {
        char c;
        while (jx::os::readSome(0, &c, 1) > 0) {
        }
        app.quit();
    });
    input.detach();
    (void)jx::os::writeAll(1, "r", 1);
    app.exec();
    std::exit(0);
}

[[maybe_unused]] const int childRole = [] {
    if (std::getenv("JX_IPC_BENCH_CHILD") != nullptr) {
        runChild();
    }
    return 0;
}();

// Both benchmarks talk to one peer, made on first use and ended at exit.
class BenchPeer {
public:
    static BenchPeer& get()
    {
        static BenchPeer peer;
        return peer;
    }
    bool ok() const { return pid_ > 0 && ready_; }
    int socket() const { return socket_; }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    jx::JxCoreApplication& app() { return *app_; }
    Signal<std::uint64_t>& ping() { return *ping_; }
    std::uint64_t last = 0;

    ~BenchPeer()
    {
        sub_.disconnect();
        ::close(in_);
        ::close(socket_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pong_.reset();
        ping_.reset();
        app_.reset();
        jx::ipc::detail::resetRegistryState_();
        jx::os::resetObjectFolder();
        std::filesystem::remove_all(folder_);
    }

private:
    BenchPeer()
    {
        folder_ = "/dev/shm/jx-ipc-bench-" + std::to_string(::getpid());
        ::setenv("JX_OS_OBJECT_DIR", folder_.c_str(), 1);
        jx::os::resetObjectFolder();
        app_ = std::make_unique<jx::JxCoreApplication>();
        ping_ = std::make_unique<Signal<std::uint64_t>>(&kAddress, "ping");
        pong_ = std::make_unique<Signal<std::uint64_t>>(&kAddress, "pong");
        sub_ = pong_->connect([this](std::uint64_t v) { last = v; }, false);
        int sv[2], in[2], out[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0 || ::pipe2(in, O_CLOEXEC) != 0 ||
            ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
        ::setenv("JX_IPC_BENCH_CHILD", "1", 1);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        ::unsetenv("JX_IPC_BENCH_CHILD");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(sv[1]);
        in_ = in[1];
        socket_ = sv[0];
        char c;
        ready_ = pid_ > 0 && jx::os::readSome(out[0], &c, 1) == 1;
        ::close(out[0]);
    }

    std::string folder_;
    std::unique_ptr<jx::JxCoreApplication> app_;
    std::unique_ptr<Signal<std::uint64_t>> ping_, pong_;
    jx::ipc::SignalSubscription sub_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int in_ = -1;
    int socket_ = -1;
};

void BM_JxIpc_SignalRoundTrip(benchmark::State& state)
{
    BenchPeer& peer = BenchPeer::get();
    if (!peer.ok()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::uint64_t n = peer.last;
    for (auto _ : state) {
        ++n;
        (void)peer.ping().publish(n);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (peer.last != n) {
            (void)peer.app().processNextEvent(true);
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("no answer");
                return;
            }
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

// One publish: encode, copy under the channel mutex, list the subscribers (a sweep of
// the table) and set the one subscriber's notify event.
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
