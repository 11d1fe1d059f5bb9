// NamedMutex.h: a named, recursive mutex shared between processes.
//   jx::os::NamedMutex m;
//   if (!m.createOrOpen("jx_ipc_registry_mtx")) return false;
//   if (m.lock(jx::os::kInfinite).status != jx::os::WaitStatus::Failed) { ...; (void)m.unlock(); }
// Any thread; a lock belongs to the thread that took it, which may take it again (also
// through another handle of the same mutex).
//
// When the owning thread ends, its process dies (SIGKILL included) or the owner closes
// its handle without unlocking, the next lock gets the mutex with WaitStatus::Abandoned:
// acquired, but the data it guards may be half written. A waiter notices a dead owner
// within about 100 ms. Each death is reported to exactly one new owner, however many
// waiters and newcomers race for it. A waiter killed inside lock() after it took a dead
// owner's mutex over passes that one report on: the next owner is told Abandoned once
// for both deaths, which is all there is to tell, as the waiter's caller never held it.
#pragma once
#include "core/os/Status.h"
#include "core/os/NamedObject.h"
#include "core/os/Wait.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace jx::os {

namespace detail {
struct MutexState;

// Tests only: called while a waiter holds a dead owner's slot, just before it takes the
// mutex over, so a test can let another process race it there. Null: none.
using TakeOverHook = void (*)() noexcept;
void setMutexTakeOverHook(TakeOverHook hook) noexcept;
} // namespace detail

class NamedMutex {
public:
    NamedMutex();
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex, not owned, or opens the existing one; creation() tells which.
    // Fails when the name is taken by another kind of object or is
    // invalid, or the folder is refused.
    [[nodiscard]] Status createOrOpen(std::string_view name);

    // Signalled or Abandoned: the calling thread owns it (once more, if it already did).
    // TimedOut after timeoutMs (0 only tries). Failed when the mutex is not open.
    [[nodiscard]] WaitResult lock(std::uint32_t timeoutMs);
    // lock(0) for a caller that tries again later (a heartbeat): whether a busy mutex's
    // owner still lives is asked only when the same owner held it at this handle's last
    // failed try, so a dead owner is taken over one try later. Asking walks every lock on
    // the mutex's file, which with a thousand processes' handles cost more than the try.
    [[nodiscard]] WaitResult retryableTryLock();
    // Gives up one level of ownership. Fails when the calling thread does not own it.
    [[nodiscard]] Status unlock();

    // Closing while this thread holds the mutex releases it, and the next owner is told
    // it was abandoned.
    void close() noexcept;
    bool isOpen() const;
    Creation creation() const;

private:
    // askOnRepeat: the owner's life is asked only as retryableTryLock says.
    WaitResult lock_(std::uint32_t timeoutMs, bool askOnRepeat);
    std::unique_ptr<detail::MutexState> state_;
};

// Gives back one level of a mutex the calling thread holds when the scope ends.
//   if (held) { NamedMutexRelease release(mutex, held); ... }
class NamedMutexRelease {
public:
    explicit NamedMutexRelease(NamedMutex& mutex, bool held = true) : mutex_(mutex), held_(held) {}
    ~NamedMutexRelease()
    {
        if (held_)
            (void)mutex_.unlock();
    }
    NamedMutexRelease(const NamedMutexRelease&) = delete;
    NamedMutexRelease& operator=(const NamedMutexRelease&) = delete;

private:
    NamedMutex& mutex_;
    bool held_;
};

} // namespace jx::os
