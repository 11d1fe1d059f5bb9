/*
 * Checks the jx::os process and clock functions against real processes and threads: the test
 * itself, a forked copy, a thread of its own and helper children. A helper is queried while it
 * runs, killed with SIGKILL and then reaped with wait; that order matters, because a pid gives
 * different answers before the kill and after the reaping. The clock test at the end compares the
 * nanosecond counter with the millisecond tick.
 */
#include "core/os/Process.h"

#include "OsTestSupport.h"
#include "core/os/Time.h"
#include "support/JxTestTime.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using jx::os::Liveness;

TEST(ProcessTest, LivenessOfSelfNobodyAndImpossibleIds)
{
    EXPECT_EQ(jx::os::currentProcessId(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(jx::os::processLiveness(jx::os::currentProcessId()), Liveness::Alive);
    // As a pid_t, 0 and 0xffffffff (-1) address groups of processes in kill(), so a bare signal-0
    // probe could succeed for them.
    EXPECT_EQ(jx::os::processLiveness(0), Liveness::Dead);
    EXPECT_EQ(jx::os::processLiveness(0xffffffffu), Liveness::Dead); // not a process group
    // Positive as a pid_t (2147483632), but above the largest pid Linux can hand out, 4194304.
    EXPECT_EQ(jx::os::processLiveness(0x7ffffff0u), Liveness::Dead);
}

// The id is kept after the first call; a forked child must not report its parent's.
TEST(ProcessTest, ForkedChildKnowsItsOwnId)
{
    // Asked before the fork so that the id is already kept when the child asks again.
    const std::uint32_t parent = jx::os::currentProcessId();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through its exit status, and _exit keeps it from running the exit
        // handlers and flushing the buffers it copied from the parent.
        const bool own = jx::os::currentProcessId() == static_cast<std::uint32_t>(::getpid()) &&
                         jx::os::currentProcessId() != parent;
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(jx::os::currentProcessId(), parent);
}

TEST(ProcessTest, ThreadIdOfARunningProcessIsNoProcess)
{
    std::atomic<std::uint32_t> tid{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        tid = static_cast<std::uint32_t>(::gettid());
        // The thread stays alive until the check is over, since signal 0 reaches a live thread's
        // id too and must not make it look like a process.
        while (!done)
            std::this_thread::yield();
    });
    while (tid == 0)
        std::this_thread::yield();
    EXPECT_EQ(jx::os::processLiveness(tid), Liveness::Dead);
    done = true;
    t.join();
}

class ProcessChildTest : public jx::os::test::ObjectFolderTest {};

TEST_F(ProcessChildTest, ZombieCountsAsDead)
{
    jx::os::test::Child child;
    ASSERT_TRUE(child.start({"mutex-hold", "unused"}));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    EXPECT_EQ(jx::os::processLiveness(pid), Liveness::Alive);
    child.kill(SIGKILL);
    // Wait for the exit without reaping it, so it stays a zombie.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
    ASSERT_GE(pidFd, 0);
    // A pidfd turns readable at the exit, reaped or not; a result of 0 from poll would mean the
    // time ran out.
    pollfd p{pidFd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, jx::test::scaledMs(10000)), 1);
    ::close(pidFd);
    EXPECT_EQ(jx::os::processLiveness(pid), Liveness::Dead);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(jx::os::processLiveness(pid), Liveness::Dead);
}

// The start time names one process: ours stays the same, a child started later has a
// later one on both clocks, and a reaped child has none.
TEST_F(ProcessChildTest, StartTimeNamesOneProcess)
{
    const std::uint32_t me = jx::os::currentProcessId();
    const std::uint64_t mine = jx::os::processStartTime(me);
    ASSERT_NE(mine, 0u);
    EXPECT_EQ(jx::os::processStartTime(me), mine);
    EXPECT_LE(jx::os::processStartTickMs(me), jx::os::tickMs());
    // A lower bound for the child's start: with 1005 here and a start at 1006 reported as 1000,
    // 1000 + 20 still reaches it.
    const std::uint64_t before = jx::os::tickMs();
    jx::os::test::Child child;
    ASSERT_TRUE(child.start({"mutex-hold", "unused"}));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    EXPECT_GE(jx::os::processStartTime(pid), mine);
    // Rounded down to the kernel's 10 ms tick, never later than the start.
    EXPECT_GE(jx::os::processStartTickMs(pid) + 20, before);
    EXPECT_LE(jx::os::processStartTickMs(pid), jx::os::tickMs());
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(jx::os::processStartTime(pid), 0u);
    EXPECT_EQ(jx::os::processStartTime(0), 0u);
    EXPECT_EQ(jx::os::processStartTickMs(0x7ffffff0u), 0u);
}

TEST(TimeTest, ClocksMoveForwardTogether)
{
    const auto ns0 = jx::os::counterNs();
    const auto ms0 = jx::os::tickMs();
    EXPECT_GT(ms0, 0u);
    // One millisecond of slack: ns0 read at 10.9 ms and ms0 at 11 end the loop at 13.9, which
    // ticks as 13, or ms0 + 2.
    while (jx::os::counterNs() - ns0 < 3'000'000) {
    }
    EXPECT_GE(jx::os::tickMs(), ms0 + 2);
    EXPECT_GE(jx::os::counterNs(), ns0);
}

} // namespace
