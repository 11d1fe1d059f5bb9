/*
 * Checks how a Thread record is attached to an OS thread and found again, and how it keeps tasks
 * and objects. Without runtime hooks a post waits in the record until an application is bound;
 * with ScopedHooks it reaches the queue of a LoopThread. ThrowingHooks covers a runtime that
 * fails. Hooks and most attachments are held by scope objects, because anything left installed or
 * attached would change what later tests on the same thread see.
 */
#include "core/object/JxThreadRecord.h"

#include "core/os/Thread.h"
#include "ObjectTestAccess.h"
#include "ObjectTestSupport.h"
#include "support/JxLogCapture.h"
#include "support/JxThreadIdReuse.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using jx::atomic::Thread;

TEST(AtomicThreadTest, CurrentFindsTheAttachedRecordOnlyOnItsThread)
{
    EXPECT_EQ(Thread::current(), nullptr);
    Thread record("MainThread");
    EXPECT_EQ(record.osThreadId(), 0u);
    jx::test::JxThreadRecordScope attached(record);
    EXPECT_EQ(Thread::current(), &record);
    EXPECT_EQ(record.osThreadId(), jx::os::currentThreadId());
    // Starts as the wrong answer, so the null below can only come from the other thread.
    Thread* elsewhere = &record;
    std::thread([&] { elsewhere = Thread::current(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    attached.detach();
    EXPECT_EQ(Thread::current(), nullptr);
}

// An attachment ends with its OS thread: the id goes to later threads, which must not
// find the record (nor pass for its thread through the same-thread rule).
TEST(AtomicThreadTest, AnAttachmentEndsWithItsThread)
{
    Thread record("Ended");
    std::uint32_t id = 0;
    std::thread([&] {
        record.attachCurrentThread(); // never detached
        id = jx::os::currentThreadId();
    }).join();
    // The end of the thread has reset the id to 0, the value of a record that was never attached.
    EXPECT_EQ(record.osThreadId(), 0u);
    Thread* found = &record;
    bool passesForIt = true;
    const jx::test::IdReuse reuse = jx::test::runOnThreadWithId(id, [&] {
        found = Thread::current();
        // A second record with the reused id: had the ended one kept that id, the two would pass
        // for the same thread.
        Thread here("Here");
        here.setOsThreadId(jx::os::currentThreadId());
        passesForIt = Thread::sameThread(&record, &here);
    });
    // Whether an id can be reused depends on the system, so failing to get it skips the test
    // instead of failing it.
    if (reuse != jx::test::IdReuse::Ran)
        GTEST_SKIP() << "no thread could be given the ended thread's id here";
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(passesForIt);
}

TEST(AtomicThreadTest, LivenessFollowsTheRecordsLifetime)
{
    EXPECT_FALSE(Thread::isAlive(nullptr));
    auto record = std::make_unique<Thread>("T");
    // Kept only as a lookup key; isAlive() is asked about it after the record is gone.
    const Thread* address = record.get();
    EXPECT_TRUE(Thread::isAlive(address));
    record->attachCurrentThread();
    record.reset();
    EXPECT_FALSE(Thread::isAlive(address));
    EXPECT_EQ(Thread::current(), nullptr); // the cache does not outlive the record
}

TEST(AtomicThreadTest, SameThreadRule)
{
    Thread a("A"), b("B"), zero1("Z1"), zero2("Z2");
    // Two records with the same nonzero id count as one thread. Id 0 means no thread, so such a
    // record matches only itself, as zero1 and zero2 show.
    a.setOsThreadId(42);
    b.setOsThreadId(42);
    EXPECT_TRUE(Thread::sameThread(&a, &b));
    EXPECT_TRUE(Thread::sameThread(&zero1, &zero1));
    EXPECT_FALSE(Thread::sameThread(&zero1, &zero2));
    EXPECT_FALSE(Thread::sameThread(&a, nullptr));
}

TEST(AtomicThreadTest, PostsWaitForAnApplicationInOrder)
{
    Thread record("T");
    std::vector<int> order;
    EXPECT_EQ(record.post([&] { order.push_back(1); }), jx::atomic::PostResult::Pending);
    EXPECT_EQ(record.post([&] { order.push_back(2); }), jx::atomic::PostResult::Pending);
    // An empty function is refused at once and never queued, which is why two tasks come back
    // below, not three.
    EXPECT_EQ(record.post({}), jx::atomic::PostResult::Refused);
    int dummy = 0;
    // No hooks: later posts stay pending too.
    auto tasks = jx::atomic::ThreadTestAccess::setApplication(record, &dummy);
    // Binding hands the waiting tasks to the caller, who has to run them, oldest first.
    ASSERT_EQ(tasks.size(), 2u);
    for (auto& t : tasks)
        t();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(AtomicThreadTest, PostsReachTheApplicationThroughTheHooks)
{
    // Declared before the loop so that it is destroyed after it: the loop has stopped by the time
    // the hooks go.
    jxtest::ScopedHooks hooks;
    jxtest::LoopThread loop;
    // 0 means not run yet, as a running thread's id is not 0.
    std::atomic<std::uint32_t> ranOn{0};
    EXPECT_EQ(loop.record()->post([&] { ranOn = jx::os::currentThreadId(); }), jx::atomic::PostResult::Accepted);
    ASSERT_TRUE(jxtest::spinUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), loop.osId());
}

TEST(AtomicThreadTest, ObjectSetIsClearedNotDeleted)
{
    Thread record("T");
    jx::test::JxThreadRecordScope attached(record);
    auto* o = new jx::JxObject;
    EXPECT_EQ(record.objects(), (std::vector<jx::JxObject*>{o}));
    // The record only forgets the object. It does not own it, so the test still has to delete it.
    jx::atomic::ThreadTestAccess::clearObjects(record);
    EXPECT_EQ(record.objectCount(), 0u);
    EXPECT_TRUE(jx::JxObject::isAlive(o));
    delete o;
}

TEST(AtomicThreadTest, QueuedTasksWithoutAnyThreadWaitForARuntime)
{
    jxtest::Sender s;
    jxtest::Receiver r;
    int runs = 0;
    // Neither object has a thread, so the queued call has no queue to go to and is kept instead of
    // being run directly or lost.
    jx::JxObject::connect(&s, &jxtest::Sender::ping, &r, [&] { ++runs; }, jx::QueuedConnection);
    s.ping();
    EXPECT_EQ(runs, 0);
    jxtest::ScopedHooks hooks; // installing hands the kept task over
    ASSERT_EQ(hooks.hooks.orphans.size(), 1u);
    hooks.hooks.orphans[0]();
    EXPECT_EQ(runs, 1);
}

namespace {

// A runtime whose thread steps throw, as one that cannot adopt or start a thread would.
class ThrowingHooks final : public jx::detail::JxRuntimeHooks {
public:
    // Registers its own address, so the destructor must take it out before the object goes.
    ThrowingHooks() { jx::detail::installRuntimeHooks(this); }
    ~ThrowingHooks() override { jx::detail::installRuntimeHooks(nullptr); }
    // Throws a std::exception here and a plain int in createThreadApplication(), so that both ways
    // of logging are covered: with the exception's text, and as "unknown exception".
    Thread* adoptCurrentThread() override { throw std::runtime_error("adoption refused"); }
    Thread* fallbackThread() override { return nullptr; }
    bool postToApplication(void*, std::function<void()>&) override { return false; }
    void postToCurrentApplication(std::function<void()>) override {}
    bool notifyInCurrentApplication(jx::JxObject*, jx::JxEvent*, bool&) override { return false; }
    bool postEventInCurrentApplication(jx::JxObject*, jx::JxEvent*, int) override { return false; }
    void* createThreadApplication() override { throw 42; }
};

} // namespace

TEST(AtomicThreadTest, WhatAHookThrowsIsLoggedAndReadsAsNothingMade)
{
    // Outside the inner block, so that the log is still there once the hooks and the worker are
    // gone.
    jx::test::JxLogCapture log;
    {
        ThrowingHooks hooks;
        Thread::forgetCachedCurrent(); // ask for adoption again
        EXPECT_EQ(Thread::current(), nullptr);
        Thread worker("Worker");
        // Reports the failure through its result; the exception must not get out to the caller.
        EXPECT_FALSE(worker.start());
    }
    const auto adopting = log.matching("Adopting OS thread " + std::to_string(jx::os::currentThreadId()));
    ASSERT_EQ(adopting.size(), 1u);
    EXPECT_NE(adopting[0].find("failed: adoption refused"), std::string::npos) << adopting[0];
    EXPECT_TRUE(log.contains("Thread \"Worker\": making its application failed: unknown exception"));
}
