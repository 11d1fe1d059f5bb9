// Thread records that start their own OS thread: its application, loop, start and
// finished functions, quitting, and destruction while it runs.
#include "RuntimeTestSupport.h"

#include "core/object/JxConnection.h"
#include "core/object/ObjectTestAccess.h"
#include "core/os/Thread.h"
#include "core/runtime/JxRuntimeLog.h"
#include "core/runtime/JxTimer.h"
#include "support/JxTestTime.h"
#include "support/JxThreadIdReuse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using jx::JxCoreApplication;
using jx::JxObject;
using jx::atomic::Thread;
using jx::atomic::PostResult;

namespace {

// Spins (yielding) until cond holds or the deadline passes.
template <class F>
bool yieldUntil(F cond, int limitMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::milliseconds(limitMs));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        std::this_thread::yield();
    }
    return true;
}

// Runs fn on the record's thread and waits for its answer (bounded).
template <class F>
auto callOn(Thread& thread, F fn) -> decltype(fn())
{
    using R = decltype(fn());
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<R>();
    EXPECT_EQ(thread.post([fn, done, result] {
        *result = fn();
        done->store(true);
    }), PostResult::Accepted);
    EXPECT_TRUE(yieldUntil([&] { return done->load(); }));
    return *result;
}

} // namespace

TEST(JxThreadRecordTest, StartRunsPostedWorkOnItsOwnApplication)
{
    Thread worker("Worker");
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(worker.startedReported());
    EXPECT_EQ(worker.osThreadId(), 0u);
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(worker.isRunning());
    EXPECT_TRUE(worker.startedReported());
    EXPECT_FALSE(worker.isAdopted());
    ASSERT_NE(worker.osThreadId(), 0u);
    EXPECT_NE(worker.osThreadId(), jx::os::currentThreadId());
    EXPECT_TRUE(worker.start()); // already running: nothing more

    struct Seen {
        std::uint32_t id = 0;
        Thread* current = nullptr;
        bool boundHere = false;
    };
    const Seen seen = callOn(worker, [] {
        JxCoreApplication* app = JxCoreApplication::instance();
        return Seen{jx::os::currentThreadId(), Thread::current(),
                    app != nullptr && app->threadRecord() == Thread::current()};
    });
    EXPECT_EQ(seen.id, worker.osThreadId());
    EXPECT_EQ(seen.current, &worker);
    EXPECT_TRUE(seen.boundHere);
}

