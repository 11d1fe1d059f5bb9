// Queued and blocking signal delivery, posted events and deferred deletion across
// threads that each run their own application.
#include "RuntimeTestSupport.h"
#include "core/object/JxEvent.h"
#include "core/object/ObjectTestAccess.h"
#include "core/os/Thread.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxEventLoop.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using jx::JxCoreApplication;
using jx::JxObject;

// A receiver that reports its own end. The counters belong to the test, because the object is gone
// by the time they are read; a null pointer means that nobody asks.
class Probe : public JxObject {
public:
    explicit Probe(std::atomic<int>* deaths = nullptr, std::atomic<std::uint32_t>* diedOn = nullptr)
        : deaths_(deaths), diedOn_(diedOn)
    {
    }
    ~Probe() override
    {
        if (deaths_ != nullptr) {
            ++*deaths_;
        }
        // Written after the count, so another thread may see the death before the thread id. A
        // round trip through the owner's loop settles that.
        if (diedOn_ != nullptr) {
            *diedOn_ = jx::os::currentThreadId();
        }
    }
    // Type 100 is the tests' own event and is consumed here; every other type goes on to the base
    // class.
    bool event(jx::JxEvent* e) override
    {
        if (e->type() == 100) {
            eventThread = jx::os::currentThreadId();
            return true;
        }
        return JxObject::event(e);
    }
    // Zero means no event has come yet, so a test can wait for a nonzero value and then compare
    // it.
    std::atomic<std::uint32_t> eventThread{0};

private:
    std::atomic<int>* deaths_;
    std::atomic<std::uint32_t>* diedOn_;
};

// Asks the worker itself, since the id can only be read on the thread it belongs to. The call
// hands the value back to the caller.
std::uint32_t workerId(WorkerLoop& w)
{
    return w.call([] { return jx::os::currentThreadId(); });
}

TEST(JxObjectDeliveryTest, AutoConnectionQueuesToTheReceiversThread)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop worker;
    // Created on the worker, which makes that thread the receiver's home; the sender below belongs
    // to this one.
    Probe* receiver = worker.call([] { return new Probe; });
    PingSender sender;
    std::atomic<std::uint32_t> ranOn{0};
    std::atomic<int> value{0};
    JxObject::connect(&sender, &PingSender::ping, receiver, [&](int v) {
        value = v;
        ranOn = jx::os::currentThreadId();
    });
    // No connection type was given, so the differing threads decide: the slot is queued to the
    // worker, and this thread turns its own loop until the value arrives.
    sender.ping(41);
    EXPECT_TRUE(spinUntil(app, [&] { return value.load() == 41; }));
    EXPECT_EQ(ranOn.load(), workerId(worker));
    worker.call([&] { delete receiver; });
}

// The signal hops from this thread to the first worker by a queued call, and from there to the
// second by a blocking one. The value goes out as 1 and is relayed as 2.
TEST(JxObjectDeliveryTest, QueuedThenBlockingAcrossThreeThreads)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop first;
    WorkerLoop second;
    Probe* middle = first.call([] { return new Probe; });
    Probe* last = second.call([] { return new Probe; });
    auto* relay = first.call([] { return new PingSender; });
    PingSender origin;
    std::atomic<std::uint32_t> lastRanOn{0};
    std::atomic<std::uint32_t> relayDoneOn{0};
    JxObject::connect(&origin, &PingSender::ping, middle, [&, relay](int v) {
        relay->ping(v + 1); // blocks this worker until the second one ran its slot
        // Copies what the last slot wrote. Had the emit returned before that slot ran, this would
        // store 0 and the wait below would not end well.
        relayDoneOn = lastRanOn.load();
    }, jx::QueuedConnection);
    JxObject::connect(relay, &PingSender::ping, last, [&](int) { lastRanOn = jx::os::currentThreadId(); },
                      jx::BlockingQueuedConnection);
    origin.ping(1);
    EXPECT_TRUE(spinUntil(app, [&] { return relayDoneOn.load() != 0; }));
    EXPECT_EQ(relayDoneOn.load(), workerId(second)); // seen as soon as the blocking emit returned
    // Each object is deleted on the worker that created it, after the chain has finished.
    first.call([&] { delete relay; delete middle; });
    second.call([&] { delete last; });
}

