#include "core/os/LoopWait.h"

#include "OsTestSupport.h"
#include "core/os/DescriptorWatch.h"
#include "core/os/NamedEvent.h"
#include "support/JxSystemCalls.h"
#include "support/JxTestTime.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using jx::os::LoopWait;
using jx::test::threadWriteCalls;
using jx::test::writeCalls;

TEST(LoopWaitTest, DeadlinePassesWithoutWake)
{
    LoopWait w;
    const auto start = LoopWait::now();
    w.arm();
    EXPECT_EQ(w.wait(start + 5'000'000), LoopWait::Result::TimedOut);
    EXPECT_GE(LoopWait::now() - start, 5'000'000);
}

TEST(LoopWaitTest, PastDeadlineReturnsAtOnce)
{
    LoopWait w;
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() - 1), LoopWait::Result::TimedOut);
}

TEST(LoopWaitTest, WakeBeforeWaitIsKeptAndConsumedOnce)
{
    LoopWait w;
    w.wake();
    w.wake();
    w.arm();
    EXPECT_EQ(w.wait(-1), LoopWait::Result::Woken);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
}

TEST(LoopWaitTest, NotifySkipsWhileDisarmedAndWakesWhenArmed)
{
    LoopWait w;
    w.notify(); // disarmed: nothing written
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
    w.arm();
    std::thread other([&] { w.notify(); });
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Woken);
    other.join();
}

// The state letter of a thread of this process ('S' while it sleeps in a call), from
// /proc; 0 when it cannot be read.
char threadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// A loop that is awake needs no system call to learn of work: wakes and notifies from its
// own thread (a repaint asked for while it works), armed or not, write nothing, and the
// next wait returns at once, once.
TEST(LoopWaitTest, WakesWhileTheLoopIsAwakeCallNothing)
{
    LoopWait w;
    const long long before = threadWriteCalls();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 1000; ++i)
        w.wake();
    w.arm();
    for (int i = 0; i < 1000; ++i) {
        w.notify();
        w.wake();
    }
    EXPECT_LE(threadWriteCalls() - before, jx::test::kStrayWrites); // none
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Woken);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
}

// A burst of wakes from two threads at a sleeping loop: one of them ends the sleep with
// one counter write, the rest see it being woken; the next sleep takes wakes again.
TEST(LoopWaitTest, OneCounterWritePerSleep)
{
    LoopWait w;
    for (int sleep = 0; sleep < 2; ++sleep) {
        // Takes in the wakes of the last burst that came after its write.
        w.arm();
        (void)w.wait(LoopWait::now());
        std::atomic<pid_t> tid{0};
        LoopWait::Result result = LoopWait::Result::TimedOut;
        std::thread loop([&] {
            tid = ::gettid();
            w.arm();
            result = w.wait(LoopWait::now() + 10'000'000'000);
        });
        // Past its start the loop thread blocks nowhere but in its wait.
        const auto limit = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
        while ((tid.load() == 0 || threadState(tid.load()) != 'S') && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_EQ(threadState(tid.load()), 'S');
        const long long before = writeCalls();
        std::thread other([&] {
            for (int i = 0; i < 500; ++i)
                w.wake();
        });
        for (int i = 0; i < 500; ++i) {
            w.notify();
            w.wake();
        }
        other.join();
        loop.join();
        const long long writes = writeCalls() - before;
        EXPECT_GE(writes, 1);
        EXPECT_LE(writes, 3); // one, give or take another thread's writes
        EXPECT_EQ(result, LoopWait::Result::Woken);
    }
}

// Pins the calling thread to one CPU until destroyed, then gives its old set back.
class PinnedToCpu {
public:
    explicit PinnedToCpu(int cpu)
    {
        if (::sched_getaffinity(0, sizeof old_, &old_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~PinnedToCpu()
    {
        if (pinned_)
            ::sched_setaffinity(0, sizeof old_, &old_);
    }
    PinnedToCpu(const PinnedToCpu&) = delete;
    PinnedToCpu& operator=(const PinnedToCpu&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t old_{};
    bool pinned_ = false;
};

// A loop woken from its own CPU learns so (it has most likely preempted its waker); one
// woken from another CPU does not; the answer is for one wake-up only.
TEST(LoopWaitTest, TellsWhetherTheWakerSharedItsCpu)
{
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    }
    PinnedToCpu here(cpus[0]);
    if (!here.pinned())
        GTEST_SKIP() << "cannot pin threads here";
    LoopWait w;
    EXPECT_FALSE(w.wokenFromThisCpu()); // never woken
    const auto wakeFrom = [&w](int cpu) {
        std::thread waker([&w, cpu] {
            PinnedToCpu there(cpu);
            ASSERT_TRUE(there.pinned());
            w.wake();
        });
        waker.join();
        w.arm();
        EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Woken);
    };
    wakeFrom(cpus[0]);
    EXPECT_TRUE(w.wokenFromThisCpu());
    EXPECT_FALSE(w.wokenFromThisCpu()); // told once
    if (cpus.size() < 2)
        return;
    wakeFrom(cpus[1]);
    EXPECT_FALSE(w.wokenFromThisCpu());
}

TEST(LoopWaitTest, ExtraDescriptorEndsTheWait)
{
    LoopWait w;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    w.watchDescriptor(fds[0]);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Descriptor);
    ::close(fds[0]);
    ::close(fds[1]);
}

// The loop asks after a wait whether its extra descriptor was among what ended it: told
// once per report, and not for a wait that only timed out or was woken.
TEST(LoopWaitTest, TellsOnceWhetherTheExtraDescriptorWasReady)
{
    LoopWait w;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    w.watchDescriptor(fds[0]);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000), LoopWait::Result::TimedOut);
    EXPECT_FALSE(w.takeDescriptorReady());
    w.wake();
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Woken);
    EXPECT_FALSE(w.takeDescriptorReady());
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Descriptor);
    EXPECT_TRUE(w.takeDescriptorReady());
    EXPECT_FALSE(w.takeDescriptorReady());
    EXPECT_FALSE(w.poll()); // the level is the descriptor's, not a watch's
    EXPECT_TRUE(w.takeDescriptorReady());
    ::close(fds[0]);
    ::close(fds[1]);
}

