#include "core/os/WaitRegistration.h"

#include "OsTestSupport.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedSemaphore.h"
#include "core/os/Report.h"
#include "core/os/ThreadSetup.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using jx::os::EventReset;
using jx::os::EventState;
using jx::os::RemoveMode;
using jx::os::WaitStatus;
using jx::os::test::Child;

template <typename F>
bool spinUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
        ASSERT_TRUE(ev_.createOrOpen("ev", EventReset::Auto, EventState::NotSignalled, error_));
    }
    jx::os::NamedEvent ev_;
    std::string error_;
};

TEST_F(WaitRegistrationTest, CallbackRunsOncePerSetOfAnAutoResetEvent)
{
    jx::os::WaitRegistration registration;
    std::atomic<int> calls{0};
    const auto id = registration.add(ev_, [&] { calls.fetch_add(1); }, error_);
    ASSERT_NE(id, 0u) << error_;
    for (int i = 1; i <= 3; ++i) {
        ev_.set();
        ASSERT_TRUE(spinUntil([&] { return calls.load() == i; })) << i;
    }
    registration.remove(id, RemoveMode::WaitForCallbacks);
    ev_.set();
    EXPECT_EQ(ev_.wait(1000, error_), WaitStatus::Signalled); // nobody took it after remove
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(WaitRegistrationTest, SemaphoreFiresOncePerCountAndObjectsDoNotStarveEachOther)
{
    jx::os::NamedSemaphore sem;
    ASSERT_TRUE(sem.createOrOpen("sem", 0, 100, error_));
    jx::os::WaitRegistration registration;
    std::atomic<int> semCalls{0}, evCalls{0};
    const auto a = registration.add(sem, [&] { semCalls.fetch_add(1); }, error_);
    const auto b = registration.add(ev_, [&] { evCalls.fetch_add(1); }, error_);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(sem.release(5, error_));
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
    }, error_);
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
    }, error_);
    ev_.set();
    ASSERT_TRUE(spinUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(registration.count(), 0u);
}

TEST_F(WaitRegistrationTest, RejectsClosedObjectsAndEmptyCallbacks)
{
    jx::os::WaitRegistration registration;
    jx::os::NamedEvent closed;
    EXPECT_EQ(registration.add(closed, [] {}, error_), 0u);
    EXPECT_EQ(registration.add(ev_, {}, error_), 0u);
    registration.remove(0, RemoveMode::WaitForCallbacks);
    registration.remove(12345, RemoveMode::DontWait);
}

TEST_F(WaitRegistrationTest, CallbackInAnotherProcessAnswersASet)
{
    jx::os::NamedEvent ping, pong;
    ASSERT_TRUE(ping.createOrOpen("ping", EventReset::Auto, EventState::NotSignalled, error_));
    ASSERT_TRUE(pong.createOrOpen("pong", EventReset::Auto, EventState::NotSignalled, error_));
    Child child;
    ASSERT_TRUE(child.start({"echo", "ping", "pong"}));
    ASSERT_TRUE(child.expectLine("ready"));
    for (int i = 0; i < 100; ++i) {
        ping.set();
        ASSERT_EQ(pong.wait(10000, error_), WaitStatus::Signalled) << i;
    }
    child.closeInput();
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_EQ(status, 0);
}

// The waiter thread sleeps on every registration's word plus its own: 128 in one wait.
TEST_F(WaitRegistrationTest, HoldsAHundredAndTwentySevenWatchesInOneProcess)
{
    constexpr int kWatches = 127;
    jx::os::WaitRegistration registration;
    std::vector<jx::os::NamedEvent> events(kWatches);
    std::vector<std::atomic<int>> calls(kWatches);
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < kWatches; ++i) {
        ASSERT_TRUE(events[i].createOrOpen("w" + std::to_string(i), EventReset::Auto,
                                           EventState::NotSignalled, error_)) << error_;
        ids.push_back(registration.add(events[i], [&calls, i] { calls[i].fetch_add(1); }, error_));
        ASSERT_NE(ids.back(), 0u) << error_;
    }
    jx::os::NamedEvent extra;
    ASSERT_TRUE(extra.createOrOpen("extra", EventReset::Auto, EventState::NotSignalled, error_));
    EXPECT_EQ(registration.add(extra, [] {}, error_), 0u);
    EXPECT_NE(error_.find("127"), std::string::npos) << error_;
    for (int i = kWatches - 1; i >= 0; --i) {
        events[i].set();
        ASSERT_TRUE(spinUntil([&] { return calls[i].load() == 1; })) << i;
    }
    for (const auto id : ids)
        registration.remove(id, RemoveMode::WaitForCallbacks);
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
    }, error_);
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
