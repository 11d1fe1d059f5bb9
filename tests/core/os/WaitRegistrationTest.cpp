#include "core/os/WaitRegistration.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedObject.h"
#include "core/os/NamedSemaphore.h"
#include "core/os/Report.h"
#include "core/os/ThreadSetup.h"
#include "core/os/Time.h"
#include "support/JxTestTime.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using jx::os::EventReset;
using jx::os::EventState;
using jx::os::RemoveMode;
using jx::os::WaitStatus;
using jx::os::test::Child;

template <typename F>
bool spinUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class WaitRegistrationTest : public jx::os::test::ObjectFolderTest {
protected:
    void SetUp() override
    {
        ObjectFolderTest::SetUp();
        ASSERT_TRUE(ev_.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled));
    }
    jx::os::NamedEvent ev_;
    std::string error_;
};

TEST_F(WaitRegistrationTest, CallbackRunsOncePerSetOfAnAutoResetEvent)
{
    jx::os::WaitRegistration registration;
    std::atomic<int> calls{0};
    const auto id = registration.add(ev_, [&] { calls.fetch_add(1); }).value;
    ASSERT_NE(id, 0u) << error_;
    for (int i = 1; i <= 3; ++i) {
        ev_.set();
        ASSERT_TRUE(spinUntil([&] { return calls.load() == i; })) << i;
    }
    registration.remove(id, RemoveMode::WaitForCallbacks);
    ev_.set();
    EXPECT_EQ(ev_.wait(1000).status, WaitStatus::Signalled); // nobody took it after remove
    EXPECT_EQ(calls.load(), 3);
}

// While lent (for good or for a lease) the waiter leaves the object to the borrower:
// none of its sets is taken; given back, or once the lease has passed without a call,
// the waiter takes the object again.
TEST_F(WaitRegistrationTest, LentRegistrationLeavesItsObjectToTheBorrower)
{
    jx::os::WaitRegistration registration;
    std::atomic<int> calls{0};
    const auto id = registration.add(ev_, [&] { calls.fetch_add(1); }).value;
    ASSERT_NE(id, 0u) << error_;
    registration.lend(id, true);
    for (int i = 0; i < 200; ++i) {
        ev_.set();
        std::this_thread::yield();
        ASSERT_TRUE(ev_.tryTake()) << i;
    }
    registration.lend(id, false);
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return calls.load() == 1; }));

    std::atomic<std::int64_t> until{static_cast<std::int64_t>(jx::os::counterNs()) + 3'600'000'000'000};
    registration.lease(id, &until);
    for (int i = 0; i < 200; ++i) {
        ev_.set();
        std::this_thread::yield();
        ASSERT_TRUE(ev_.tryTake()) << i;
    }
    until.store(static_cast<std::int64_t>(jx::os::counterNs()));
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return calls.load() == 2; }));
    registration.remove(id, RemoveMode::WaitForCallbacks);
}

TEST_F(WaitRegistrationTest, SemaphoreFiresOncePerCountAndObjectsDoNotStarveEachOther)
{
    jx::os::NamedSemaphore sem;
    ASSERT_TRUE(sem.createOrOpen("sem", 0, 100));
    jx::os::WaitRegistration registration;
    std::atomic<int> semCalls{0}, evCalls{0};
    const auto a = registration.add(sem, [&] { semCalls.fetch_add(1); }).value;
    const auto b = registration.add(ev_, [&] { evCalls.fetch_add(1); }).value;
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(sem.release(5));
    ev_.set();
    EXPECT_TRUE(spinUntil([&] { return semCalls.load() == 5 && evCalls.load() == 1; }));
    EXPECT_EQ(registration.count(), 2u);
}

TEST_F(WaitRegistrationTest, RemoveWaitsForACallbackInFlight)
{
    jx::os::WaitRegistration registration;
    std::atomic<bool> entered{false}, removing{false}, finished{false};
    const auto id = registration.add(ev_, [&] {
        entered = true;
        while (!removing)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        finished = true;
    }).value;
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return entered.load(); }));
    bool finishedWhenRemoved = false;
    std::thread remover([&] {
        removing = true;
        registration.remove(id, RemoveMode::WaitForCallbacks);
        finishedWhenRemoved = finished.load();
    });
    remover.join();
    EXPECT_TRUE(finishedWhenRemoved);
}

TEST_F(WaitRegistrationTest, RemoveFromItsOwnCallbackDoesNotWaitForItself)
{
    jx::os::WaitRegistration registration;
    std::atomic<std::uint64_t> id{0};
    std::atomic<int> calls{0};
    id = registration.add(ev_, [&] {
        registration.remove(id.load(), RemoveMode::WaitForCallbacks);
        calls.fetch_add(1);
    }).value;
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(registration.count(), 0u);
}

