#include "core/os/ThreadSetup.h"

#include <gtest/gtest.h>

#include "core/os/ChildProcess.h"
#include "core/os/DescriptorWatch.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <cstdint>
#include <future>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::set<int> threadIds()
{
    std::set<int> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(std::stoi(e->d_name));
        ::closedir(d);
    }
    return ids;
}

// The calling thread's policy, nice value and requested slice as the kernel reports them.
struct SchedState {
    std::uint32_t policy = 0;
    std::int32_t nice = 0;
    std::uint64_t runtime = 0;
};

SchedState schedState()
{
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attr{};
    if (::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) != 0)
        return {};
    return {attr.policy, attr.nice, attr.runtime};
}

// Set by the probe signal's handler: 1 when it ran on an alternate stack, 2 when not.
std::atomic<int> g_onAltStack{0};

void probeAltStack(int)
{
    stack_t current{};
    g_onAltStack.store(::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) ? 1 : 2);
}

TEST(ThreadSetupTest, GivesTheThreadAnAltStackAndTinySlack)
{
    std::size_t altStack = 0;
    int slack = -1;
    std::thread t([&] {
        jx::os::prepareLoopThread();
        jx::os::prepareLoopThread();
        altStack = jx::os::alternateSignalStackSize();
        slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    });
    t.join();
    EXPECT_GE(altStack, 16u * 1024);
    EXPECT_EQ(slack, 1);
}

TEST(ThreadSetupTest, LightCallGivesAPlainThreadAnAltStack)
{
    std::size_t before = 1, after = 0;
    std::thread t([&] {
        before = jx::os::alternateSignalStackSize();
        jx::os::prepareThreadForCrashReports();
        jx::os::prepareThreadForCrashReports();
        after = jx::os::alternateSignalStackSize();
    });
    t.join();
    EXPECT_GE(after, 16u * 1024);
    EXPECT_TRUE(before == 0 || before == after) << before; // a sanitizer may give one first
}

TEST(ThreadSetupTest, ShortSliceKeepsPolicyAndNice)
{
    struct Case {
        const char* name;
        int policy;
        bool shortened;
    };
    const Case cases[] = {{"normal", SCHED_OTHER, true}, {"batch", SCHED_BATCH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedState before, after;
        std::thread t([&] {
            // Raising a nice value and leaving for batch need no privileges.
            sched_param none{};
            ASSERT_EQ(::sched_setscheduler(0, c.policy, &none), 0);
            ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5), 0);
            before = schedState();
            jx::os::preferShortSlice();
            jx::os::preferShortSlice();
            after = schedState();
        });
        t.join();
        EXPECT_EQ(after.policy, static_cast<std::uint32_t>(c.policy));
        EXPECT_EQ(after.nice, 5);
        if (before.runtime == 0)
            continue; // a kernel before 6.12 reports no slice of a normal thread
        if (c.shortened)
            EXPECT_EQ(after.runtime, 100'000u);
        else
            EXPECT_EQ(after.runtime, before.runtime);
    }
}

