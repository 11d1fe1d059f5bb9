// QueueSubscription.h: the handle that a request queue's connect returns; it gives back
// the subscriber entry and the wake-up (a dispatcher watch, a poller task or a waiter
// registration) once, on disconnect, move or destruction.
//   auto sub = queue.connect([](std::uint64_t id, jx::JxString text) { handle(id, text); });
//   sub.disconnect();   // idempotent
// The thread that owns the handle; moved, never copied.
#pragma once
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace jx {
class JxCoreApplication;
}

namespace jx::ipc {

namespace detail {
class RingQueueBase;
struct AppToken;
struct QueueDrainState;
} // namespace detail

class QueueSubscription {
public:
    QueueSubscription() = default;
    ~QueueSubscription();
    QueueSubscription(QueueSubscription&& other) noexcept;
    QueueSubscription& operator=(QueueSubscription&& other) noexcept;
    QueueSubscription(const QueueSubscription&) = delete;
    QueueSubscription& operator=(const QueueSubscription&) = delete;

    // Removes the subscriber entry, then the watch (when its application still exists;
    // a destroyed application's dispatcher already ended it), the task or the waiter
    // registration (waiting for a drain running on the waiter thread). A second call
    // does nothing, and neither does a call after the lifetime expired.
    void disconnect() noexcept;

    std::uint64_t pollerTaskId() const { return pollerTaskId_; }
    std::uint64_t waitId() const { return waitId_; }
    // The process waiter's registration of the waiter form (connectOnWaiter); else 0.
    std::uint64_t waiterId() const { return waiterId_; }
    // The waiter form's drain state (its event and drainQueue's argument); else null.
    const std::shared_ptr<detail::QueueDrainState>& waiterState() const { return waiterState_; }
    // The watching application while it exists; null in the poller form or once gone.
    JxCoreApplication* app() const;
    bool registered() const { return registered_; }
    const JxString& clientName() const { return clientName_; }
    std::uint32_t pid() const { return pid_; }

private:
    friend class detail::RingQueueBase;
    friend struct QueueSubscriptionTestAccess;

    // Disconnects, destroys and frees a handle made with new that no shared reference
    // owns yet; also the deleter of such a reference. Null does nothing.
    static void deleteHeld_(QueueSubscription* held) noexcept;
    void takeFrom_(QueueSubscription& other) noexcept;

    std::uint64_t pollerTaskId_ = 0;
    std::uint64_t waitId_ = 0;
    std::uint64_t waiterId_ = 0;
    std::shared_ptr<detail::QueueDrainState> waiterState_;
    std::shared_ptr<detail::AppToken> app_;
    JxString domain_;
    JxString object_;
    JxString queueName_;
    std::uint32_t pid_ = 0;
    JxString clientName_;
    bool registered_ = false;
    // Shared with the expiry task: whichever acts first gives the entry and wake-up back.
    std::shared_ptr<std::atomic<bool>> givenBack_;
};

} // namespace jx::ipc
