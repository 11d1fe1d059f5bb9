// IpcBenchPeer.h: what the cross-process IPC benchmarks share: a private object folder,
// and a peer that is this same program started again with a role variable set.
//   [[maybe_unused]] const int role = jx::bench::runPeerRoleIf("JX_MY_BENCH_CHILD", &serve);
//   jx::bench::BenchFolder folder("jx-ipc-mybench");  // before the application
//   jx::bench::BenchChild child;  (void)child.start("JX_MY_BENCH_CHILD");
// Benchmark thread only. The peer gets our end of its stdin (it ends when that closes),
// a "ready" byte on stdout, and descriptor 3, one end of a Unix socket pair.
#pragma once
#include "core/runtime/JxCoreApplication.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace jx::bench {

// The benchmark thread's one application, made on first use (after the folder of the
// peer that asks first) and ended at exit, after the peers. A thread owns one: calls
// suspend on the pool of the thread's current application.
JxCoreApplication& benchApplication();

// Before main: runs role() and exits when the variable envName is set.
int runPeerRoleIf(const char* envName, void (*role)());

// In the peer, once its subscriptions are made: serves descriptor 3 on a thread of its own
// (serveSocket, or an echo of what it sends when null), quits app when stdin closes, says
// it is ready, runs the loop and exits the process.
[[noreturn]] void servePeer(JxCoreApplication& app, void (*serveSocket)(int fd) = nullptr);

// While it lives, the calling thread runs with the kernel's default time slice, as a
// program that does not use this library does. The socket rows stand for such a program,
// and a thread that has waited for one of our answers keeps the short slice it asked for:
// beside a busy task that would change the socket row's scheduling as well.
class PlainSlice {
public:
    PlainSlice();
    ~PlainSlice();
    PlainSlice(const PlainSlice&) = delete;
    PlainSlice& operator=(const PlainSlice&) = delete;

private:
    std::uint64_t saved_;
};

// Reads exactly n bytes from fd; false at the end or on an error first.
[[nodiscard]] bool readExactly(int fd, char* out, std::size_t n);

// While it lives, a timer wakes app's loop every 100 ms, so that a blocking turn returns
// and a wait's deadline can fire: a lost message then fails the benchmark instead of
// blocking it for ever. Made once around a benchmark's loop, it costs nothing per round.
class LoopWaker {
public:
    explicit LoopWaker(JxCoreApplication& app);
    ~LoopWaker();
    LoopWaker(const LoopWaker&) = delete;
    LoopWaker& operator=(const LoopWaker&) = delete;

private:
    JxCoreApplication& app_;
    int timer_;
};

// Turns app's loop (blocking turns) until done() is true; false once limit passed. Needs
// a LoopWaker on app for the limit to fire.
template <class Done>
[[nodiscard]] bool spinUntil(JxCoreApplication& app, Done done, std::chrono::milliseconds limit);

// Points the process at a fresh object folder under /dev/shm; removes it, with the IPC
// registry state, and makes the folder before it current again when destroyed (nest
// them: the last made goes first). Folders of the same tag left by killed runs go
// when the next one is made.
class BenchFolder {
public:
    explicit BenchFolder(const std::string& tag);
    ~BenchFolder();
    // Makes this folder current again after another benchmark made its own: objects
    // find each other (and a publish its subscribers) only in the folder current when
    // they act.
    void makeCurrent();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

private:
    std::string path_;
    std::string before_;
    bool hadBefore_ = false;
};

// The peer process. Destroying it closes the peer's stdin and the socket and waits
// for the peer to end, at most 5 s: then it is killed (a stopped peer too).
class BenchChild {
public:
    BenchChild() = default;
    ~BenchChild();
    BenchChild(const BenchChild&) = delete;
    BenchChild& operator=(const BenchChild&) = delete;

    // Starts the peer with envName set (to value) and waits for its ready byte; false
    // when it could not start or ended first.
    [[nodiscard]] bool start(const char* envName, const std::string& value = "1");
    // start in two steps, so that many peers can start at once: launch each, then wait.
    [[nodiscard]] bool launch(const char* envName, const std::string& value = "1");
    [[nodiscard]] bool awaitReady();
    // Closes the peer's stdin, so that it starts to end before it is waited for.
    void hangUp();
    bool ok() const { return pid_ > 0 && ready_; }
    int socket() const { return socket_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    int in_ = -1;
    int out_ = -1;
    int socket_ = -1;
};

// Details

template <class Done>
bool spinUntil(JxCoreApplication& app, Done done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        (void)app.processNextEvent(true);
    }
    return true;
}

} // namespace jx::bench