// What a thread asked for is what it reads back, and asking for the default undoes a
// short slice (a benchmark's socket row runs so on a thread that waited for answers).
TEST(ThreadSetupTest, ThreadSliceReadsBackAndGoesBackToTheDefault)
{
    std::uint64_t plain = 0, shortened = 0, back = 0;
    std::thread t([&] {
        plain = jx::os::threadSliceNs();
        jx::os::preferShortSlice();
        shortened = jx::os::threadSliceNs();
        jx::os::requestThreadSliceNs(0);
        back = jx::os::threadSliceNs();
    });
    t.join();
    if (plain == 0)
        GTEST_SKIP() << "the kernel reports no slice of a normal thread";
    EXPECT_EQ(shortened, 100'000u);
    EXPECT_EQ(back, plain);
}

// A thread or process started by a thread that waits for answers inherits its slice; a
// loop there answers such callers and must not keep it, the waiter itself must.
TEST(ThreadSetupTest, LoopThreadDropsAnInheritedShortSlice)
{
    const std::uint64_t plain = schedState().runtime;
    if (plain == 0)
        GTEST_SKIP() << "the kernel reports no slice of a normal thread";
    struct Case {
        const char* name;
        bool askedItself;
        std::uint64_t expected;
    };
    const Case cases[] = {{"inherited", false, plain}, {"asked", true, 100'000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedState inherited, after;
        std::thread waiter([&] {
            jx::os::preferShortSlice();
            std::thread loop([&] {
                inherited = schedState();
                if (c.askedItself)
                    jx::os::preferShortSlice();
                jx::os::prepareLoopThread();
                after = schedState();
            });
            loop.join();
        });
        waiter.join();
        EXPECT_EQ(inherited.runtime, 100'000u);
        EXPECT_EQ(after.runtime, c.expected);
        EXPECT_EQ(after.policy, static_cast<std::uint32_t>(SCHED_OTHER));
    }
}

// What a program started from the calling thread reports of itself: its nice value and
// its slice in ns (-1 where the kernel shows none).
struct ChildSched {
    int nice = 99;
    long long slice = -1;
    bool ok = false;
};

ChildSched childSched()
{
    jx::os::SpawnRequest request;
    request.program = "/bin/sh";
    request.argv = {"/bin/sh", "-c",
                    "cut -d' ' -f19 /proc/self/stat; sed -n 's/^se.slice *: *//p' /proc/self/sched | head -n1"};
    jx::os::SpawnedChild child;
    ChildSched out;
    if (!jx::os::spawnChild(request, child)) {
        return out;
    }
    child.stdinWrite = {};
    std::string text;
    char buffer[256];
    for (long n; (n = ::read(child.stdoutRead.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    int exitCode = -1;
    out.ok = jx::os::reapChild(child.pidfd.get(), exitCode) && exitCode == 0;
    const std::size_t line = text.find('\n');
    if (!out.ok || line == std::string::npos) {
        return ChildSched{};
    }
    out.nice = std::stoi(text.substr(0, line));
    if (line + 1 < text.size()) {
        out.slice = std::stoll(text.substr(line + 1));
    }
    return out;
}

// A loop thread's priority is the process's start raised by 2, whatever it inherited, so a
// loop started from a loop (or a program from a program) climbs no further; a program
// started from a loop thread that asked for a short slice starts with the nice value and
// the slice the process started with.
TEST(ThreadSetupTest, ChildOfALoopThreadStartsWithTheProcessScheduling)
{
    const int start = jx::os::startNice();
    SchedState loop, nested;
    ChildSched fromLoop, fromNested;
    std::thread outer([&] {
        jx::os::prepareLoopThread();
        jx::os::preferShortSlice(); // as a loop that has made calls
        loop = schedState();
        fromLoop = childSched();
        std::thread inner([&] {
            jx::os::prepareLoopThread();
            nested = schedState();
            fromNested = childSched();
        });
        inner.join();
    });
    outer.join();
    // Raising a priority needs a privilege; without it the loop keeps the process's.
    const int raised = loop.nice == start - 2 ? start - 2 : start;
    EXPECT_EQ(loop.nice, raised);
    EXPECT_EQ(nested.nice, raised);
    for (const ChildSched& child : {fromLoop, fromNested}) {
        ASSERT_TRUE(child.ok);
        EXPECT_EQ(child.nice, start);
        if (jx::os::startSliceNs() != 0 && child.slice >= 0) {
            EXPECT_EQ(static_cast<std::uint64_t>(child.slice), jx::os::startSliceNs());
        }
    }
    if (jx::os::startSliceNs() != 0) {
        EXPECT_EQ(loop.runtime, 100'000u); // what the child did not get
    }
}

// Socket callbacks run on the descriptor-watch waiter: an overflow there must report.
TEST(ThreadSetupTest, DescriptorWatchWaiterHasAnAltStack)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::promise<std::size_t> seen;
    std::string error;
    const std::uint64_t id = jx::test::keepText(jx::os::DescriptorWatch::process().add(
        fds[0], jx::os::DescriptorWatch::Readable,
        [&seen](std::uint32_t) { seen.set_value(jx::os::alternateSignalStackSize()); }), error);
    ASSERT_NE(id, 0u) << error;
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_GE(result.get(), 16u * 1024);
    jx::os::DescriptorWatch::process().remove(id);
    ::close(fds[0]);
    ::close(fds[1]);
}

// The background reaper is a thread of its own: found as the thread that appears, then
// asked (a signal handled on the alternate stack, if it has one) where it runs.
TEST(ThreadSetupTest, BackgroundReaperHasAnAltStack)
{
#if defined(JX_SANITIZE_THREAD)
    GTEST_SKIP() << "the sanitizer holds a signal back while its thread waits in waitid";
#endif
    struct sigaction action {}, previous {};
    action.sa_handler = probeAltStack;
    action.sa_flags = SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
    jx::os::SpawnRequest request;
    request.program = "/bin/cat";
    request.argv = {"/bin/cat"};
    jx::os::SpawnedChild child;
    ASSERT_TRUE(jx::test::succeeded(jx::os::spawnChild(request, child)));
    const std::set<int> before = threadIds();
    jx::os::reapInBackground(std::move(child.pidfd));
    int reaper = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         reaper == 0 && std::chrono::steady_clock::now() < deadline;) {
        for (int tid : threadIds())
            if (!before.count(tid))
                reaper = tid;
        std::this_thread::yield();
    }
    ASSERT_NE(reaper, 0);
    // The reaper sets its stack up first thing: ask until it answers yes, or long after.
    g_onAltStack.store(0);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline;) {
        g_onAltStack.store(0);
        ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), reaper, SIGUSR2), 0);
        while (g_onAltStack.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (g_onAltStack.load() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(g_onAltStack.load(), 1);
    child.stdinWrite = {}; // cat ends; the reaper reaps it and leaves
    ::sigaction(SIGUSR2, &previous, nullptr);
}

} // namespace
