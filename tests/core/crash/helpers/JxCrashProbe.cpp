// A program that crashes on purpose, so the tests can read what the crash handler left.
//   jx_crash_probe <fault|thread-fault|abort|throw|terminate|heap|race|dlopen-fault|overflow|
//                   thread-overflow|big-frame|unprobed-big-frame|install-fault>
//                  [--no-startup-handlers|--console]
// It installs the handler as "JxCrashProbe" (JX_CRASH_DUMPS must be set by the caller;
// --console sets it and installs the console's handling instead)
// and the terminate and abort handlers, then crashes on the main stack (overflow: on a
// pool fiber's stack; big-frame and unprobed-big-frame: by a 150 KiB frame in posted work,
// built with and without stack-clash protection, while the fiber mapped below it is
// parked; thread-overflow: on a plain thread that made the light call;
// dlopen-fault: while another thread loads JX_CRASH_PROBE_LIBRARY, whose constructor waits;
// install-fault: during the install itself, which that load holds inside its symbol reading).
// JX_CRASH_PROBE_FILE_LIMIT=<bytes> limits the size of the files it writes.
#include "core/crash/JxCrashHandler.h"
#include "core/log/JxLog.h"
#include "core/os/ThreadSetup.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxFiberPool.h"
#include "support/JxFileSizeLimit.h"
#include "support/JxTestTime.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

// Outside the anonymous namespace and exported, so the trace can name it.
volatile int g_depthLimit = 1 << 30;

// Its last instruction is the call to abort, so its return address lies past its end.
__attribute__((noinline)) void probeAbort()
{
    std::abort();
}

// Each frame holds a kilobyte, so a 128 KiB fiber stack runs into its guard page fast.
__attribute__((noinline)) int probeRecurse(int depth)
{
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth < g_depthLimit)
        return probeRecurse(depth + 1) + pad[0];
    return pad[0];
}

// 150 KiB in one frame: more than a 128 KiB fiber stack holds.
__attribute__((noinline)) void probeBigFrame()
{
    volatile char frame[150 * 1024];
    frame[0] = 1;
    asm volatile("" : : "r"(&frame[0]) : "memory");
}

void probeUnprobedFrame(); // JxCrashProbeUnprobedFrame.cpp

namespace {

// Runs frame in posted work on the pool's first fiber while its second, mapped just below
// it, is parked: a frame that steps over the guard lands in that fiber's stack. 3: it
// returned.
int bigFrameOnAPoolFiber(int argc, char** argv, void (*frame)())
{
    jx::JxCoreApplication app(argc, argv);
    const int first = jx::JxFiberPool::newToken();
    const int neighbour = jx::JxFiberPool::newToken();
    app.post([&] {
        jx::JxCoreApplication::suspendCurrentFiber(first);
        frame();
        (void)jx::JxCoreApplication::resumeWaitingFiber(neighbour, 2);
    });
    app.post([&] {
        jx::JxCoreApplication::suspendCurrentFiber(neighbour);
        app.quit();
    });
    app.post([&] { (void)jx::JxCoreApplication::resumeWaitingFiber(first, 2); });
    (void)app.exec();
    return 3;
}

// Overflows the stack of a pool fiber of the main thread's application.
int overflowPoolFiber(int argc, char** argv)
{
    jx::JxCoreApplication app(argc, argv);
    app.post([] { (void)probeRecurse(0); });
    return app.exec();
}

// Starts loading JX_CRASH_PROBE_LIBRARY on another thread and returns once its
// constructor runs, holding the loader's lock; false when it could not.
bool holdTheLoader()
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    ::setenv("JX_SLOW_CONSTRUCTOR_FD", std::to_string(ready[1]).c_str(), 1);
    const char* library = std::getenv("JX_CRASH_PROBE_LIBRARY");
    std::thread([library] { (void)::dlopen(library, RTLD_NOW); }).detach();
    char byte = 0;
    return ::read(ready[0], &byte, 1) == 1;
}

