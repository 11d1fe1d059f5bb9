// Emission: the per-connection delivery decision, queued hand-over and blocking delivery.
#include "core/object/JxObject.h"

#include "core/object/JxLiveObjects.h"
#include "core/object/JxRuntimeHooks.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Thread.h"

#include "core/os/Fiber.h"

#include <condition_variable>
#include <exception>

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

Delivery EmissionContext::plan(int type, JxObject* receiver, std::uint64_t receiverSerial)
{
    Delivery d;
    if (type < AutoConnection || type > BlockingQueuedConnection)
        type = AutoConnection;
    if (receiver == nullptr) {
        // No receiver, so no receiver thread: auto runs at once.
        d.kind = type == QueuedConnection ? Delivery::Queue
               : type == BlockingQueuedConnection ? Delivery::Block
                                                  : Delivery::Now;
        return d;
    }
    // Looked up before the registry hold: adopting a thread may build objects.
    atomic::Thread* calling = type == AutoConnection ? callingThread() : nullptr;
    // Everything that touches the receiver's memory happens inside the registry hold: a
    // receiver dying on another thread cannot get past its first step meanwhile. The
    // serial check keeps a newer object made at the receiver's address out.
    const bool alive = liveObjects().inspect(receiver, receiverSerial, sender_, serial_, [&](bool senderAlive) {
        atomic::Thread* affinity = receiver->affinity_;
        // The calling thread's own record is alive; others are asked only when needed.
        auto live = [&] { return affinity != nullptr && (affinity == calling || atomic::Thread::isAlive(affinity)); };
        switch (type) {
        case DirectConnection:
            d.kind = Delivery::Now;
            break;
        case QueuedConnection:
            d.kind = Delivery::Queue;
            d.target = live() ? affinity : nullptr;
            break;
        case BlockingQueuedConnection:
            d.kind = Delivery::Block;
            d.target = live() ? affinity : nullptr;
            break;
        default:
            // Auto: at once when the receiver has no live thread or the calling thread
            // is the receiver's; otherwise queued there (also when the calling thread
            // has no record). The sender's affinity plays no part: a slot must not run
            // on a foreign thread while the receiver's own thread works on it.
            if (affinity == nullptr || affinity == calling || !live() ||
                (calling != nullptr && atomic::Thread::sameThread(affinity, calling))) {
                d.kind = Delivery::Now;
            } else {
                d.kind = Delivery::Queue;
                d.target = affinity;
            }
            break;
        }
        if (d.kind == Delivery::Now)
            receiver->currentSender_.store(senderAlive ? sender_ : nullptr, std::memory_order_relaxed);
    });
    if (!alive) {
        d.kind = Delivery::Skip; // dead receiver: nothing runs or is posted
    } else {
        d.receiver = receiver;
        d.receiverSerial = receiverSerial;
    }
    return d;
}

} // namespace detail

bool JxObject::beginDelivery_(JxObject* receiver, std::uint64_t receiverSerial, JxObject* sender,
                              std::uint64_t senderSerial)
{
    if (receiver == nullptr)
        return true;
    // Not another object reborn at that address.
    return detail::liveObjects().inspect(receiver, receiverSerial, sender, senderSerial, [&](bool senderAlive) {
        receiver->currentSender_.store(senderAlive ? sender : nullptr, std::memory_order_relaxed);
    });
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
    std::exception_ptr error; // what the slot threw, carried back to the emitter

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
        try {
            task();
        } catch (const os::FiberUnwind&) {
            throw; // the target's fiber is being destroyed: let it unwind
        } catch (...) {
            // The emitter gets it; the target's loop does not log it a second time.
            completion->state->error = std::current_exception();
        }
    });
    completion.reset();
    std::unique_lock<std::mutex> guard(state->mutex);
    state->doneChanged.wait(guard, [&] { return state->done; });
    if (state->error)
        std::rethrow_exception(state->error);
}

void JxObject::executeBlockingOnThread(atomic::Thread* target, std::function<void()> task)
{
    executeBlocking_(target, std::move(task));
}

} // namespace jx