TEST(JxThreadRecordTest, WorkPostedBeforeTheApplicationRunsThereInOrder)
{
    Thread worker("Early");
    std::mutex m;
    std::vector<int> order;
    std::vector<std::uint32_t> ranOn;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(worker.post([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            ranOn.push_back(jx::os::currentThreadId());
        }), PostResult::Pending) << "no application yet: the task waits in the record";
    }
    std::atomic<bool> startSawApplication{false};
    worker.setStartFunction([&] { startSawApplication = JxCoreApplication::instance() != nullptr; });
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(yieldUntil([&] {
        std::lock_guard lock(m);
        return order.size() == 3;
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (std::uint32_t id : ranOn)
        EXPECT_EQ(id, worker.osThreadId());
    EXPECT_TRUE(startSawApplication.load());
}

TEST(JxThreadRecordTest, QueuedSignalReachesAnObjectMadeOnTheStartedThread)
{
    Thread worker("Receiver");
    ASSERT_TRUE(worker.start());
    JxObject* receiver = callOn(worker, [] { return new JxObject; });
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->thread(), &worker);

    PingSender sender;
    std::atomic<int> got{0};
    std::atomic<std::uint32_t> ranOn{0};
    JxObject::connect(&sender, &PingSender::ping, receiver, [&](int v) {
        ranOn = jx::os::currentThreadId();
        got = v;
    }, jx::QueuedConnection);
    sender.ping(7);
    ASSERT_TRUE(yieldUntil([&] { return got.load() == 7; }));
    EXPECT_EQ(ranOn.load(), worker.osThreadId());
    EXPECT_TRUE(callOn(worker, [receiver] {
        delete receiver;
        return true;
    }));
}

TEST(JxThreadRecordTest, RequestQuitEndsTheLoopAndRunsTheFinishedFunction)
{
    // Declared first: the finished function may run in the destructor.
    std::atomic<int> finished{0};
    std::atomic<bool> applicationGoneWhenFinished{false};
    Thread worker("Quitter");
    worker.setFinishedFunction([&] {
        applicationGoneWhenFinished = JxCoreApplication::instance() == nullptr;
        ++finished;
    });
    ASSERT_TRUE(worker.start());
    worker.requestQuit();
    EXPECT_TRUE(worker.stopRequested());
    ASSERT_TRUE(yieldUntil([&] { return finished.load() == 1; }));
    EXPECT_TRUE(applicationGoneWhenFinished.load());
    ASSERT_TRUE(yieldUntil([&] { return !worker.isRunning(); }));
    EXPECT_EQ(jx::atomic::ThreadTestAccess::application(worker), nullptr);
    EXPECT_EQ(worker.post([] {}), PostResult::Refused) << "a finished thread takes no work";

    // A finished record starts again: the old thread is joined first, the flag cleared.
    ASSERT_TRUE(worker.start());
    EXPECT_FALSE(worker.stopRequested());
    EXPECT_TRUE(callOn(worker, [] { return JxCoreApplication::instance() != nullptr; }));
    worker.requestQuit();
    EXPECT_TRUE(yieldUntil([&] { return finished.load() == 2; }));
}

// A quit asked for by the start function keeps the thread from entering its loop: the
// work waiting for it dies unrun and the thread finishes.
TEST(JxThreadRecordTest, RequestQuitBeforeTheLoopSkipsIt)
{
    Thread worker("Short");
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    EXPECT_EQ(worker.post([&] { ran = true; }), PostResult::Pending);
    worker.setStartFunction([&] { worker.requestQuit(); });
    worker.setFinishedFunction([&] { finished = true; });
    EXPECT_TRUE(worker.start());
    ASSERT_TRUE(yieldUntil([&] { return finished.load(); }));
    EXPECT_FALSE(ran.load());
}

TEST(JxThreadRecordTest, StartAndRequestQuitDoNothingOnAnAdoptedRecord)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Thread* record = Thread::current();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isAdopted());
    EXPECT_TRUE(record->startedReported());
    EXPECT_TRUE(record->start());
    record->requestQuit();
    EXPECT_FALSE(record->stopRequested());
    EXPECT_TRUE(app.isRunning());
    std::atomic<bool> ran{false};
    EXPECT_EQ(record->post([&] { ran = true; }), PostResult::Accepted);
    EXPECT_TRUE(spinUntil(app, [&] { return ran.load(); }));
    EXPECT_EQ(record->osThreadId(), jx::os::currentThreadId());
}

// A thread that gets the OS id of an ended application thread is a thread without an
// application: its objects go to the fallback thread, and a timer started there runs
// there instead of making an application nobody runs on the new thread.
TEST(JxThreadRecordTest, AThreadWithAnEndedApplicationThreadsIdHasNoApplication)
{
    std::uint32_t id = 0;
    std::thread([&] {
        JxCoreApplication app;
        ASSERT_NE(Thread::current(), nullptr); // adopted
        id = jx::os::currentThreadId();
    }).join();
    Thread* found = nullptr;
    Thread* bound = nullptr;
    bool madeApplication = true;
    auto fired = std::make_shared<std::atomic<bool>>(false);
    const jx::test::IdReuse reuse = jx::test::runOnThreadWithId(id, [&] {
        found = Thread::current();
        JxObject object;
        bound = object.thread();
        jx::JxTimer::singleShot(0, [fired] { fired->store(true); });
        madeApplication = JxCoreApplication::instance() != nullptr;
    });
    if (reuse != jx::test::IdReuse::Ran)
        GTEST_SKIP() << "no thread could be given the ended thread's id here";
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(bound, Thread::fallback());
    EXPECT_FALSE(madeApplication);
    EXPECT_TRUE(yieldUntil([&] { return fired->load(); }));
}