TEST(JxObjectDeliveryTest, BlockingDeliveryCarriesTheExceptionBack)
{
    JxCoreApplication app;
    WorkerLoop worker;
    Probe* receiver = worker.call([] { return new Probe; });
    PingSender sender;
    JxObject::connect(&sender, &PingSender::ping, receiver, [](int) { throw std::runtime_error("slot"); },
                      jx::BlockingQueuedConnection);
    // The slot throws on the worker, but the exception surfaces from the emit on this thread. No
    // loop needs turning here, as the emit itself waits for the slot.
    EXPECT_THROW(sender.ping(1), std::runtime_error);
    worker.call([&] { delete receiver; });
}

TEST(JxObjectDeliveryTest, BlockingDeliveryToAFinishedThreadDoesNotHang)
{
    JxCoreApplication app;
    Probe* receiver = nullptr;
    {
        // The inner scope ends the worker while its receiver lives on, leaving an object whose
        // home thread no longer runs a loop.
        WorkerLoop worker;
        receiver = worker.call([] { return new Probe; });
    } // its application is gone: the record counts as stopped
    PingSender sender;
    std::atomic<std::uint32_t> ranOn{0};
    JxObject::connect(&sender, &PingSender::ping, receiver, [&](int) { ranOn = jx::os::currentThreadId(); },
                      jx::BlockingQueuedConnection);
    sender.ping(1);
    // With no loop left to wait for, the slot ran directly on the emitting thread.
    EXPECT_EQ(ranOn.load(), jx::os::currentThreadId());
    delete receiver;
}

TEST(JxObjectDeliveryTest, DeleteLaterFromAnotherThreadDeletesOnceOnTheOwner)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop worker;
    std::atomic<int> deaths{0};
    std::atomic<std::uint32_t> diedOn{0};
    Probe* probe = worker.call([&] { return new Probe(&deaths, &diedOn); });
    // The worker's loop is held while both requests are made: the first one may not
    // delete the probe before the second call reaches it.
    std::promise<void> release;
    std::atomic<bool> held{false};
    // The flag tells this thread that the worker is now stuck in the task. The gate is a shared
    // future because, unlike a plain one, it can be copied along with the lambda.
    worker.app().post([&held, gate = release.get_future().share()] {
        held = true;
        gate.wait();
    });
    // This wait yields instead of turning the loop, and gives up at the deadline so that a worker
    // that does not start cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(30));
    while (!held.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(held.load());
    probe->deleteLater();
    probe->deleteLater(); // a second request must not delete twice
    // Both requests are in by now; only from here can the worker get round to the deletion.
    release.set_value();
    EXPECT_TRUE(spinUntil(app, [&] { return deaths.load() == 1; }));
    worker.call([] {}); // let any second request run its course
    worker.call([] {});
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(diedOn.load(), workerId(worker));
}

TEST(JxObjectDeliveryTest, PostEventFromAnotherThreadIsDeliveredOnTheReceiversThread)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop worker;
    Probe* probe = worker.call([] { return new Probe; });
    app.postEvent(probe, new jx::JxEvent(100), 0);
    EXPECT_TRUE(spinUntil(app, [&] { return probe->eventThread.load() != 0; }));
    EXPECT_EQ(probe->eventThread.load(), workerId(worker));
    worker.call([&] { delete probe; });
}