TEST_F(WaitRegistrationTest, RejectsClosedObjectsAndEmptyCallbacks)
{
    jx::os::WaitRegistration registration;
    jx::os::NamedEvent closed;
    EXPECT_EQ(registration.add(closed, [] {}).value, 0u);
    EXPECT_EQ(registration.add(ev_, {}).value, 0u);
    registration.remove(0, RemoveMode::WaitForCallbacks);
    registration.remove(12345, RemoveMode::DontWait);
}

TEST_F(WaitRegistrationTest, CallbackInAnotherProcessAnswersASet)
{
    jx::os::NamedEvent ping, pong;
    ASSERT_TRUE(ping.createOrOpen("ping", EventReset::Auto, EventState::NotSignalled));
    ASSERT_TRUE(pong.createOrOpen("pong", EventReset::Auto, EventState::NotSignalled));
    Child child;
    ASSERT_TRUE(child.start({"echo", "ping", "pong"}));
    ASSERT_TRUE(child.expectLine("ready"));
    for (int i = 0; i < 100; ++i) {
        ping.set();
        ASSERT_EQ(pong.wait(10000).status, WaitStatus::Signalled) << i;
    }
    child.closeInput();
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(status, 0);
}

// One waiter thread sleeps on at most 127 objects plus its own word; more watches start
// more waiter threads, and every one of them still fires exactly once per set.
TEST_F(WaitRegistrationTest, HoldsAThousandWatchesInOneProcess)
{
    constexpr int kWatches = 1000;
    jx::os::WaitRegistration registration;
    std::vector<jx::os::NamedEvent> events(kWatches);
    std::vector<std::atomic<int>> calls(kWatches);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
        ASSERT_TRUE(events[i].createOrOpen("w" + std::to_string(i), EventReset::Auto,
                                           EventState::NotSignalled)) << error_;
        ids.push_back(registration.add(events[i], [&calls, i] { calls[i].fetch_add(1); }).value);
        ASSERT_NE(ids.back(), 0u) << error_;
    }
    EXPECT_EQ(registration.count(), static_cast<std::size_t>(kWatches));
    EXPECT_EQ(registration.waiterThreads(), (kWatches + 126u) / 127u);
    for (int i = kWatches - 1; i >= 0; --i)
        events[i].set();
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c.load() >= 1; });
    }));
    // Once more after every set: nothing fires twice.
    for (int i = 0; i < kWatches; i += 97) {
        events[i].set();
        ASSERT_TRUE(spinUntil([&] { return calls[i].load() == 2; })) << i;
    }
    for (int i = 0; i < kWatches; ++i)
        EXPECT_EQ(calls[i].load(), i % 97 == 0 ? 2 : 1) << i;
    for (const auto id : ids)
        registration.remove(id, RemoveMode::WaitForCallbacks);
    EXPECT_EQ(registration.count(), 0u);
}

// Removing some watches while the others fire: a removed one never runs after remove
// returns, the rest each run once per set, and a freed place is used again.
TEST_F(WaitRegistrationTest, RemoveWhileOthersFireAcrossWaiterThreads)
{
    constexpr int kWatches = 300;
    jx::os::WaitRegistration registration;
    std::vector<jx::os::NamedEvent> events(kWatches);
    std::vector<std::atomic<int>> calls(kWatches);
    std::vector<std::atomic<bool>> removed(kWatches);
    std::atomic<int> lateCalls{0};
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
        ASSERT_TRUE(events[i].createOrOpen("r" + std::to_string(i), EventReset::Auto,
                                           EventState::NotSignalled)) << error_;
        ids.push_back(registration.add(events[i], [&, i] {
            if (removed[i].load())
                lateCalls.fetch_add(1);
            calls[i].fetch_add(1);
        }).value);
        ASSERT_NE(ids.back(), 0u) << error_;
    }
    std::thread setter([&] {
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < kWatches; ++i)
                events[i].set();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kWatches; i += 3) {
        registration.remove(ids[i], RemoveMode::WaitForCallbacks);
        removed[i] = true;
    }
    setter.join();
    for (int i = 0; i < kWatches; ++i) {
        if (i % 3 != 0) {
            events[i].set();
            ASSERT_TRUE(spinUntil([&] { return calls[i].load() >= 1; })) << i;
        }
    }
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_EQ(registration.count(), static_cast<std::size_t>(kWatches - 100));
    const std::size_t threads = registration.waiterThreads();
    jx::os::NamedEvent again;
    ASSERT_TRUE(again.createOrOpen("again", EventReset::Auto, EventState::NotSignalled));
    std::atomic<int> againCalls{0};
    const auto againId = registration.add(again, [&] { againCalls.fetch_add(1); }).value;
    ASSERT_NE(againId, 0u) << error_;
    EXPECT_EQ(registration.waiterThreads(), threads);
    again.set();
    EXPECT_TRUE(spinUntil([&] { return againCalls.load() == 1; }));
    registration.remove(againId, RemoveMode::WaitForCallbacks);
    for (int i = 0; i < kWatches; ++i)
        registration.remove(ids[i], RemoveMode::WaitForCallbacks);
}