TEST(JxThreadRecordTest, DestroyingARunningRecordStopsAndJoinsIt)
{
    auto worker = std::make_unique<Thread>("Doomed");
    std::atomic<bool> finished{false};
    worker->setFinishedFunction([&] { finished = true; });
    ASSERT_TRUE(worker->start());
    EXPECT_TRUE(callOn(*worker, [] { return true; }));
    const Thread* address = worker.get();
    worker.reset(); // quits the loop and joins before returning
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(Thread::isAlive(address));
}

TEST(JxThreadRecordTest, DestroyingAnUnstartedOrFinishedRecordIsQuiet)
{
    auto never = std::make_unique<Thread>("Never");
    EXPECT_EQ(never->post([] {}), PostResult::Pending);
    never.reset();
    auto done = std::make_unique<Thread>("Done");
    ASSERT_TRUE(done->start());
    done->requestQuit();
    ASSERT_TRUE(yieldUntil([&] { return !done->isRunning(); }));
    done.reset();
}

TEST(JxThreadRecordTest, RefusedPostIsReportedAndOnlyAcceptedPostsRun)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Thread* record = Thread::current();
    ASSERT_NE(record, nullptr);
    jx::detail::setRuntimeLogSink([](auto, std::string_view, std::string_view) {});
    std::atomic<int> ran{0};
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        accepted += record->post([&] { ran.fetch_add(1); }) == PostResult::Accepted ? 1 : 0;
    }
    jx::detail::setRuntimeLogSink({});
    EXPECT_EQ(accepted, 500); // the pool's limit; the rest were refused and destroyed
    EXPECT_TRUE(spinUntil(app, [&] { return ran.load() == accepted && !app.fiberPool().hasWork(); }));
    EXPECT_EQ(ran.load(), accepted);
}

// A caller that posts again only on Refused (as the RPC server and the configuration
// receipts do) runs its task once when the thread has no application yet.
TEST(JxThreadRecordTest, PendingTaskIsNotPostedTwiceByARetryingCaller)
{
    Thread worker("Later");
    std::atomic<int> ran{0};
    auto task = [&ran] { ran.fetch_add(1); };
    const PostResult first = worker.post(task);
    EXPECT_EQ(first, PostResult::Pending);
    if (first == PostResult::Refused)
        (void)worker.post(task, jx::atomic::PostAdmission::Kept);
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(callOn(worker, [] { return true; })); // runs after the pending task
    EXPECT_EQ(ran.load(), 1);
    worker.requestQuit();
}

// A finished thread keeps nothing it can never run: the tasks are destroyed at once.
TEST(JxThreadRecordTest, FinishedThreadDropsWhatIsPostedToIt)
{
    // Declared first: the second run's finished function may run in the destructor.
    std::atomic<bool> finished{false};
    Thread worker("Over");
    worker.setFinishedFunction([&] { finished = true; });
    ASSERT_TRUE(worker.start());
    worker.requestQuit();
    ASSERT_TRUE(yieldUntil([&] { return finished.load(); }));
    auto held = std::make_shared<int>(0);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(worker.post([held] {}), PostResult::Refused);
        EXPECT_EQ(worker.post([held] {}, jx::atomic::PostAdmission::Kept), PostResult::Refused);
    }
    EXPECT_EQ(held.use_count(), 1);
    // Started again, it takes work again.
    ASSERT_TRUE(worker.start());
    EXPECT_TRUE(callOn(worker, [] { return true; }));
    worker.requestQuit();
}
