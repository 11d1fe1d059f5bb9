#include "core/os/NamedMutex.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/SharedSection.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using jx::os::WaitStatus;
using jx::os::test::Child;
using namespace std::chrono_literals;

class NamedMutexTest : public jx::os::test::ObjectFolderTest {
protected:
    jx::os::NamedMutex open()
    {
        jx::os::NamedMutex m;
        std::string error;
        EXPECT_TRUE(m.createOrOpen("mtx", error)) << error;
        return m;
    }
    // Whether another thread, through its own handle, can take the mutex right now.
    WaitStatus tryFromOtherThread(std::uint32_t timeoutMs = 0)
    {
        WaitStatus status = WaitStatus::Failed;
        std::thread([&] {
            auto m = open();
            std::string error;
            status = m.lock(timeoutMs, error);
            if (status == WaitStatus::Signalled || status == WaitStatus::Abandoned) {
                EXPECT_TRUE(m.unlock(error)) << error;
            }
        }).join();
        return status;
    }
};

TEST_F(NamedMutexTest, IsRecursiveAndNeedsMatchingUnlocks)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    ASSERT_EQ(m.lock(0, error), WaitStatus::Signalled);
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(m.unlock(error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(m.unlock(error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
    EXPECT_FALSE(m.unlock(error));
    EXPECT_NE(error.find("does not own"), std::string::npos) << error;
}

TEST_F(NamedMutexTest, ExcludesThreadsSharingAndNotSharingAHandle)
{
    constexpr int kThreads = 4, kRounds = 5000;
    auto shared = open();
    long counter = 0; // guarded by the mutex alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            jx::os::NamedMutex own;
            if (t % 2 == 0)
                own = open();
            jx::os::NamedMutex& m = t % 2 == 0 ? own : shared;
            std::string error;
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Signalled) << error;
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                ASSERT_TRUE(m.unlock(error)) << error;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST_F(NamedMutexTest, RecursionWorksAcrossTwoHandlesOfOneThread)
{
    auto a = open();
    auto b = open();
    std::string error;
    ASSERT_EQ(a.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    ASSERT_EQ(b.lock(100, error), WaitStatus::Signalled);
    ASSERT_TRUE(b.unlock(error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(a.unlock(error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
}

TEST_F(NamedMutexTest, FiniteWaitTimesOutAfterItsTime)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tryFromOtherThread(60), WaitStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    ASSERT_TRUE(m.unlock(error));
}

TEST_F(NamedMutexTest, UnlockFromAnotherThreadFails)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    bool unlocked = true;
    std::thread([&] {
        auto other = open();
        std::string e;
        unlocked = other.unlock(e);
    }).join();
    EXPECT_FALSE(unlocked);
    ASSERT_TRUE(m.unlock(error));
}

TEST_F(NamedMutexTest, ThreadEndingWhileHoldingAbandonsIt)
{
    auto held = open(); // outlives the thread, so only the thread's end can free it
    std::thread([&] {
        std::string error;
        ASSERT_EQ(held.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    }).join();
    auto m = open();
    std::string error;
    EXPECT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Abandoned);
    ASSERT_TRUE(m.unlock(error));
    EXPECT_EQ(m.lock(0, error), WaitStatus::Signalled); // abandoned only once
    ASSERT_TRUE(m.unlock(error));
}

TEST_F(NamedMutexTest, ClosingWhileHoldingReportsAbandoned)
{
    auto keep = open();
    {
        auto m = open();
        std::string error;
        ASSERT_EQ(m.lock(jx::os::kInfinite, error), WaitStatus::Signalled);
    }
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Abandoned);
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
}

TEST_F(NamedMutexTest, ExcludesProcesses)
{
    constexpr int kChildren = 3;
    constexpr long kRounds = 3000;
    std::string error;
    jx::os::SharedSection section;
    jx::os::SectionView view;
    ASSERT_TRUE(section.createOrOpen("counter", 4096, error) && section.map(0, view, error)) << error;
    jx::os::NamedEvent gate;
    ASSERT_TRUE(gate.createOrOpen("gate", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled, error));
    Child children[kChildren];
    for (auto& c : children) {
        ASSERT_TRUE(c.start({"count", "mtx", "counter", std::to_string(kRounds), "gate"}));
        ASSERT_TRUE(c.expectLine("ready"));
    }
    gate.set();
    for (auto& c : children)
        EXPECT_TRUE(c.expectLine("done", std::chrono::seconds(60)));
    EXPECT_EQ(*static_cast<const long*>(view.data()), kChildren * kRounds);
}

TEST_F(NamedMutexTest, HolderKilledIsAbandonedForZeroWait)
{
    auto m = open();
    Child child;
    ASSERT_TRUE(child.start({"mutex-hold", "mtx"}));
    ASSERT_TRUE(child.expectLine("locked"));
    std::string error;
    EXPECT_EQ(m.lock(0, error), WaitStatus::TimedOut);
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(m.lock(0, error), WaitStatus::Abandoned) << error;
    ASSERT_TRUE(m.unlock(error));
    EXPECT_EQ(m.lock(0, error), WaitStatus::Signalled);
    ASSERT_TRUE(m.unlock(error));
}

TEST_F(NamedMutexTest, HolderKilledIsAbandonedForBlockingWait)
{
    auto m = open();
    Child child;
    ASSERT_TRUE(child.start({"mutex-hold", "mtx"}));
    ASSERT_TRUE(child.expectLine("locked"));
    std::atomic<bool> waiting{false};
    WaitStatus status = WaitStatus::Failed;
    std::thread waiter([&] {
        auto mine = open();
        std::string error;
        waiting = true;
        status = mine.lock(10000, error);
        if (status != WaitStatus::Failed && status != WaitStatus::TimedOut) {
            EXPECT_TRUE(mine.unlock(error));
        }
    });
    while (!waiting)
        std::this_thread::yield();
    child.kill(SIGKILL);
    waiter.join();
    EXPECT_EQ(status, WaitStatus::Abandoned);
}

} // namespace

namespace {

// A waiter stops inside its take-over of a killed owner's mutex while a newcomer opens
// the mutex and tries it: the newcomer must not be given the dead owner's slot (and so
// its tag), or both would be told "abandoned" and both would hold the mutex.
TEST_F(NamedMutexTest, RacingTakeOverHasOneOwnerAndOneAbandonedReport)
{
    std::string error;
    jx::os::NamedEvent gate;
    ASSERT_TRUE(gate.createOrOpen("gate", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled, error));
    Child holder, waiter;
    ASSERT_TRUE(holder.start({"mutex-hold", "mtx"}));
    ASSERT_TRUE(holder.expectLine("locked"));
    ASSERT_TRUE(waiter.start({"mutex-take-over", "mtx", "gate"}));
    ASSERT_TRUE(waiter.expectLine("ready"));
    holder.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(holder.wait(status));
    ASSERT_TRUE(waiter.expectLine("taking-over"));

    auto newcomer = open();
    EXPECT_EQ(newcomer.lock(0, error), WaitStatus::TimedOut) << "the newcomer got the mutex mid-take-over";
    gate.set();
    EXPECT_TRUE(waiter.expectLine("abandoned"));
    EXPECT_EQ(newcomer.lock(0, error), WaitStatus::TimedOut);
    waiter.closeInput(); // the waiter unlocks and ends
    EXPECT_EQ(newcomer.lock(10000, error), WaitStatus::Signalled) << "one death, one report";
    ASSERT_TRUE(newcomer.unlock(error));
    ASSERT_TRUE(waiter.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
