// NamedMutex.h: a named, recursive mutex shared between processes.
//   jx::os::NamedMutex m;
//   if (!m.createOrOpen("jx_ipc_registry_mtx", error)) return false;
//   if (m.lock(jx::os::kInfinite, error) != jx::os::WaitStatus::Failed) { ...; m.unlock(error); }
// Any thread; a lock belongs to the thread that took it, which may take it again.
//
// When the owning thread ends (or its process dies, SIGKILL included) without
// unlocking, the next lock gets it with WaitStatus::Abandoned: acquired, but the data
// it guards may be half written.
#pragma once
#include "core/platform/os/NamedObject.h"
#include "core/platform/os/Wait.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex, not owned, or opens the existing one; creation() tells which.
    // Fails (false plus a text) when the name is taken by another kind of object or is
    // invalid, or the folder is refused.
    [[nodiscard]] bool createOrOpen(std::string_view name, std::string& error);

    // Signalled or Abandoned: the calling thread owns it (once more, if it already did).
    // TimedOut after timeoutMs (0 only tries). Failed when not open or the system refuses.
    [[nodiscard]] WaitStatus lock(std::uint32_t timeoutMs, std::string& error);
    // Gives up one level of ownership. Fails when the calling thread does not own it.
    [[nodiscard]] bool unlock(std::string& error);

    // Closing while this thread holds the mutex releases it, and the next owner is told
    // it was abandoned.
    void close() noexcept;
    bool isOpen() const { return object_.isOpen(); }
    Creation creation() const { return object_.creation(); }

private:
    void* mutex_() const;

    detail::NamedObject object_;
    // Levels taken through this handle, and by which thread: pthread's robust list
    // points into this handle's mapping while they are held.
    std::uint32_t levels_ = 0;
    std::uint32_t ownerThread_ = 0;
};

} // namespace jx::os
