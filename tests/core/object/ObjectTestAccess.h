// ObjectTestAccess.h: what the tests of objects and thread records read and drive past
// the public face: connection counts, a bare queued hand-over, a record's application
// binding without the runtime, its pending tasks and its object set, a call gate's
// waiting closers.
//   EXPECT_EQ(jx::JxObjectTestAccess::connectionCount(sender), 0u);
//   for (auto& t : jx::atomic::ThreadTestAccess::takePendingTasks(record)) t();
// The calling test's threads, under the rules of the calls they stand for.
#pragma once
#include "core/object/JxCallGate.h"
#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace jx {

struct JxObjectTestAccess {
    static std::size_t connectionCount(const JxObject& object) { return object.connectionCount_(); }
    static int incomingCount(const JxObject& receiver, const JxObject* sender)
    {
        return receiver.incomingCount_(sender);
    }
    static void queueOnThread(jx::atomic::Thread* target, std::function<void()> task)
    {
        JxObject::queueOnThread_(nullptr, target, std::move(task));
    }
};

} // namespace jx

namespace jx::detail {

struct JxCallGateTestAccess {
    // Closers waiting for passes held on other threads.
    static int closersWaiting(JxCallGate& gate)
    {
        std::lock_guard<std::mutex> guard(gate.mutex_);
        return gate.closersWaiting_;
    }
};

} // namespace jx::detail

namespace jx::atomic {

struct ThreadTestAccess {
    static std::vector<std::function<void()>> setApplication(Thread& record, void* application)
    {
        return record.bindApplication_(application);
    }
    static void* application(const Thread& record) { return record.boundApplication_(); }
    static std::vector<std::function<void()>> takePendingTasks(Thread& record) { return record.takePendingTasks_(); }
    static void clearObjects(Thread& record) { record.clearObjects_(); }
};

} // namespace jx::atomic
