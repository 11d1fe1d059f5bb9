// Cross-process wake latency: process A sets an event and process B's wait-registration
// callback answers by setting another; beside it, one-byte ping-pongs over a Unix-domain
// socket pair and over two pipes between the same two processes. Each iteration is one
// round trip, that is two wake-ups.
//
// The child is this same program started again with JX_OS_BENCH_CHILD set; it takes
// that role before main runs.
#include "core/os/NamedEvent.h"
#include "core/os/ObjectNames.h"
#include "core/os/WaitRegistration.h"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures round trips between this process and a second copy of itself, over named events, a
// socket pair and pipes. The parent sets up the channel, starts a BenchChild with a role name in
// its environment, and times a loop that sends one signal or byte and blocks for the answer. In
// the child, the initialiser of childRole picks up the role and exits from there. The two sides
// meet through events of the same name, or through descriptors placed at 3 and 4. The event roles
// report ready before timing starts.
extern char** environ;

namespace {

constexpr const char* kPing = "bench_ping";
constexpr const char* kPong = "bench_pong";

// Child side: fd 3 (and 4) carry the bytes; stdin closing ends it.
void echoBytes(int in, int out)
{
    char c;
    while (::read(in, &c, 1) == 1) {
        if (::write(out, &c, 1) != 1)
            return;
    }
}

int runChild(const char* role)
{
    if (std::strcmp(role, "socket") == 0) {
        echoBytes(3, 3);
        return 0;
    }
    if (std::strcmp(role, "pipe") == 0) {
        echoBytes(3, 4);
        return 0;
    }
    jx::os::NamedEvent ping, pong;
    if (!ping.createOrOpen(kPing, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)
        || !pong.createOrOpen(kPong, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled))
        return 2;
    if (std::strcmp(role, "event-direct") == 0) {
        const char ready = 'r';
        (void)!::write(1, &ready, 1);
        while (ping.wait(jx::os::kInfinite).status == jx::os::WaitStatus::Signalled)
            pong.set();
        return 0;
    }
    auto& registration = jx::os::WaitRegistration::process();
    const auto id = registration.add(ping, [&pong] { pong.set(); }).value;
    if (id == 0)
        return 2;
    // Written once the callback is registered, so the first timed ping does not include the
    // child's start-up.
    const char ready = 'r';
    (void)!::write(1, &ready, 1);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    // The callback holds pong by reference, so it has to be finished and gone before pong is
    // destroyed on return.
    registration.remove(id, jx::os::RemoveMode::WaitForCallbacks);
    return 0;
}

// Runs during static initialisation. _Exit ends the child on the spot, without static destructors
// or exit handlers.
[[maybe_unused]] const int childRole = [] {
    if (const char* role = std::getenv("JX_OS_BENCH_CHILD"))
        std::_Exit(runChild(role));
    return 0;
}();

// Parent side: the child with its stdin/stdout piped and extra descriptors at 3 and 4.
class BenchChild {
public:
    BenchChild(const char* role, std::vector<int> extra)
    {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. The copies made by dup2
        // lose that flag, so they survive the exec under their new numbers.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (std::size_t i = 0; i < extra.size(); ++i)
            posix_spawn_file_actions_adddup2(&actions, extra[i], static_cast<int>(3 + i));
        ::setenv("JX_OS_BENCH_CHILD", role, 1);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        // The child inherits environ, and with it both the role and the JX_OS_OBJECT_DIR that
        // eventRoundTrip set. posix_spawn returns its error number instead of setting errno.
        const int rc = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, environ);
        ::unsetenv("JX_OS_BENCH_CHILD");
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed by now. If the parent still held out[1], a child that failed
        // early would leave waitReady blocked instead of at end of file.
        in_ = in[1];
        out_ = out[0];
        if (rc != 0)
            pid_ = -1;
    }
    ~BenchChild()
    {
        ::close(in_);
        ::close(out_);
        // kill with -1 would signal every process it may reach, so a failed start must not get
        // past this test. waitpid then collects the killed child, leaving no zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL); // the waiting roles never look at their stdin
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool ok() const { return pid_ > 0; }
    bool waitReady()
    {
        char c;
        return ::read(out_, &c, 1) == 1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

void eventRoundTrip(benchmark::State& state, const char* role)
{
    const std::string folder = "/dev/shm/jx-os-bench-wake-" + std::to_string(::getpid());
    ::setenv("JX_OS_OBJECT_DIR", folder.c_str(), 1);
    jx::os::resetObjectFolder();
    {
        jx::os::NamedEvent ping, pong;
        jx::os::Status opened = ping.createOrOpen(kPing, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled);
        if (opened)
            opened = pong.createOrOpen(kPong, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled);
        if (!opened) {
            state.SkipWithError(opened.text().c_str());
        } else {
            BenchChild child(role, {});
            if (!child.ok() || !child.waitReady()) {
                state.SkipWithError("child did not start");
            } else {
                for (auto _ : state) {
                    ping.set();
                    // The limit turns a dead child into an error instead of a hang. SkipWithError
                    // does not leave the loop by itself, hence the break.
                    if (pong.wait(10000).status != jx::os::WaitStatus::Signalled) {
                        state.SkipWithError("no answer");
                        break;
                    }
                }
            }
        }
    }
    jx::os::resetObjectFolder();
    ::unsetenv("JX_OS_OBJECT_DIR");
    std::filesystem::remove_all(folder);
}
void BM_JxOs_EventWakeRoundTrip(benchmark::State& state)
{
    eventRoundTrip(state, "event");
}
// Wall time is used because this thread sleeps while the child works, and its CPU time would miss
// that.
BENCHMARK(BM_JxOs_EventWakeRoundTrip)->UseRealTime();

void BM_JxOs_EventWaitRoundTrip(benchmark::State& state)
{
    eventRoundTrip(state, "event-direct");
}
BENCHMARK(BM_JxOs_EventWaitRoundTrip)->UseRealTime();

void pingPong(benchmark::State& state, int writeFd, int readFd)
{
    char c = 'x';
    for (auto _ : state) {
        if (::write(writeFd, &c, 1) != 1 || ::read(readFd, &c, 1) != 1) {
            state.SkipWithError("ping-pong broke");
            break;
        }
    }
}

void BM_JxOs_UnixSocketPingPong(benchmark::State& state)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    {
        // sv[1] becomes descriptor 3 in the child. sv[0] is close-on-exec, as a copy of it held by
        // the child would keep end of file from ever arriving.
        BenchChild child("socket", {sv[1]});
        ::close(sv[1]);
        if (child.ok())
            pingPong(state, sv[0], sv[0]);
        else
            state.SkipWithError("child did not start");
        ::close(sv[0]); // EOF ends the child
    }
}
BENCHMARK(BM_JxOs_UnixSocketPingPong)->UseRealTime();

void BM_JxOs_PipePingPong(benchmark::State& state)
{
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    {
        // The order matters: toChild[0] lands at 3 for reading and fromChild[1] at 4 for writing,
        // as echoBytes(3, 4) expects.
        BenchChild child("pipe", {toChild[0], fromChild[1]});
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (child.ok())
            pingPong(state, toChild[1], fromChild[0]);
        else
            state.SkipWithError("child did not start");
        ::close(toChild[1]);
        ::close(fromChild[0]);
    }
}
BENCHMARK(BM_JxOs_PipePingPong)->UseRealTime();

} // namespace
