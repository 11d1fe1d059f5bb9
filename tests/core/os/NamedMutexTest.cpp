#include "core/os/NamedMutex.h"

#include "OsTestSupport.h"
#include "helpers/MutexStorm.h"
#include "core/os/NamedEvent.h"
#include "core/os/SharedSection.h"
#include "support/JxStatusCheck.h"
#include "support/JxStatusText.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#if defined(JX_SANITIZE_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

using jx::os::WaitStatus;
using jx::os::test::Child;
using namespace std::chrono_literals;

// Each handle maps the mutex's word at an address of its own, and ThreadSanitizer orders
// memory by address, so it cannot see that two handles' words are one. What the mutex
// orders is told to it by hand; the count at the end tells whether the mutex excluded.
void afterLock([[maybe_unused]] void* guarded)
{
#if defined(JX_SANITIZE_THREAD)
    __tsan_acquire(guarded);
#endif
}

void beforeUnlock([[maybe_unused]] void* guarded)
{
#if defined(JX_SANITIZE_THREAD)
    __tsan_release(guarded);
#endif
}

class NamedMutexTest : public jx::os::test::ObjectFolderTest {
protected:
    jx::os::NamedMutex open()
    {
        jx::os::NamedMutex m;
        EXPECT_TRUE(jx::test::succeeded(m.createOrOpen("mtx")));
        return m;
    }
    // Whether another thread, through its own handle, can take the mutex right now.
    WaitStatus tryFromOtherThread(std::uint32_t timeoutMs = 0)
    {
        WaitStatus status = WaitStatus::Failed;
        std::thread([&] {
            auto m = open();
            std::string error;
            status = jx::test::keepText(m.lock(timeoutMs), error).status;
            if (status == WaitStatus::Signalled || status == WaitStatus::Abandoned) {
                EXPECT_TRUE(jx::test::succeeded(m.unlock()));
            }
        }).join();
        return status;
    }
};

