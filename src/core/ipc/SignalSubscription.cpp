/*
 * Gives a subscription's registry entry and drain membership back once, whether the handle or its
 * expiry acts first. Moves hand that duty on and zero the source's pollerTaskId_, which disconnect
 * tests, so destroying a moved-from handle does nothing.
 */
#include "core/ipc/SignalSubscription.h"

#include "core/ipc/RegistryTables.h"
#include "core/ipc/SignalChannelDrain.h"

#include <utility>

namespace jx::ipc {

SignalSubscription::~SignalSubscription()
{
    disconnect();
}

SignalSubscription::SignalSubscription(SignalSubscription&& other) noexcept
    : pollerTaskId_(std::exchange(other.pollerTaskId_, 0)), member_(std::move(other.member_)), domain_(std::move(other.domain_)),
      object_(std::move(other.object_)), signal_(std::move(other.signal_)), pid_(other.pid_),
      clientName_(std::move(other.clientName_)), registered_(std::exchange(other.registered_, false)),
      givenBack_(std::move(other.givenBack_))
{
}

SignalSubscription& SignalSubscription::operator=(SignalSubscription&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // The old subscription must be given back before its fields are overwritten, or its member
    // would stay joined with no handle left to remove it.
    disconnect();
    pollerTaskId_ = std::exchange(other.pollerTaskId_, 0);
    member_ = std::move(other.member_);
    domain_ = std::move(other.domain_);
    object_ = std::move(other.object_);
    signal_ = std::move(other.signal_);
    pid_ = other.pid_;
    clientName_ = std::move(other.clientName_);
    registered_ = std::exchange(other.registered_, false);
    givenBack_ = std::move(other.givenBack_);
    return *this;
}

void SignalSubscription::disconnect()
{
    if (pollerTaskId_ == 0) {
        return;
    }
    // exchange returns the old flag: the first caller sees false and cleans up, a later one sees
    // true and only clears its own fields.
    const bool mine = !givenBack_ || !givenBack_->exchange(true, std::memory_order_acq_rel);
    if (mine) {
        if (registered_) {
            detail::Subscribers::removeSubscriber(domain_, object_, signal_, pid_, clientName_);
        }
        detail::SignalChannelDrain::leave(member_);
    }
    member_.reset();
    registered_ = false;
    pollerTaskId_ = 0;
}

} // namespace jx::ipc