TEST(JxObjectDeliveryTest, PriorityEventGoesFirstAndDeadReceiverGetsNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<int> order;
    // Writes to a plain vector without a lock: the recorders live on this thread, and their events
    // are delivered when this thread turns the loop.
    class Recorder : public JxObject {
    public:
        explicit Recorder(std::vector<int>& o) : order_(o) {}
        bool event(jx::JxEvent* e) override
        {
            order_.push_back(e->type());
            return true;
        }

    private:
        std::vector<int>& order_;
    };
    Recorder rec(order);
    auto* dead = new Recorder(order);
    app.postEvent(&rec, new jx::JxEvent(100), 0);
    app.postEvent(&rec, new jx::JxEvent(101), 1);
    app.postEvent(dead, new jx::JxEvent(102), 0);
    // Deleted before the loop has turned, so event 102 is still pending and must be dropped rather
    // than delivered to a dead object.
    delete dead;
    app.postEvent(nullptr, new jx::JxEvent(103), 0);
    app.postEvent(&rec, nullptr, 0);
    app.postEvent(&rec, new jx::JxEvent(104), 0);
    EXPECT_TRUE(spinUntil(app, [&] { return order.size() == 3; }));
    // 101 has the higher priority and overtakes 100, which was posted first; 100 and 104 share a
    // priority and keep their order. 102, 103 and the null event leave no trace.
    EXPECT_EQ(order, (std::vector<int>{101, 100, 104}));
}

TEST(JxObjectDeliveryTest, TaskForADeadThreadFromAThreadWithoutLoopGoesToTheFallback)
{
    std::atomic<std::uint32_t> ranOn{0};
    std::uint32_t caller = 0;
    // A bare thread without an application, so there is no loop on the calling side that could
    // take the task.
    std::thread plain([&] {
        caller = jx::os::currentThreadId();
        jx::JxObjectTestAccess::queueOnThread(nullptr, [&] { ranOn = jx::os::currentThreadId(); });
    });
    // The join makes the caller's id readable without an atomic. The task may still be on its way,
    // which is why its result is waited for separately.
    plain.join();
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (ranOn.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_NE(ranOn.load(), 0u);
    EXPECT_NE(ranOn.load(), caller);
    jx::atomic::Thread* fallback = jx::atomic::Thread::fallback();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->name(), "JxFallbackCoreThread");
    EXPECT_EQ(fallback->osThreadId(), ranOn.load());
    // Asking again yields the same thread, not a fresh one per request.
    EXPECT_EQ(jx::atomic::Thread::fallback(), fallback);
}

TEST(JxObjectDeliveryTest, AdoptedRecordForgetsItsApplication)
{
    jx::atomic::Thread* record = nullptr;
    {
        JxCoreApplication app;
        record = jx::atomic::Thread::current();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->name(), "MainThread");
        EXPECT_EQ(jx::atomic::ThreadTestAccess::application(*record), &app);
        EXPECT_TRUE(record->isRunning());
    }
    // The record is read after its application has ended: it belongs to the thread and outlives
    // the application, of which it must keep no pointer.
    EXPECT_EQ(jx::atomic::ThreadTestAccess::application(*record), nullptr);
    EXPECT_FALSE(record->isRunning());
    JxCoreApplication again;
    // A second application on the same thread takes over the existing record instead of getting a
    // new one.
    EXPECT_EQ(jx::atomic::Thread::current(), record);
    EXPECT_EQ(jx::atomic::ThreadTestAccess::application(*record), &again);
}

// A deletion asked for while the object's own code waits in a nested loop is held until
// that wait is over; the code resumes inside a live object.
TEST(JxObjectDeliveryTest, DeleteLaterDuringTheObjectsOwnWaitIsHeldBack)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> deaths{0};
    auto* probe = new Probe(&deaths);
    jx::JxEventLoop loop;
    bool resumedAlive = false;
    bool resumed = false;
    app.post([&] {
        // The task stops here in a nested loop, and the posts made below run while it waits.
        loop.exec();
        resumedAlive = JxObject::isAlive(probe) && deaths == 0;
        resumed = true;
    });
    app.post([&] { probe->deleteLater(); });
    bool turned = false;
    // Each post is made from inside the one before, so the loop must come round several times
    // after the deletion request. A deletion that was not held back would have had its chance by
    // then.
    app.post([&] { app.post([&] { app.post([&] { turned = true; }); }); });
    EXPECT_TRUE(spinUntil(app, [&] { return turned; }));
    EXPECT_EQ(deaths.load(), 0); // held while the wait lasts
    loop.exit(0);
    // Ending the wait lets the task resume and note that the probe is alive; the held deletion
    // follows, exactly once.
    EXPECT_TRUE(spinUntil(app, [&] { return resumed && deaths.load() == 1; }));
    EXPECT_TRUE(resumedAlive);
}

} // namespace
