// QueueDrain.h: the drain of one request-queue subscription: every waiting message is
// copied out under the queue mutex (the slot wiped behind it), then decoded and handed
// to the subscription's handler outside the lock.
//   auto state = std::make_shared<QueueDrainState>(); ... drainQueue(state);
// Runs on the thread of whoever calls it; two drains of one state never overlap.
#pragma once
#include "core/ipc/QueueSection.h"
#include "core/ipc/SerialPasses.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace jx::ipc::detail {

// Decodes one copied message and calls the handler; a copy that does not decode is
// dropped without a call.
using QueueDeliver = std::function<void(const std::uint8_t* data, std::size_t len)>;

// What connect shares with the drains of one subscription.
struct QueueDrainState {
    std::shared_ptr<void> mapping; // keeps view mapped
    QueueView view;
    QueueDeliver deliver;
    bool drainAtStart = false;
    bool firstDrainDone = false;
    // How long a pass waits for the queue mutex. 0 (a try) where a lost try is retried by
    // the loop; the waiter form has no loop, and a pusher holds the mutex for a copy only.
    std::uint32_t lockWaitMs = 0;
    SerialPasses passes;
    std::atomic<bool> retryPending{false};
    bool cutOffLogged = false; // under passes
    os::NamedMutex mutex;
    std::unique_ptr<os::NamedEvent> event; // dispatcher form only
};

// One pass, or more while further calls arrive during it. A try-lock lost while messages wait asks the calling thread's loop for one
// more pass a few milliseconds later (nothing on a thread without an application: its
// own poller calls come again). A handler that throws is logged and the next message
// delivered.
void drainQueue(const std::shared_ptr<QueueDrainState>& state);

// Tests only: how many times a drain has tried the queue mutex.
std::uint64_t queueDrainLockCalls_() noexcept;

} // namespace jx::ipc::detail
