// Emission: the per-connection delivery decision, queued hand-over and blocking delivery.
#include "core/object/JxObject.h"

#include "core/object/JxLiveObjects.h"
#include "core/object/JxRuntimeHooks.h"
#include "core/object/JxThreadRecord.h"
#include "core/platform/os/Thread.h"

#include <condition_variable>

namespace jx {

namespace detail {

atomic::Thread* EmissionContext::callingThread() noexcept
{
    if (!callingKnown_) {
        calling_ = atomic::Thread::current();
        callingKnown_ = true;
    }
    return calling_;
}

Delivery EmissionContext::plan(int type, JxObject* receiver)
{
    Delivery d;
    if (receiver != nullptr) {
        bool senderAlive = false;
        d.receiverSerial = liveObjects().serialAndSender(receiver, sender_, serial_, senderAlive);
        if (d.receiverSerial == 0)
            return d; // dead receiver: nothing runs or is posted
        d.receiver = receiver;
        d.senderMark = senderAlive ? sender_ : nullptr;
    }
    switch (type) {
    case DirectConnection:
        d.kind = Delivery::Now;
        return d;
    case QueuedConnection:
        d.kind = Delivery::Queue;
        d.target = receiver ? receiver->thread() : nullptr;
        return d;
    case BlockingQueuedConnection:
        d.kind = Delivery::Block;
        d.target = receiver ? receiver->thread() : nullptr;
        return d;
    default:
        break;
    }
    // Auto: at once when there is no receiver, the receiver has no live thread, or the
    // calling thread is the receiver's; otherwise on the receiver's thread. The sender's
    // affinity plays no part: a slot must not run on a foreign thread while the
    // receiver's own thread works on the receiver.
    d.kind = Delivery::Now;
    if (receiver == nullptr || receiver->affinity_ == nullptr)
        return d;
    atomic::Thread* rt = receiver->affinity_;
    atomic::Thread* calling = callingThread();
    if (rt == calling) // the calling thread's own record is alive
        return d;
    if (!atomic::Thread::isAlive(rt))
        return d;
    if (calling != nullptr && atomic::Thread::sameThread(rt, calling))
        return d;
    // Another thread's, or the calling thread has no record: queue.
    d.kind = Delivery::Queue;
    d.target = rt;
    return d;
}

} // namespace detail

bool JxObject::beginDelivery_(JxObject* receiver, std::uint64_t receiverSerial, JxObject* sender,
                              std::uint64_t senderSerial)
{
    if (receiver == nullptr)
        return true;
    bool senderAlive = false;
    const std::uint64_t serial = detail::liveObjects().serialAndSender(receiver, sender, senderSerial, senderAlive);
    if (serial == 0 || serial != receiverSerial)
        return false; // the receiver died (or another object took its address)
    receiver->currentSender_ = senderAlive ? sender : nullptr;
    return true;
}

void JxObject::queueOnThread_(JxObject*, atomic::Thread* target, std::function<void()> task)
{
    if (!task)
        return;
    if (target != nullptr && atomic::Thread::isAlive(target)) {
        target->post(std::move(task));
        return;
    }
    if (atomic::Thread* calling = atomic::Thread::current()) {
        calling->post(std::move(task));
        return;
    }
    if (atomic::Thread* fallback = atomic::Thread::fallback()) {
        fallback->post(std::move(task));
        return;
    }
    if (auto* hooks = detail::runtimeHooks()) {
        hooks->postToCurrentApplication(std::move(task));
        return;
    }
    detail::keepTaskWithoutRuntime(std::move(task));
}

namespace {

struct BlockingState {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;

    void finish()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            done = true;
        }
        doneChanged.notify_all();
    }
};

// Releases the waiter when the task has run, when it threw, and when the task is dropped
// without running (its thread stopped): a waiter must never hang on a lost task.
struct Completion {
    std::shared_ptr<BlockingState> state;
    ~Completion()
    {
        if (state)
            state->finish();
    }
};

} // namespace

void JxObject::executeBlocking_(atomic::Thread* target, std::function<void()> task)
{
    if (!task)
        throw std::bad_function_call();
    atomic::Thread* calling = atomic::Thread::current();
    const bool inline_ = target == nullptr || !atomic::Thread::isAlive(target) || !target->isRunning() ||
                         target == calling || (calling != nullptr && atomic::Thread::sameThread(target, calling)) ||
                         (target->osThreadId() != 0 && target->osThreadId() == os::currentThreadId());
    if (inline_) {
        task();
        return;
    }
    auto state = std::make_shared<BlockingState>();
    auto completion = std::make_shared<Completion>();
    completion->state = state;
    queueOnThread_(nullptr, target, [task = std::move(task), completion]() mutable {
        struct Finish {
            std::shared_ptr<Completion>& c;
            ~Finish() { c->state->finish(); }
        } finish{completion};
        task();
    });
    completion.reset();
    std::unique_lock<std::mutex> guard(state->mutex);
    state->doneChanged.wait(guard, [&] { return state->done; });
}

void JxObject::executeBlockingOnThread(atomic::Thread* target, std::function<void()> task)
{
    executeBlocking_(target, std::move(task));
}

} // namespace jx
