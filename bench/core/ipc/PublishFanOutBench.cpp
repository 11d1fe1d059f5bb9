// One publish to many subscriber processes, each of which answers: the publisher
// publishes a value on "fan" and waits until every subscriber process has written it
// back on its socket. Beside it, the same round as a Unix-socket fan-out to the same
// processes: the value written to each one's socket and read back. Shapes: processes ×
// subscriptions per process (a process answers once all of its subscriptions have the
// value); the per_subscriber counter is a round's time over the subscriptions.
//
// The bare rows are the machine's floor for the same round, without this library: n
// forked processes, or n threads of this one, that do nothing but poll, read and write
// back. Between the two the cost of moving among n address spaces shows.
//
// A quiet shape adds to each process subscriptions of another channel, never published:
// what they cost a round is what holding subscriptions costs a wake.
//
// JX_IPC_BENCH_FANOUT_PROCS=<n> adds a shape of n processes with one subscription each
// (the default shapes stop at 100 processes, which a smoke run can afford).
//
// The subscribers are this same program started again with JX_IPC_FANOUT_CHILD set to
// their subscription count (and "+" the quiet count); they take that role before main runs.
#include "IpcBenchPeer.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/Signal.h"
#include "core/os/FileIo.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using jx::ipc::ObjectAddress;
using jx::ipc::Signal;

const ObjectAddress kFanAddress{"fanbench", "/publisher"};
constexpr const char* kFanChildRole = "JX_IPC_FANOUT_CHILD";

// The socket row's echo. It waits for input with poll, as a socket server does: a thread
// asleep in read() on the socket is woken each time the publisher takes an answer from it
// (the freed send space wakes that socket's waiters), which cost both rows a wake-up per
// subscriber that neither asked for.
void echoWhenReadable(int fd)
{
    char buf[64];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        const long n = jx::os::readSome(fd, buf, sizeof buf);
        if (n <= 0 || !jx::os::writeAll(fd, buf, static_cast<std::size_t>(n))) {
            return;
        }
    }
}

void runFanChild()
{
    jx::JxCoreApplication app;
    const char* count = std::getenv(kFanChildRole);
    const int subscriptions = count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 1;
    const char* plus = count != nullptr ? std::strchr(count, '+') : nullptr;
    const int quiet = plus != nullptr ? std::atoi(plus + 1) : 0;
    Signal<std::uint64_t> fan(&kFanAddress, "fan");
    Signal<std::uint64_t> calm(&kFanAddress, "calm");
    std::uint64_t current = 0;
    int got = 0;
    auto answer = [&current, &got, subscriptions](std::uint64_t v) {
        if (v != current) {
            current = v;
            got = 0;
        }
        if (++got == subscriptions) {
            (void)jx::os::writeAll(3, &v, sizeof v);
        }
    };
    std::vector<jx::ipc::SignalSubscription> subs;
    for (int i = 0; i < subscriptions; ++i) {
        // Each under a name of its own: one name would be one entry with a count.
        jx::ipc::detail::ScopedThreadClientId as("/fan/" + jx::JxString::number(static_cast<unsigned long long>(i)));
        subs.push_back(fan.connect(answer, false));
    }
    for (int i = 0; i < quiet; ++i) {
        jx::ipc::detail::ScopedThreadClientId as("/calm/" + jx::JxString::number(static_cast<unsigned long long>(i)));
        subs.push_back(calm.connect([](std::uint64_t) {}, false));
    }
    jx::bench::servePeer(app, &echoWhenReadable);
}

[[maybe_unused]] const int fanChildRole = jx::bench::runPeerRoleIf(kFanChildRole, &runFanChild);

// The subscriber processes of one shape; one group lives at a time.
class FanGroup {
public:
    static FanGroup* get(int processes, int subscriptions, int quiet)
    {
        // Made with its first group, so that it ends before what the application's
        // statics hold.
        static std::unique_ptr<FanGroup> group(new FanGroup(processes, subscriptions, quiet));
        live_ = &group;
        if (group == nullptr || group->processes_ != processes || group->subscriptions_ != subscriptions ||
            group->quiet_ != quiet) {
            group.reset();
            group.reset(new FanGroup(processes, subscriptions, quiet));
        }
        return group->ok_ ? group.get() : nullptr;
    }
    // Ends the live group, so that a bare row does not share the core with its idle
    // subscribers.
    static void end()
    {
        if (live_ != nullptr) {
            live_->reset();
        }
    }
    ~FanGroup()
    {
        for (auto& child : children_) {
            child->hangUp();
        }
        children_.clear();
    }
    FanGroup(const FanGroup&) = delete;
    FanGroup& operator=(const FanGroup&) = delete;

