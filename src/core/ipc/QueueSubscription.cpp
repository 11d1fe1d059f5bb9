/*
 * Owns one queue connection and gives it back once. Destruction and move assignment both go
 * through disconnect, while moves hand the ids and shared state over with takeFrom_. The ids and
 * registered_ tell whether anything is held, and givenBack_ settles who does the release when the
 * expiry task shares it.
 */
#include "core/ipc/QueueSubscription.h"

#include "core/ipc/AppLiveness.h"
#include "core/ipc/QueueDrain.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/WaitRegistration.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxLoopPoller.h"

#include <mutex>
#include <utility>

namespace jx::ipc {

QueueSubscription::~QueueSubscription()
{
    disconnect();
}

QueueSubscription::QueueSubscription(QueueSubscription&& other) noexcept
{
    takeFrom_(other);
}

QueueSubscription& QueueSubscription::operator=(QueueSubscription&& other) noexcept
{
    // Without this test a self-move would disconnect the live subscription. The old connection
    // must go before takeFrom_ overwrites the ids needed to release it.
    if (this != &other) {
        disconnect();
        takeFrom_(other);
    }
    return *this;
}

void QueueSubscription::takeFrom_(QueueSubscription& other) noexcept
{
    // Zeroed ids and a false registered_ make the source's later disconnect return at once, so the
    // entry and wake-up are not given back twice.
    pollerTaskId_ = std::exchange(other.pollerTaskId_, 0);
    waitId_ = std::exchange(other.waitId_, 0);
    waiterId_ = std::exchange(other.waiterId_, 0);
    waiterState_ = std::move(other.waiterState_);
    app_ = std::move(other.app_);
    domain_ = std::move(other.domain_);
    object_ = std::move(other.object_);
    queueName_ = std::move(other.queueName_);
    pid_ = std::exchange(other.pid_, 0);
    clientName_ = std::move(other.clientName_);
    registered_ = std::exchange(other.registered_, false);
    givenBack_ = std::move(other.givenBack_);
}

void QueueSubscription::deleteHeld_(QueueSubscription* held) noexcept
{
    delete held; // the destructor disconnects
}

JxCoreApplication* QueueSubscription::app() const
{
    if (!app_) {
        return nullptr;
    }
    detail::AppUse use(*app_);
    return use.app();
}

void QueueSubscription::disconnect() noexcept
{
    // registered counts on its own: a subscription whose ids are 0 still gives its entry back.
    if (pollerTaskId_ == 0 && waitId_ == 0 && waiterId_ == 0 && !registered_) {
        return;
    }
    // The first exchange returns false and wins the release; a later one gets true and skips it. A
    // null givenBack_ means no other party shares the release, so this handle does it.
    const bool mine = !givenBack_ || !givenBack_->exchange(true, std::memory_order_acq_rel);
    if (mine) {
        if (registered_) {
            detail::Subscribers::removeSubscriber(domain_, object_, queueName_, pid_, clientName_);
        }
        if (waitId_ != 0 && app_) {
            // No lock across unwatch: it waits for a running waiter callback, which
            // posts through this token too.
            detail::AppUse use(*app_);
            if (use.app() != nullptr) {
                use.app()->ioDispatcher().unwatch(waitId_);
            }
        }
        if (pollerTaskId_ != 0) {
            detail::LoopPoller::instance().remove(pollerTaskId_);
        }
        if (waiterId_ != 0) {
            os::WaitRegistration::process().remove(waiterId_, os::RemoveMode::WaitForCallbacks);
        }
    }
    // Cleared even when the expiry task won, so that the next call stops at the first test.
    registered_ = false;
    waitId_ = 0;
    waiterId_ = 0;
    waiterState_.reset();
    pollerTaskId_ = 0;
}

} // namespace jx::ipc
