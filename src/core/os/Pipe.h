// Pipe.h: close-on-exec pipes, a cancel event, and a read that a cancel can end.
//   jx::os::PipePair p;  if (!jx::os::makePipe(p, error)) fail(error);
//   jx::os::CancelEvent stop;  auto r = jx::os::readOrCancel(p.read.get(), buf, n, stop);
// Any thread. A reader blocked in readOrCancel ends when the event is set, also while some
// other process still holds the pipe's write end; its descriptor is never closed under it.
#pragma once
#include "core/os/FileHandle.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace jx::os {

struct PipePair {
    FileHandle read;
    FileHandle write;
};

// pipe2(O_CLOEXEC); false with the error text.
[[nodiscard]] bool makePipe(PipePair& pipe, std::string& error);

// An eventfd that stays set once set.
class CancelEvent {
public:
    CancelEvent();
    bool valid() const noexcept { return fd_.valid(); }
    void set() noexcept;
    bool isSet() const noexcept;
    int fd() const noexcept { return fd_.get(); }

private:
    FileHandle fd_;
};

// Bytes read (> 0); 0 at end of data or when cancelled; -1 with errno on a read error.
ssize_t readOrCancel(int fd, void* buffer, std::size_t size, const CancelEvent& cancel) noexcept;

// Waits until fd is readable or the event is set, up to timeoutMs (< 0: no bound).
// True when fd became readable.
bool waitReadableOrCancel(int fd, const CancelEvent& cancel, int timeoutMs) noexcept;

// Writes to a dead reader answer EPIPE instead of killing the process. Idempotent.
void ignoreBrokenPipeSignal() noexcept;

} // namespace jx::os
