#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace jx::os {
namespace {

constexpr std::size_t kAltStackBytes = 64 * 1024;
// The kernel's lowest bound for a normal thread's requested slice.
constexpr std::uint64_t kShortSliceNs = 100'000;
// SCHED_FLAG_RESET_ON_FORK, the one flag a slice request keeps.
constexpr std::uint64_t kResetOnFork = 0x01;

// The first fields of the kernel's struct sched_attr, which every kernel with the call
// accepts.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
};

thread_local bool tShortSlice = false;

// How far a loop thread raises its priority above the process's own.
constexpr int kLoopNiceRaise = 2;

// The calling thread's policy, nice value and requested slice; false when the kernel has
// no such call or the thread is not a normal one.
bool normalThreadAttr(SchedAttr& attr) noexcept
{
#if defined(SYS_sched_getattr)
    return ::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) == 0 &&
           attr.policy == SCHED_OTHER;
#else
    (void)attr;
    return false;
#endif
}

// The scheduling the process started with, read before main, before any loop of it
// changed its own: a loop's priority is set from it, and children start with it again.
struct StartScheduling {
    int nice = 0;
    bool niceKnown = false;
    SchedAttr attr{};
    bool attrKnown = false;
};

StartScheduling readStartScheduling() noexcept
{
    StartScheduling start;
    errno = 0;
    start.nice = ::getpriority(PRIO_PROCESS, 0); // the calling thread: the main one here
    start.niceKnown = errno == 0;
    start.attrKnown = normalThreadAttr(start.attr);
    return start;
}

const StartScheduling kStartScheduling = readStartScheduling();

// Asks for a slice of runtimeNs (0: the kernel's default) and keeps the rest of attr; the
// call sets the nice value too, to the current one, which needs no privilege.
void requestSlice(SchedAttr attr, std::uint64_t runtimeNs) noexcept
{
#if defined(SYS_sched_setattr)
    attr.size = sizeof attr;
    attr.flags &= kResetOnFork;
    attr.runtime = runtimeNs;
    attr.deadline = 0;
    attr.period = 0;
    (void)::syscall(SYS_sched_setattr, 0, &attr, 0U);
#else
    (void)attr;
    (void)runtimeNs;
#endif
}

// Owns the thread's alternate stack; thread exit takes it down again.
struct AltStack {
    void* memory = nullptr;
    std::size_t size = 0;
    bool done = false;

    ~AltStack()
    {
        if (memory == nullptr) {
            return;
        }
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        ::munmap(memory, size);
    }
};

thread_local AltStack tAltStack;

void installAltStack() noexcept
{
    stack_t existing{};
    if (::sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE) == 0) {
        return; // somebody (a crash handler) gave the thread one already
    }
    std::size_t size = kAltStackBytes;
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    if (minimum > 0 && static_cast<std::size_t>(minimum) * 4 > size) {
        size = static_cast<std::size_t>(minimum) * 4;
    }
    void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        return;
    }
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, size);
        return;
    }
    tAltStack.memory = mem;
    tAltStack.size = size;
}

} // namespace

void prepareThreadForCrashReports() noexcept
{
    if (tAltStack.memory == nullptr) {
        installAltStack();
    }
}

void prepareLoopThread() noexcept
{
    if (tAltStack.done) {
        return;
    }
    tAltStack.done = true;
    prepareThreadForCrashReports();
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A short slice comes with a new thread or process from the one that made it; a loop
    // that inherited it without waiting for answers itself would no longer hand the core
    // back to the callers it answers.
    if (!tShortSlice && threadSliceNs() == kShortSliceNs) {
        requestThreadSliceNs(0);
    }
    // Needs CAP_SYS_NICE on most systems; without it the thread keeps its priority. From
    // the process's own start, never from the thread's current value: a thread that
    // inherited a raised one (a program started from a loop by an older build) must not
    // climb further with every generation.
    if (kStartScheduling.niceKnown) {
        const int tid = static_cast<int>(::gettid());
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid),
                            std::max(kStartScheduling.nice - kLoopNiceRaise, -20));
    }
}

void restoreStartScheduling() noexcept
{
    if (kStartScheduling.niceKnown) {
        (void)::setpriority(PRIO_PROCESS, 0, kStartScheduling.nice);
    }
    SchedAttr attr{};
    if (kStartScheduling.attrKnown && normalThreadAttr(attr)) {
        requestSlice(attr, kStartScheduling.attr.runtime);
    }
}

int startNice() noexcept { return kStartScheduling.nice; }

std::uint64_t startSliceNs() noexcept { return kStartScheduling.attrKnown ? kStartScheduling.attr.runtime : 0; }

void preferShortSlice() noexcept
{
    if (tShortSlice) {
        return;
    }
    tShortSlice = true;
    requestThreadSliceNs(kShortSliceNs);
}

std::uint64_t threadSliceNs() noexcept
{
    SchedAttr attr{};
    return normalThreadAttr(attr) ? attr.runtime : 0;
}

void requestThreadSliceNs(std::uint64_t ns) noexcept
{
    SchedAttr attr{};
    if (normalThreadAttr(attr)) {
        requestSlice(attr, ns); // a real-time or batch thread keeps what it has
    }
}

std::size_t alternateSignalStackSize() noexcept
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) {
        return 0;
    }
    return current.ss_size;
}

} // namespace jx::os