    Signal<std::uint64_t>& fan() { return fan_; }
    const std::vector<int>& sockets() const { return sockets_; }

private:
    inline static std::unique_ptr<FanGroup>* live_ = nullptr;

    FanGroup(int processes, int subscriptions, int quiet)
        : processes_(processes), subscriptions_(subscriptions), quiet_(quiet)
    {
        const std::string count = std::to_string(subscriptions) + (quiet > 0 ? "+" + std::to_string(quiet) : "");
        ok_ = true;
        for (int i = 0; i < processes && ok_; ++i) {
            children_.push_back(std::make_unique<jx::bench::BenchChild>());
            ok_ = children_.back()->launch(kFanChildRole, count);
        }
        for (auto& child : children_) {
            ok_ = child->awaitReady() && ok_;
            sockets_.push_back(child->socket());
        }
        ok_ = ok_ && awaitListed_(static_cast<std::size_t>(processes) * static_cast<std::size_t>(subscriptions));
        if (ok_ && processes >= kSettleFrom) {
            // Each heartbeat walks the table again after it changed: the first beats of
            // many new subscribers are not what a publish costs among settled ones.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * jx::ipc::detail::kHeartbeatMs));
        }
    }

    static constexpr int kSettleFrom = 100;

    // A connect whose table write found the mutex busy for too long (a thousand processes
    // starting on one core) is put in by its next heartbeat: a publish before that misses
    // the process, and the round would wait for its answer for ever.
    static bool awaitListed_(std::size_t want)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::vector<std::uint32_t> pids;
        for (;;) {
            jx::ipc::detail::Subscribers::subscriberPids(kFanAddress.domain, kFanAddress.object, "fan", pids);
            if (pids.size() >= want) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    int processes_;
    int subscriptions_;
    int quiet_;
    bool ok_ = false;
    // Destroyed bottom up: the children first, the folder last.
    jx::bench::BenchFolder folder_{"jx-ipc-fanbench"};
    // The run's one application of this thread: a second one here would replace it, and
    // its end would leave the later rows' loops without one.
    jx::JxCoreApplication& app_ = jx::bench::benchApplication();
    Signal<std::uint64_t> fan_{&kFanAddress, "fan"};
    std::vector<std::unique_ptr<jx::bench::BenchChild>> children_;
    std::vector<int> sockets_;
};

// Every peer's answer, in turn: true when each wrote back want.
bool collectAnswers(const std::vector<int>& sockets, std::uint64_t want)
{
    for (const int fd : sockets) {
        std::uint64_t back = 0;
        if (!jx::bench::readExactly(fd, reinterpret_cast<char*>(&back), sizeof back) || back != want) {
            return false;
        }
    }
    return true;
}

// The socket fan-out: the value written to each peer, then each answer read. The caller
// holds a PlainSlice: these rows stand for a program without this library.
void socketRounds(benchmark::State& state, const std::vector<int>& sockets, std::uint64_t& n)
{
    for (auto _ : state) {
        ++n;
        for (const int fd : sockets) {
            if (!jx::os::writeAll(fd, &n, sizeof n)) {
                state.SkipWithError("write failed");
                return;
            }
        }
        if (!collectAnswers(sockets, n)) {
            state.SkipWithError("a subscriber did not answer");
            return;
        }
    }
}

void setCounters(benchmark::State& state, int processes, int subscriptions)
{
    const double total = static_cast<double>(processes) * subscriptions;
    state.counters["subscribers"] = total;
    state.counters["per_subscriber"] =
        benchmark::Counter(total, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void publishFanOut(benchmark::State& state, int processes, int subscriptions, int quiet)
{
    FanGroup* group = FanGroup::get(processes, subscriptions, quiet);
    if (group == nullptr) {
        state.SkipWithError("subscribers did not start");
        return;
    }
    static std::uint64_t n = 0;
    for (auto _ : state) {
        ++n;
        (void)group->fan().publish(n);
        if (!collectAnswers(group->sockets(), n)) {
            state.SkipWithError("a subscriber did not answer");
            return;
        }
    }
    setCounters(state, processes, subscriptions);
}

void socketFanOut(benchmark::State& state, int processes, int subscriptions, int quiet)
{
    FanGroup* group = FanGroup::get(processes, subscriptions, quiet);
    if (group == nullptr) {
        state.SkipWithError("subscribers did not start");
        return;
    }
    const jx::bench::PlainSlice plain;
    static std::uint64_t n = 1ull << 40;
    socketRounds(state, group->sockets(), n);
    setCounters(state, processes, subscriptions);
}

// n echoes with nothing of this library between a wake and the answer: forked
// processes or threads of this one, each on its own socket pair. They end when our end
// of their socket closes.
class BareEchoes {
public:
    enum class Kind { Processes, Threads };

    BareEchoes(Kind kind, int n)
    {
        ok_ = true;
        for (int i = 0; i < n && ok_; ++i) {
            ok_ = add_(kind);
        }
    }
    ~BareEchoes()
    {
        for (const int fd : sockets_) {
            ::close(fd);
        }
        for (std::thread& t : threads_) {
            t.join();
        }
        for (const pid_t pid : pids_) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    BareEchoes(const BareEchoes&) = delete;
    BareEchoes& operator=(const BareEchoes&) = delete;

    bool ok() const { return ok_; }
    const std::vector<int>& sockets() const { return sockets_; }

private:
    bool add_(Kind kind)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return false;
        }
        sockets_.push_back(pair[0]);
        if (kind == Kind::Threads) {
            threads_.emplace_back([fd = pair[1]] {
                echoWhenReadable(fd);
                ::close(fd);
            });
            return true;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe after a fork of a threaded process.
            (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(0);
            }
            // Our ends, this one's too: it must see the end when we close them.
            for (const int ours : sockets_) {
                ::close(ours);
            }
            echoWhenReadable(pair[1]);
            ::_exit(0);
        }
        ::close(pair[1]);
        if (pid < 0) {
            return false;
        }
        pids_.push_back(pid);
        return true;
    }

    bool ok_ = false;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::vector<pid_t> pids_;
};

void bareFanOut(benchmark::State& state, BareEchoes::Kind kind, int n)
{
    FanGroup::end();
    // Made first: the echoes inherit the slice, as a program without this library has it.
    const jx::bench::PlainSlice plain;
    const BareEchoes echoes(kind, n);
    if (!echoes.ok()) {
        state.SkipWithError("echoes did not start");
        return;
    }
    std::uint64_t v = 0;
    socketRounds(state, echoes.sockets(), v);
    setCounters(state, n, 1);
}

// Each shape's rows side by side, so that ours and the socket row share the group.
const int registered = [] {
    struct Shape {
        int processes;
        int subscriptions;
        int quiet;
    };
    // One process holding 3 and then 10,000 subscriptions of the channel, and one holding
    // 9,999 of a quiet one beside its one: its round follows the process woken, not the
    // subscriptions it holds.
    std::vector<Shape> shapes{{1, 1, 0}, {10, 1, 0}, {100, 1, 0}, {100, 100, 0}, {1, 3, 0}, {1, 10000, 0}, {1, 1, 9999}};
    if (const char* extra = std::getenv("JX_IPC_BENCH_FANOUT_PROCS"); extra != nullptr && std::atoi(extra) > 0) {
        shapes.push_back({std::atoi(extra), 1, 0});
    }
    for (const auto& [processes, subscriptions, quiet] : shapes) {
        const std::string shape = "/procs:" + std::to_string(processes) + "/subs:" + std::to_string(subscriptions) +
                                  (quiet > 0 ? "/quiet:" + std::to_string(quiet) : "");
        benchmark::RegisterBenchmark(("BM_JxIpc_PublishFanOut" + shape).c_str(),
                                     [p = processes, s = subscriptions, q = quiet](benchmark::State& st) {
                                         publishFanOut(st, p, s, q);
                                     })
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_JxIpc_UnixSocketFanOut" + shape).c_str(),
                                     [p = processes, s = subscriptions, q = quiet](benchmark::State& st) {
                                         socketFanOut(st, p, s, q);
                                     })
            ->UseRealTime();
        if (subscriptions != 1 || quiet != 0) {
            continue;
        }
        benchmark::RegisterBenchmark(("BM_BareProcessFanOut" + shape).c_str(),
                                     [p = processes](benchmark::State& st) {
                                         bareFanOut(st, BareEchoes::Kind::Processes, p);
                                     })
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_BareThreadFanOut" + shape).c_str(),
                                     [p = processes](benchmark::State& st) {
                                         bareFanOut(st, BareEchoes::Kind::Threads, p);
                                     })
            ->UseRealTime();
    }
    return 0;
}();

} // namespace