TEST_F(NamedMutexTest, IsRecursiveAndNeedsMatchingUnlocks)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
    ASSERT_EQ(jx::test::keepText(m.lock(0), error).status, WaitStatus::Signalled);
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
    EXPECT_FALSE(jx::test::keepText(m.unlock(), error));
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
                ASSERT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled) << error;
                afterLock(&counter);
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                beforeUnlock(&counter);
                ASSERT_TRUE(jx::test::succeeded(m.unlock()));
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
    ASSERT_EQ(jx::test::keepText(a.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
    ASSERT_EQ(jx::test::keepText(b.lock(100), error).status, WaitStatus::Signalled);
    ASSERT_TRUE(jx::test::keepText(b.unlock(), error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut);
    ASSERT_TRUE(jx::test::keepText(a.unlock(), error));
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
}

TEST_F(NamedMutexTest, FiniteWaitTimesOutAfterItsTime)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(tryFromOtherThread(60), WaitStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(60));
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
}

TEST_F(NamedMutexTest, UnlockFromAnotherThreadFails)
{
    auto m = open();
    std::string error;
    ASSERT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
    bool unlocked = true;
    std::thread([&] {
        auto other = open();
        unlocked = other.unlock().ok();
    }).join();
    EXPECT_FALSE(unlocked);
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
}

TEST_F(NamedMutexTest, ThreadEndingWhileHoldingAbandonsIt)
{
    auto held = open(); // outlives the thread, so only the thread's end can free it
    std::thread([&] {
        std::string error;
        ASSERT_EQ(jx::test::keepText(held.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
    }).join();
    auto m = open();
    std::string error;
    EXPECT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Abandoned);
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
    EXPECT_EQ(jx::test::keepText(m.lock(0), error).status, WaitStatus::Signalled); // abandoned only once
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
}

TEST_F(NamedMutexTest, ClosingWhileHoldingReportsAbandoned)
{
    auto keep = open();
    {
        auto m = open();
        std::string error;
        ASSERT_EQ(jx::test::keepText(m.lock(jx::os::kInfinite), error).status, WaitStatus::Signalled);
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
    ASSERT_TRUE(jx::test::keepText(section.createOrOpen("counter", 4096), error) && jx::test::keepText(section.map(0, view), error)) << error;
    jx::os::NamedEvent gate;
    ASSERT_TRUE(jx::test::keepText(gate.createOrOpen("gate", jx::os::EventReset::Manual, jx::os::EventState::NotSignalled), error));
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
    EXPECT_EQ(jx::test::keepText(m.lock(0), error).status, WaitStatus::TimedOut);
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(jx::test::keepText(m.lock(0), error).status, WaitStatus::Abandoned) << error;
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
    EXPECT_EQ(jx::test::keepText(m.lock(0), error).status, WaitStatus::Signalled);
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
}

// A retryable try asks about the owner's life only when it meets the same owner again:
// the first try after the holder died fails (on a handle that never met that owner), the
// next takes the mutex over as abandoned; a live holder is not taken over.
TEST_F(NamedMutexTest, RetryableTryTakesOverADeadHolderWhenItMeetsItAgain)
{
    auto m = open();
    Child child;
    ASSERT_TRUE(child.start({"mutex-hold", "mtx"}));
    ASSERT_TRUE(child.expectLine("locked"));
    std::string error;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(jx::test::keepText(m.retryableTryLock(), error).status, WaitStatus::TimedOut) << i;
    auto fresh = open(); // before the kill: it cannot be given the dead holder's slot
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(jx::test::keepText(fresh.retryableTryLock(), error).status, WaitStatus::TimedOut);
    // m met that owner on its last try: it asks now.
    EXPECT_EQ(jx::test::keepText(m.retryableTryLock(), error).status, WaitStatus::Abandoned) << error;
    EXPECT_EQ(tryFromOtherThread(), WaitStatus::TimedOut); // held by m now
    ASSERT_TRUE(jx::test::keepText(m.unlock(), error));
    EXPECT_EQ(jx::test::keepText(fresh.retryableTryLock(), error).status, WaitStatus::Signalled);
    ASSERT_TRUE(jx::test::keepText(fresh.unlock(), error));
}

// The killed holder was the mutex's only process: its file is opened, not replaced, and
// the next owner (and only it) is told, whether or not another handle had been open
// beside the holder's before it.
TEST_F(NamedMutexTest, OnlyHolderKilledIsAbandonedForTheNextOpener)
{
    for (const bool openedFirst : {false, true}) {
        SCOPED_TRACE(openedFirst);
        jx::os::NamedMutex early;
        if (openedFirst) {
            ASSERT_TRUE(jx::test::succeeded(early.createOrOpen("mtx")));
        }
        Child child;
        ASSERT_TRUE(child.start({"mutex-hold", "mtx"}));
        ASSERT_TRUE(child.expectLine("locked"));
        early.close();
        child.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(child.wait(status));
        auto next = open();
        EXPECT_EQ(next.creation(), jx::os::Creation::OpenedExisting);
        EXPECT_EQ(next.lock(0).status, WaitStatus::Abandoned);
        ASSERT_TRUE(jx::test::succeeded(next.unlock()));
        EXPECT_EQ(tryFromOtherThread(), WaitStatus::Signalled);
        EXPECT_EQ(next.lock(0).status, WaitStatus::Signalled);
        ASSERT_TRUE(jx::test::succeeded(next.unlock()));
        next.close(); // the last holder, clean: the name goes
        EXPECT_EQ(open().creation(), jx::os::Creation::Created);
    }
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
        status = jx::test::keepText(mine.lock(10000), error).status;
        if (status != WaitStatus::Failed && status != WaitStatus::TimedOut) {
            EXPECT_TRUE(jx::test::keepText(mine.unlock(), error));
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
    jx::os::NamedEvent gate;
    ASSERT_TRUE(gate.createOrOpen("gate", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled));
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
    EXPECT_EQ(newcomer.lock(0).status, WaitStatus::TimedOut) << "the newcomer got the mutex mid-take-over";
    gate.set();
    EXPECT_TRUE(waiter.expectLine("abandoned"));
    EXPECT_EQ(newcomer.lock(0).status, WaitStatus::TimedOut);
    waiter.closeInput(); // the waiter unlocks and ends
    EXPECT_EQ(newcomer.lock(10000).status, WaitStatus::Signalled) << "one death, one report";
    ASSERT_TRUE(newcomer.unlock());
    ASSERT_TRUE(waiter.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The take-over of a killed holder's mutex, stopped at its one racy step (the dead
// slot held, the word not yet swapped) while the others do what a storm does there: a
// second waiter races it, or the waiter itself is killed there. Each death has exactly
// one next owner told Abandoned; every lock after it is Signalled.
TEST_F(NamedMutexTest, EveryTakeOverInterleavingHasOneNextOwner)
{
    enum class Step { SecondWaiterRaces, WaiterKilledInTakeOver };
    for (const Step step : {Step::SecondWaiterRaces, Step::WaiterKilledInTakeOver}) {
        SCOPED_TRACE(step == Step::SecondWaiterRaces ? "SecondWaiterRaces" : "WaiterKilledInTakeOver");
        jx::os::NamedEvent gateA, gateB;
        ASSERT_TRUE(gateA.createOrOpen("gateA", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled));
        ASSERT_TRUE(gateB.createOrOpen("gateB", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled));
        auto watcher = open(); // keeps the mutex, and what it was told, for the last look
        Child holder, first, second;
        ASSERT_TRUE(holder.start({"mutex-hold", "mtx"}));
        ASSERT_TRUE(holder.expectLine("locked"));
        ASSERT_TRUE(first.start({"mutex-take-over", "mtx", "gateA"}));
        ASSERT_TRUE(first.expectLine("ready"));
        holder.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(holder.wait(status));
        ASSERT_TRUE(first.expectLine("taking-over"));
        // The second waiter comes while the first holds the dead slot: it must see that
        // slot taken and wait, never reach a take-over of its own.
        ASSERT_TRUE(second.start({"mutex-take-over", "mtx", "gateB"}));
        ASSERT_TRUE(second.expectLine("ready"));
        gateB.set(); // a take-over of its own would pass the hook at once
        if (step == Step::SecondWaiterRaces) {
            gateA.set();
            EXPECT_TRUE(first.expectLine("abandoned"));
            first.closeInput(); // unlocks and ends
            EXPECT_TRUE(second.expectLine("signalled")) << "one death, one next owner";
            ASSERT_TRUE(first.wait(status));
        } else {
            first.kill(SIGKILL); // inside the take-over: nobody was told of the holder's death yet
            ASSERT_TRUE(first.wait(status));
            std::string line;
            ASSERT_TRUE(second.readLine(line));
            if (line == "taking-over") { // the first's death freed the slot: the second takes over
                ASSERT_TRUE(second.readLine(line));
            }
            EXPECT_EQ(line, "abandoned") << "the holder's death is told once, to the next owner";
        }
        second.closeInput();
        ASSERT_TRUE(second.wait(status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(watcher.lock(10000).status, WaitStatus::Signalled) << "a death told twice";
        ASSERT_TRUE(watcher.unlock());
    }
}

} // namespace

namespace {

// Eight processes take the mutex in turn, with pauses in the take-over window, while
// one of them is killed every 2 to 6 ms. Each holder marks the board with its own
// number while it holds (numbers never repeat; pids would wrap): a lock that finds a
// mark was given a dead holder's mutex and must answer Abandoned, and since that answer
// clears the mark, each death while holding is told exactly once.
TEST_F(NamedMutexTest, KillStormTellsEveryDeathWhileHoldingExactlyOnce)
{
    using jx::os::test::StormBoard;
    std::string error;
    jx::os::SharedSection section;
    jx::os::SectionView view;
    ASSERT_TRUE(jx::test::keepText(section.createOrOpen("board", sizeof(StormBoard)), error) && jx::test::keepText(section.map(0, view), error)) << error;
    auto mutex = open();
    std::minstd_rand random(52);
    std::uint64_t next = 1;
    // A peer is killed only once it has its objects open; its place is filled at once.
    struct Peer {
        std::unique_ptr<Child> child;
        bool ready = false;
    };
    std::vector<Peer> peers;
    auto spawn = [&] {
        Peer peer{std::make_unique<Child>()};
        EXPECT_TRUE(peer.child->start({"mutex-storm", "mtx", "board", std::to_string(next++)}));
        peers.push_back(std::move(peer));
    };
    for (int i = 0; i < 8; ++i)
        spawn();
    int kills = 0;
    // JX_TEST_STORM_SECONDS runs it longer: a miss may come once in some hundred deaths.
    const char* seconds = std::getenv("JX_TEST_STORM_SECONDS");
    const long length = seconds != nullptr && std::atol(seconds) > 0 ? std::atol(seconds) : 3;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(length);
    while (std::chrono::steady_clock::now() < end && next < jx::os::test::kStormHolders && !HasFailure()) {
        // The next kill is due in 2 to 6 ms; till then, listen for peers getting ready.
        const auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(2000 + random() % 4000);
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            std::string line;
            if (!peers[i].ready && std::chrono::steady_clock::now() < due && peers[i].child->readLine(line, 1ms))
                peers[i].ready = line == "ready";
            ASSERT_TRUE(peers[i].ready || line.empty()) << line;
            if (peers[i].ready)
                ready.push_back(i);
        }
        std::this_thread::sleep_until(due);
        if (ready.empty())
            continue;
        const std::size_t victim = ready[random() % ready.size()];
        peers[victim].child->kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peers[victim].child->wait(status));
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(victim));
        ++kills;
        spawn();
    }
    for (Peer& peer : peers) {
        peer.child->kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(peer.child->wait(status));
    }
    // The last death, if it came while holding, is told to us.
    const WaitStatus last = jx::test::keepText(mutex.lock(10000), error).status;
    ASSERT_TRUE(last == WaitStatus::Signalled || last == WaitStatus::Abandoned) << error;
    auto& board = *static_cast<StormBoard*>(view.data());
    std::uint64_t deaths = board.abandonedMarked;
    if (board.mark != 0) {
        EXPECT_EQ(last, WaitStatus::Abandoned) << "holder " << board.mark << " died holding, told to nobody";
        ++board.reported[board.mark];
        ++deaths;
    }
    EXPECT_EQ(board.missed, 0u) << "the last death told to nobody: holder " << board.lastMissed;
    for (std::uint32_t k = 0; k < jx::os::test::kStormHolders; ++k)
        EXPECT_LE(board.reported[k], 1u) << "holder " << k;
    EXPECT_GT(deaths, 0u) << "no kill found a holder; the storm proves nothing";
    std::printf("storm: %d kills, %llu holds, %llu deaths while holding, %llu abandoned inside lock or unlock\n",
                kills, static_cast<unsigned long long>(board.holds), static_cast<unsigned long long>(deaths),
                static_cast<unsigned long long>(board.abandonedBare));
    ASSERT_TRUE(jx::test::succeeded(mutex.unlock()));
}

} // namespace
