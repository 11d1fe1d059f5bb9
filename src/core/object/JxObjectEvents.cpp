// Events, event filters and deferred deletion.
#include "core/object/JxObject.h"

#include "core/object/JxEvent.h"
#include "core/object/JxLiveObjects.h"
#include "core/object/JxRuntimeHooks.h"
#include "core/object/JxThreadRecord.h"

#include <algorithm>
#include <memory>

namespace jx {

bool JxObject::event(JxEvent* event)
{
    if (event == nullptr)
        return false;
    switch (event->type()) {
    case JxEvent::DeferredDelete:
        // Nothing may touch a member after this, and a caller must not use the object once a
        // DeferredDelete event has been handled.
        delete this;
        return true;
    case JxEvent::ChildAdded:
    case JxEvent::ChildRemoved:
        childEvent(static_cast<JxChildEvent*>(event));
        event->accept();
        return true;
    default:
        return false;
    }
}

// Removing first keeps each filter in the list once and moves it to the end. Installing A, B, A
// leaves B, A, and since applyEventFilters_ walks backwards, A is asked first.
void JxObject::installEventFilter(JxObject* filter)
{
    if (filter == nullptr)
        return;
    removeEventFilter(filter);
    eventFilters_.push_back({filter, filter->serial_});
}

void JxObject::removeEventFilter(JxObject* filter)
{
    eventFilters_.erase(std::remove_if(eventFilters_.begin(), eventFilters_.end(),
                                       [filter](const FilterEntry& e) { return e.filter == filter; }),
                        eventFilters_.end());
}

// Returns true as soon as one filter claims the event; the filters installed earlier are then not
// asked.
bool JxObject::applyEventFilters_(JxObject* object, JxEvent* event)
{
    if (object == nullptr || event == nullptr)
        return false;
    const std::uint64_t objectSerial = detail::liveObjects().serialOf(object);
    if (objectSerial == 0)
        return false;
    // The count is taken once; a filter may change the list, so each step re-checks.
    const std::size_t count = object->eventFilters_.size();
    // With three filters, i takes the values 2, 1, 0. The test reads i before decrementing it, so
    // the unsigned index stops correctly at zero.
    for (std::size_t i = count; i-- > 0;) {
        // An earlier filter may have deleted the object, so this has to come before its list is
        // read again.
        if (!isAlive(object, objectSerial))
            return false;
        if (i >= object->eventFilters_.size())
            continue;
        // Copied, because the filter may change the vector during the call and invalidate a
        // reference into it.
        const FilterEntry entry = object->eventFilters_[i];
        if (entry.filter == nullptr || !isAlive(entry.filter, entry.serial))
            continue;
        atomic::Thread* tf = entry.filter->thread();
        atomic::Thread* to = object->thread();
        // A filter belonging to a different thread is passed over; if either side has no thread,
        // the filter still runs.
        if (tf != nullptr && to != nullptr && tf != to && !atomic::Thread::sameThread(tf, to))
            continue;
        if (entry.filter->eventFilter(object, event))
            return true;
    }
    return false;
}

// Runs some time after deleteLater, so the object may already be gone. If there are no hooks or
// the post is refused, the unique_ptr frees the event and the object is deleted right here.
void JxObject::deferredDeleteStep_(JxObject* object, std::uint64_t serial)
{
    if (!isAlive(object, serial))
        return;
    auto event = std::make_unique<JxDeferredDeleteEvent>();
    if (auto* hooks = detail::runtimeHooks()) {
        if (hooks->postEventInCurrentApplication(object, event.get(), 0)) {
            event.release(); // the application owns it now
            return;
        }
    }
    delete object;
}

void JxObject::deleteLater()
{
    // The object's own thread comes first, then the calling thread, then the fallback.
    atomic::Thread* t = thread();
    if (t == nullptr)
        t = atomic::Thread::current();
    if (t == nullptr)
        t = atomic::Thread::fallback();
    JxObject* object = this;
    const std::uint64_t serial = serial_;
    if (t != nullptr) {
        // Kept, never refused; false only means the record holds it until its
        // application exists.
        (void)t->post([object, serial] { deferredDeleteStep_(object, serial); }, atomic::PostAdmission::Kept);
        return;
    }
    // With no thread to post to, the step runs inside this call, so the object may be gone when
    // deleteLater returns.
    deferredDeleteStep_(object, serial);
}

} // namespace jx