// A watch reports once per arming however long its level lasts; a hang-up comes even
// with no interest left, and a removed watch is silent.
TEST(LoopWaitTest, WatchesAreOneShotUntilRearmed)
{
    using Bits = jx::os::DescriptorWatch::Bits;
    LoopWait w;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_TRUE(jx::test::succeeded(w.addWatch(fds[0], Bits::Readable, 7)));
    EXPECT_FALSE(w.addWatch(fds[0], Bits::Readable, 0)); // reserved token
    EXPECT_FALSE(w.poll());
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    w.arm();
    EXPECT_EQ(w.wait(LoopWait::now() + 10'000'000'000), LoopWait::Result::Ready);
    ASSERT_EQ(w.ready().size(), 1u);
    EXPECT_EQ(w.ready()[0].token, 7u);
    EXPECT_TRUE(w.ready()[0].bits & Bits::Readable);
    w.ready().clear();
    EXPECT_FALSE(w.poll()); // the byte is still there, but the watch is spent
    ASSERT_TRUE(w.rearmWatch(fds[0], 0, 7));
    EXPECT_FALSE(w.poll()); // no interest: the level is not news
    ::close(fds[1]);
    EXPECT_TRUE(w.poll());
    ASSERT_EQ(w.ready().size(), 1u);
    EXPECT_TRUE(w.ready()[0].bits & Bits::HangUp);
    w.ready().clear();
    w.removeWatch(fds[0]);
    EXPECT_FALSE(w.rearmWatch(fds[0], Bits::Readable, 7));
    EXPECT_FALSE(w.poll());
    ::close(fds[0]);
}

class LoopWaitWordsTest : public jx::os::test::ObjectFolderTest {};

// A loop with nothing but its counter in the set sleeps on event words: a set ends the
// sleep and leaves the event to its owner, a wake ends it too (one made before the sleep
// at once), and a watch added from another thread moves the next sleeps to the set.
TEST_F(LoopWaitWordsTest, SleepOnWordsEndsOnASetAWakeOrANewWatch)
{
    using Bits = jx::os::DescriptorWatch::Bits;
    LoopWait w;
    jx::os::NamedEvent ev;
    ASSERT_TRUE(jx::test::succeeded(ev.createOrOpen("words", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    jx::os::Waitable* words[] = {&ev};
    const std::int64_t long_ = 10'000'000'000;
    ASSERT_TRUE(w.canSleepOnWords());

    w.arm(true);
    std::thread setter([&] { ev.set(); });
    EXPECT_EQ(w.wait(LoopWait::now() + long_, words), LoopWait::Result::Ready);
    setter.join();
    EXPECT_TRUE(ev.tryTake());
    EXPECT_FALSE(ev.tryTake());

    w.arm(true);
    std::thread waker([&] { w.wake(); });
    EXPECT_EQ(w.wait(LoopWait::now() + long_, words), LoopWait::Result::Woken);
    waker.join();
    w.wake();
    w.arm(true);
    EXPECT_EQ(w.wait(LoopWait::now() + long_, words), LoopWait::Result::Woken);
    w.arm(true);
    EXPECT_EQ(w.wait(LoopWait::now() + 1'000'000, words), LoopWait::Result::TimedOut);

    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    w.arm(true);
    std::thread adder([&] {
        EXPECT_TRUE(jx::test::succeeded(w.addWatch(fds[0], Bits::Readable, 7)));
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    });
    EXPECT_NE(w.wait(LoopWait::now() + long_, words), LoopWait::Result::TimedOut);
    adder.join();
    EXPECT_FALSE(w.canSleepOnWords());
    w.ready().clear();
    ASSERT_TRUE(w.rearmWatch(fds[0], Bits::Readable, 7));
    w.arm(true);
    // Ready, or Woken too by a counter write a wake left while the loop slept on words.
    EXPECT_NE(w.wait(LoopWait::now() + long_, words), LoopWait::Result::TimedOut);
    ASSERT_EQ(w.ready().size(), 1u);
    EXPECT_EQ(w.ready()[0].token, 7u);
    w.removeWatch(fds[0]);
    EXPECT_TRUE(w.canSleepOnWords());
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