// Two callbacks on different waiter threads, each removing the other with
// WaitForCallbacks while both run: one of them must not wait, or neither ends.
TEST_F(WaitRegistrationTest, CallbacksRemovingEachOtherAcrossWaiterThreadsDoNotDeadlock)
{
    // The events outlive the registration (declared first): a waiter thread looks at
    // every registered event until the registration is gone.
    std::vector<jx::os::NamedEvent> fillers(127);
    jx::os::NamedEvent other;
    jx::os::WaitRegistration registration;
    for (int i = 0; i < 126; ++i) {
        ASSERT_TRUE(fillers[i].createOrOpen("f" + std::to_string(i), EventReset::Auto,
                                            EventState::NotSignalled));
        ASSERT_NE(registration.add(fillers[i], [] {}).value, 0u) << error_;
    }
    ASSERT_TRUE(other.createOrOpen("other", EventReset::Auto, EventState::NotSignalled));
    std::atomic<std::uint64_t> firstId{0}, secondId{0};
    std::atomic<int> inside{0}, done{0};
    auto body = [&](std::atomic<std::uint64_t>& victim) {
        inside.fetch_add(1);
        while (inside.load() < 2)
            std::this_thread::yield();
        registration.remove(victim.load(), RemoveMode::WaitForCallbacks);
        done.fetch_add(1);
    };
    firstId = registration.add(ev_, [&] { body(secondId); }).value; // 127th: first thread
    secondId = registration.add(other, [&] { body(firstId); }).value; // second thread
    ASSERT_NE(firstId.load(), 0u);
    ASSERT_NE(secondId.load(), 0u);
    ASSERT_EQ(registration.waiterThreads(), 2u);
    ev_.set();
    other.set();
    EXPECT_TRUE(spinUntil([&] { return done.load() == 2; }));
    EXPECT_EQ(registration.count(), 126u);
}

std::atomic<int> reports{0};
std::atomic<bool> reportNamedTheException{false};

void countReport(std::string_view category, std::string_view message) noexcept
{
    if (category == "jx.core.os.waitregistration" && message.find("probe failure") != std::string_view::npos)
        reportNamedTheException = true;
    reports.fetch_add(1);
}

// A callback that throws is reported (not swallowed), and the waiter thread, which has
// an alternate signal stack, goes on.
TEST_F(WaitRegistrationTest, ThrowingCallbackIsReportedAndTheWaiterGoesOn)
{
    reports = 0;
    reportNamedTheException = false;
    jx::os::setReportHook(&countReport);
    jx::os::WaitRegistration registration;
    std::atomic<int> calls{0};
    std::atomic<std::size_t> altStack{0};
    const auto id = registration.add(ev_, [&] {
        altStack = jx::os::alternateSignalStackSize();
        if (calls.fetch_add(1) == 0)
            throw std::runtime_error("probe failure");
    }).value;
    ASSERT_NE(id, 0u) << error_;
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return reports.load() == 1; }));
    EXPECT_TRUE(reportNamedTheException);
    ev_.set();
    EXPECT_TRUE(spinUntil([&] { return calls.load() == 2; }));
    EXPECT_GT(altStack.load(), 0u);
    registration.remove(id, RemoveMode::WaitForCallbacks);
    jx::os::setReportHook(nullptr);
}

} // namespace

namespace {

// A stray write of 0 over the event's word (any process of the user can write the file)
// loses its sleepers bit, so the next set wakes nobody; the waiter thread's bounded sleep
// still finds the event set.
TEST_F(WaitRegistrationTest, ALostSleepersBitDelaysACallbackButDoesNotLoseIt)
{
    jx::os::WaitRegistration registration;
    std::atomic<int> calls{0};
    const auto id = registration.add(ev_, [&] { calls.fetch_add(1); }).value;
    ASSERT_NE(id, 0u) << error_;
    const int fd = ::open(objectPath("ev").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, jx::os::detail::kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    auto& word = static_cast<jx::os::detail::ObjectHeader*>(map)->sync.word;
    ASSERT_TRUE(spinUntil([&] { return (word.load() & jx::os::detail::kSleepersBit) != 0; }))
        << "the waiter thread never went to sleep";
    // The bit is set just before the sleep starts; a stored 0 before then would only
    // send it round again. Let it reach the kernel (a shorter pause makes the test
    // weaker, never wrong).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    word.store(0);
    ev_.set(); // sees no sleeper, so wakes none
    EXPECT_TRUE(spinUntil([&] { return calls.load() == 1; }, std::chrono::seconds(20)));
    registration.remove(id, RemoveMode::WaitForCallbacks);
    ::munmap(map, jx::os::detail::kHeaderBytes);
}

} // namespace