// A fault while install runs: install pins each module it read the symbols of with a
// dlopen, which waits for the loader's lock that the slow constructor holds, so install
// stays inside its symbol reading for good. Another thread faults as soon as the fatal
// handlers are in place (or after a watchdog's time without them: then no report).
int faultDuringInstall()
{
    // The unwinder is loaded now, so the handler's trace needs no loader lock.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);
    if (!holdTheLoader())
        return 4;
    std::thread([] {
        const auto giveUp = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
        for (;;) {
            struct sigaction now {};
            ::sigaction(SIGSEGV, nullptr, &now);
            if ((now.sa_flags & SA_SIGINFO) != 0 || std::chrono::steady_clock::now() > giveUp)
                break;
        }
        jx::forceCrash();
    }).detach();
    jx::crash::install("JxCrashProbe");
    return 3; // install came back: it was not held
}

// Kept out of line so the trace shows it.
__attribute__((noinline)) void crashByMode(const std::string& mode)
{
    if (mode == "fault") {
        jx::forceCrash();
    } else if (mode == "abort") {
        probeAbort();
    } else if (mode == "dlopen-fault") {
        // Faults while another thread sits in the constructor of JX_CRASH_PROBE_LIBRARY,
        // holding the loader's lock.
        if (!holdTheLoader())
            return;
        jx::forceCrash();
    } else if (mode == "thread-fault") {
        // Faults on a thread of its own name, which the log must give.
        std::thread([] {
            ::pthread_setname_np(::pthread_self(), "probe-worker");
            jx::forceCrash();
        }).join();
    } else if (mode == "throw") {
        throw std::runtime_error("probe: thrown out of main\nlog=/forged/path");
    } else if (mode == "terminate") {
        std::terminate();
    } else if (mode == "race") {
        // Two threads fault at once: one reports, the other waits for the end.
        std::atomic<bool> go{false};
        std::thread other([&go] {
            while (!go.load())
                ;
            jx::forceCrash();
        });
        go.store(true);
        jx::forceCrash();
    } else if (mode == "heap") {
        // glibc aborts with "free(): invalid pointer" from inside the allocator.
        // The volatile hides the offset from the compiler's own check.
        volatile std::uintptr_t inside = reinterpret_cast<std::uintptr_t>(std::malloc(64)) + 16;
        std::free(reinterpret_cast<void*>(inside));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: jx_crash_probe <fault|abort|throw|terminate|heap>\n");
        return 2;
    }
    if (std::strcmp(argv[1], "install-fault") == 0)
        return faultDuringInstall();
    const char* option = argc > 2 ? argv[2] : "";
    if (std::strcmp(option, "--console") == 0) {
        jx::installConsoleCrashHandling();
        JX_LOG_WARNING("jx.test.crashprobe") << "probe line before the crash";
    } else {
        jx::crash::install("JxCrashProbe");
        if (std::strcmp(option, "--no-startup-handlers") != 0)
            jx::crash::installTerminateAndAbortHandlers();
    }
    // A file size limit fails the report's writes as a full disk would.
    const char* fileLimit = std::getenv("JX_CRASH_PROBE_FILE_LIMIT");
    jx::test::JxFileSizeLimit limit(fileLimit ? std::strtoull(fileLimit, nullptr, 10) : RLIM_INFINITY);
    if (std::strcmp(argv[1], "overflow") == 0)
        return overflowPoolFiber(argc, argv);
    if (std::strcmp(argv[1], "big-frame") == 0)
        return bigFrameOnAPoolFiber(argc, argv, &probeBigFrame);
    if (std::strcmp(argv[1], "unprobed-big-frame") == 0)
        return bigFrameOnAPoolFiber(argc, argv, &probeUnprobedFrame);
    if (std::strcmp(argv[1], "thread-overflow") == 0) {
        std::thread([] {
            jx::os::prepareThreadForCrashReports();
            (void)probeRecurse(0);
        }).join();
        return 3;
    }
    crashByMode(argv[1]);
    return 3;
}
