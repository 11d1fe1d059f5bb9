// Object events: posting them to a thread's queues, delivering them, and notify with
// its filters.
#include "core/runtime/JxCoreApplication.h"

#include "core/object/JxEvent.h"
#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Thread.h"

namespace jx {

// Carries an event to the thread its receiver lives on, queues it there and delivers it through
// the filters. postEvent hands an event for another thread to that thread as a task, which posts
// it again from there; otherwise it goes straight to a queue, or is held back if it is a deletion
// and waits are active. takeEvent_ and deliverEvent_ later pass queued entries to notify. The
// receiver's serial travels with the event, so one whose receiver has died since is deleted
// undelivered.
void JxCoreApplication::postEvent(JxObject* receiver, JxEvent* event, int priority)
{
    if (event == nullptr) {
        return;
    }
    // Owned before the receiver is checked, so an event posted to a null receiver is deleted on
    // return.
    std::unique_ptr<JxEvent> owned(event);
    if (receiver == nullptr) {
        return;
    }
    if (JxObject::isAlive(receiver)) {
        jx::atomic::Thread* target = receiver->thread();
        // A thread whose OS id is still 0 counts as another thread, so its events go through post
        // too.
        if (target != nullptr && jx::atomic::Thread::isAlive(target) &&
            (target->osThreadId() == 0 || target->osThreadId() != jx::os::currentThreadId())) {
            const std::uint64_t serial = receiver->serial();
            auto carried = std::make_shared<std::unique_ptr<JxEvent>>(std::move(owned));
            // Object events are never refused; false only means the thread keeps it
            // until its application exists.
            (void)target->post(
                [receiver, serial, carried, priority] {
                    JxCoreApplication* there = instance();
                    if (there != nullptr && JxObject::isAlive(receiver, serial)) {
                        there->postEvent(receiver, carried->release(), priority);
                    }
                },
                jx::atomic::PostAdmission::Kept);
            return;
        }
    }
    if (owned->type() == JxEvent::DeferredDelete) {
        // Not while code that was waiting when the deletion came still waits: it would
        // resume inside a deleted object.
        std::lock_guard lock(waitsMutex_);
        if (!activeWaits_.empty()) {
            auto carried = std::make_shared<std::unique_ptr<JxEvent>>(std::move(owned));
            // Snapshots the waits active now. With waits 3 and 5 active, the deletion is queued
            // once both have ended; a wait 6 begun later does not delay it.
            held_.push_back(HeldTask{{activeWaits_.begin(), activeWaits_.end()},
                                     [this, receiver, carried, priority] {
                                         queueEventLocally_(receiver, std::move(*carried), priority);
                                     }});
            return;
        }
    }
    queueEventLocally_(receiver, std::move(owned), priority);
}

void JxCoreApplication::queueEventLocally_(JxObject* receiver, std::unique_ptr<JxEvent> event, int priority)
{
    // Serial 0 marks a receiver already dead at this point; deliverEvent_ then drops the event
    // without calling notify.
    const std::uint64_t serial = JxObject::isAlive(receiver) ? receiver->serial() : 0;
    {
        std::lock_guard lock(eventsMutex_);
        (priority > 0 ? priorityEvents_ : normalEvents_).push_back(QueuedEvent{receiver, serial, std::move(event)});
        queuedEvents_.fetch_add(1, std::memory_order_release);
    }
    wait_.notify();
}

bool JxCoreApplication::takeEvent_(std::deque<QueuedEvent>& queue, QueuedEvent& out)
{
    std::lock_guard lock(eventsMutex_);
    if (queue.empty()) {
        return false;
    }
    out = std::move(queue.front());
    queue.pop_front();
    queuedEvents_.fetch_sub(1, std::memory_order_release);
    return true;
}

void JxCoreApplication::deliverEvent_(QueuedEvent& queued)
{
    std::unique_ptr<JxEvent> event = std::move(queued.event); // deleted also when notify throws
    if (queued.serial != 0 && event && JxObject::isAlive(queued.receiver, queued.serial)) {
        (void)notify(queued.receiver, event.get());
    }
}

bool JxCoreApplication::notify(JxObject* receiver, JxEvent* event)
{
    if (receiver == nullptr || event == nullptr || !JxObject::isAlive(receiver)) {
        return false;
    }
    const std::uint64_t serial = receiver->serial();
    // Restores the flag on every way out, exceptions included, so a nested notify of the same
    // event leaves it set for the outer one. The event must therefore outlive this call.
    struct Marker {
        JxEvent* event;
        bool saved;
        ~Marker() { event->setInDispatch(saved); }
    } marker{event, event->isInDispatch()};
    event->setInDispatch(true);
    // Runs from the back of the list. The serial is checked again for each entry because an
    // earlier filter may have destroyed the receiver.
    for (auto it = eventFilters_.rbegin(); it != eventFilters_.rend(); ++it) {
        JxObject* filter = *it;
        if (filter == nullptr || !JxObject::isAlive(filter) || !JxObject::isAlive(receiver, serial)) {
            continue;
        }
        jx::atomic::Thread* tf = filter->thread();
        jx::atomic::Thread* tr = receiver->thread();
        if (tf != nullptr && tr != nullptr && tf != tr && !jx::atomic::Thread::sameThread(tf, tr)) {
            continue;
        }
        if (filter->eventFilter(receiver, event)) {
            event->accept();
            return true;
        }
    }
    if (JxObject::applyEventFilters_({}, receiver, event)) {
        event->accept();
        return true;
    }
    // A filter may have destroyed the receiver without consuming the event; the result is then
    // false.
    return JxObject::isAlive(receiver, serial) ? receiver->event(event) : false;
}

} // namespace jx
