#include "core/os/ConsoleSignals.h"

#include "core/os/Report.h"
#include "core/os/ShutdownProgress.h"
#include "core/os/SystemError.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace jx::os {

namespace {

struct SignalCode {
    int signal;
    std::uint32_t code;
};
constexpr SignalCode kSignals[] = {
    {SIGINT, kCtrlC}, {SIGQUIT, kCtrlBreak}, {SIGHUP, kCtrlClose}, {SIGTERM, kCtrlShutdown}};

// Written by the signal handler: only lock-free atomics and a plain descriptor.
std::atomic<int> wakeFd{-1};
std::atomic<bool> pending[std::size(kSignals)];
std::atomic<pid_t> ownerPid{0}; // the process whose signal thread the handler wakes

void onSignal(int sig)
{
    const int saved = errno;
    if (::getpid() != ownerPid.load()) {
        // A child forked without exec has our handler but no signal thread (its wakes
        // would reach the parent's thread, which finds nothing pending): it gets the
        // default action back, and the signal ends it as it would have.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
        errno = saved;
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i].signal == sig)
            pending[i].store(true);
    }
    const std::uint64_t one = 1;
    const int fd = wakeFd.load();
    if (fd >= 0)
        (void)!::write(fd, &one, sizeof one);
    errno = saved;
}

constexpr std::string_view kConsoleSignalsLog = "jx.core.os.consolesignals";

struct Registry {
    std::mutex mutex;
    std::vector<ConsoleHandler> handlers;
    bool started = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// How long a claimed close or shut-down leaves the process to end by itself (Windows
// gives a console program's close handler five seconds, a service's shut-down twenty).
constexpr int kEndGraceMs = 10000;

// The program may end (exit, a return from main) while a handler runs on the signal
// thread, and handlers use statics of their own (the application list). The exit hook
// closes this gate and waits for the dispatch under way, so no handler runs into the
// static destruction that follows; a signal after it gets its default action.
struct DispatchGate {
    std::mutex mutex;
    std::condition_variable idle;
    bool running = false;
    bool closed = false;
    std::thread::id thread; // the signal thread
};
DispatchGate& dispatchGate()
{
    static auto* gate = new DispatchGate; // read by the signal thread until the process ends
    return *gate;
}

// A handler waits on little (a lock, a loop's quit), so a few seconds are plenty.
constexpr auto kDispatchDrainLimit = std::chrono::seconds(3);

void closeDispatchAtExit()
{
    DispatchGate& gate = dispatchGate();
    std::unique_lock lock(gate.mutex);
    gate.closed = true;
    if (gate.thread == std::this_thread::get_id())
        return; // a handler itself ends the program
    (void)gate.idle.wait_for(lock, kDispatchDrainLimit, [&] { return !gate.running; });
}

void endAsTheSignalWould(int sig)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

// Runs the handlers; true when one claimed the event.
bool dispatch(std::size_t index)
{
    DispatchGate& gate = dispatchGate();
    {
        std::lock_guard lock(gate.mutex);
        if (gate.closed) {
            endAsTheSignalWould(kSignals[index].signal); // no handler may run any more
            return false;
        }
        gate.running = true;
    }
    struct Done {
        DispatchGate& gate;
        ~Done()
        {
            std::lock_guard lock(gate.mutex);
            gate.running = false;
            gate.idle.notify_all();
        }
    } done{gate};
    std::vector<ConsoleHandler> handlers;
    {
        std::lock_guard lock(registry().mutex);
        handlers = registry().handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        try {
            if ((*it)(kSignals[index].code))
                return true;
        } catch (...) {
            // A throwing handler did not claim the event; the next one is asked.
            report(kConsoleSignalsLog, std::string("console handler threw: ")
                                        .append(currentExceptionText()));
        }
    }
    // Nobody claimed it: end the way the signal would have ended us.
    endAsTheSignalWould(kSignals[index].signal);
    return false;
}

bool endsTheProcess(std::uint32_t code)
{
    return code == kCtrlClose || code == kCtrlShutdown;
}

void signalThread(int fd)
{
    {
        DispatchGate& gate = dispatchGate();
        std::lock_guard lock(gate.mutex);
        gate.thread = std::this_thread::get_id();
    }
    prepareThreadForCrashReports();
    // Only this thread must never block the four signals; it takes them if others do.
    sigset_t set;
    sigemptyset(&set);
    for (const auto& s : kSignals)
        sigaddset(&set, s.signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // A claimed close or shut-down still ends the process, as Windows ends it after those
    // handlers: the handlers asked the program to stop, and it gets the grace to do so.
    int endingSignal = 0;
    std::chrono::steady_clock::time_point endAt;
    for (;;) {
        int timeoutMs = -1;
        if (endingSignal != 0) {
            // A shut-down that notes progress gets the grace again from its last note.
            const std::chrono::steady_clock::time_point progressed{
                std::chrono::nanoseconds(detail::lastShutdownProgressNs())};
            endAt = std::max(endAt, progressed + std::chrono::milliseconds(kEndGraceMs));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                endAt - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                endAsTheSignalWould(endingSignal);
                endingSignal = 0; // only when the program blocks the signal itself
                continue;
            }
            timeoutMs = static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        std::uint64_t count = 0;
        const ssize_t n = ::read(fd, &count, sizeof count);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (pending[i].exchange(false) && dispatch(i) && endsTheProcess(kSignals[i].code) &&
                endingSignal == 0) {
                endingSignal = kSignals[i].signal;
                endAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
            }
        }
    }
}

void start()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(detail::callError("eventfd", errno));
    wakeFd.store(fd);
    ownerPid.store(::getpid());
    // Registered after the statics the handlers use so far, so it runs before they go.
    std::atexit(&closeDispatchAtExit);
    try {
        std::thread(signalThread, fd).detach();
    } catch (...) {
        wakeFd.store(-1);
        ::close(fd);
        throw;
    }
    for (const auto& s : kSignals) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(s.signal, &sa, nullptr);
    }
}

} // namespace

void addConsoleHandler(ConsoleHandler handler)
{
    if (handler == nullptr)
        throw std::invalid_argument("addConsoleHandler: null handler");
    std::lock_guard lock(registry().mutex);
    if (!registry().started) {
        start();
        registry().started = true;
    }
    registry().handlers.push_back(handler);
}

bool removeConsoleHandler(ConsoleHandler handler)
{
    std::lock_guard lock(registry().mutex);
    auto& handlers = registry().handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (*it == handler) {
            handlers.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

} // namespace jx::os
