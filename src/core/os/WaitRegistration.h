// WaitRegistration.h: callbacks run on a waiter thread when an event or semaphore is
// signalled; what the IO dispatcher builds its handle watches on.
//   auto added = jx::os::WaitRegistration::process().add(notifyEvent, [] { post(drain); });
//   jx::os::WaitRegistration::process().remove(added.value, jx::os::RemoveMode::WaitForCallbacks);
// add and remove from any thread. Callbacks run on the registration's one waiter thread,
// one at a time, and must stay short (post work elsewhere).
//
// A registration fires every time its object can be taken, and taking it consumes, as a
// wait does: once per set of an auto-reset event, once per count of a semaphore, and
// again and again while a manual-reset event stays set. The object must stay open, at
// the same address, until its registration is removed. A callback that throws is
// reported through jx::os::report, and the waiter thread goes on.
//
// One waiter thread sleeps on at most 127 objects (one futex wait takes 128 words, its
// own wake-up word included); a new waiter thread starts when every one is full, so the
// number of registrations is not limited.
#pragma once
#include "core/os/Wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jx::os {

enum class RemoveMode : std::uint8_t {
    DontWait,        // return at once; a callback already running may still finish
    WaitForCallbacks // return once no callback of the registration runs (from its own
                     // waiter thread this cannot wait for itself and returns at once;
                     // likewise when that thread waits, directly or not, for the caller's)
};

class WaitRegistration {
public:
    using Callback = std::function<void()>;

    WaitRegistration();
    // Stops the waiter threads after removing every registration.
    ~WaitRegistration();
    WaitRegistration(const WaitRegistration&) = delete;
    WaitRegistration& operator=(const WaitRegistration&) = delete;

    // The process's registration, started on first use and stopped at exit.
    static WaitRegistration& process();

    // Watches object; gives the registration's id, never 0. Fails (id 0) for a closed
    // object, an empty callback, or when no waiter thread can be started.
    [[nodiscard]] WithStatus<std::uint64_t> add(Waitable& object, Callback callback);
    // Removes a registration; an unknown id or 0 does nothing. After it returns the
    // object is not looked at again and the callback is not started again.
    void remove(std::uint64_t id, RemoveMode mode);
    // Lends a registration to a thread that looks at the object itself (a loop that sleeps
    // on its word): while lent, the waiter thread neither takes the object nor sleeps on
    // it, so a set wakes the borrower alone. Unknown ids: nothing.
    void lend(std::uint64_t id, bool lent);
    // Lends a registration for a while: lent as above while *until (a counterNs time)
    // lies ahead, watched again by the waiter thread once it passed, without a call. A
    // borrower that may stop looking renews it while it looks. until must outlive the
    // registration; null ends the lease.
    void lease(std::uint64_t id, const std::atomic<std::int64_t>* until);

    std::size_t count() const;
    // How many waiter threads run (for tests).
    std::size_t waiterThreads() const;

private:
    struct Shard;
    void run_(Shard& shard);
    static void kick_(Shard& shard);
    Shard* shardOfThisThread_() const; // under mutex_
    WithStatus<Shard*> startShard_(); // under mutex_

    // One mutex for every shard: remove() holds it to know a waiter thread is done with
    // the object, and waiting for another shard's callback needs one view of all.
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;
};

} // namespace jx::os
