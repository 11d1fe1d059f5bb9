// NamedSemaphore.h: a named counting semaphore with a maximum, shared between processes.
//   jx::os::NamedSemaphore sem;
//   if (!sem.createOrOpen("jx_sig_..._sem", 0, 0x7fffffff)) return false;
//   if (jx::os::Status s = sem.release(1); !s) log(s.text());
// Any thread; release and waits may run concurrently from any process.
#pragma once
#include "core/os/Status.h"
#include "core/os/Wait.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

class NamedSemaphore : public Waitable {
public:
    NamedSemaphore() = default;
    NamedSemaphore(NamedSemaphore&&) noexcept = default;
    NamedSemaphore& operator=(NamedSemaphore&&) noexcept = default;

    // Creates the semaphore with an initial count and a maximum, or opens the existing
    // one, whose count and maximum stay as they are; creation() tells which. Throws
    // std::invalid_argument when maximum is 0 or above 0x7fffffff or initial exceeds it.
    // Fails when the name is taken by another kind of object or is
    // invalid, or the folder is refused.
    [[nodiscard]] Status createOrOpen(std::string_view name, std::uint32_t initial, std::uint32_t maximum);

    // Raises the count by count (at least 1). Fails, changing nothing, when the count
    // would pass the maximum or the semaphore is not open. previous, when given,
    // receives the count before the release.
    [[nodiscard]] Status release(std::uint32_t count, std::uint32_t* previous = nullptr);

    std::uint32_t maximum() const { return sync_ != nullptr ? sync_->maximum : 0; }
};

} // namespace jx::os
