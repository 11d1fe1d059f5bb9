/*
 * Copies events through each class's copy constructor and delivers one inline to its receiver. An
 * application hook that takes the event decides the result; otherwise the receiver's filters run
 * before its handler.
 */
#include "core/object/JxEvent.h"

#include "core/object/JxObject.h"
#include "core/object/JxRuntimeHooks.h"

namespace jx {

JxEvent* JxEvent::clone() const
{
    return new JxEvent(*this);
}

JxChildEvent* JxChildEvent::clone() const
{
    return new JxChildEvent(*this);
}

JxDeferredDeleteEvent* JxDeferredDeleteEvent::clone() const
{
    return new JxDeferredDeleteEvent(*this);
}

namespace detail {

bool sendEvent(JxObject* receiver, JxEvent* event)
{
    if (receiver == nullptr || event == nullptr || !JxObject::isAlive(receiver))
        return false;
    if (auto* hooks = runtimeHooks()) {
        bool result = false;
        if (hooks->notifyInCurrentApplication(receiver, event, result))
            return result;
    }
    if (!receiver->hasEventFilters_())
        return receiver->event(event); // nothing ran since the liveness check
    // Read before the filters run: one of them may delete the receiver, and a new object may then
    // occupy its address.
    const std::uint64_t serial = receiver->serial();
    if (JxObject::applyEventFilters_(receiver, event))
        return true;
    return JxObject::isAlive(receiver, serial) ? receiver->event(event) : false;
}

} // namespace detail

} // namespace jx
