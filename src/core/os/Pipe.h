// Pipe.h: close-on-exec pipes, a cancel event, and a wait that a cancel can end.
//   jx::os::PipePair p;  if (jx::os::Status s = jx::os::makePipe(p); !s) fail(s.text());
//   jx::os::CancelEvent stop;  if (jx::os::waitReadableOrCancel(p.read.get(), stop, -1)) read(...);
// Any thread. A reader waiting in waitReadableOrCancel ends when the event is set, also
// while some other process still holds the pipe's write end; its descriptor is never
// closed under it.
#pragma once
#include "core/os/Status.h"
#include "core/os/FileHandle.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace jx::os {

struct PipePair {
    FileHandle read;
    FileHandle write;
};

// pipe2(O_CLOEXEC).
[[nodiscard]] Status makePipe(PipePair& pipe);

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

// Waits until fd is readable or the event is set, up to timeoutMs (< 0: no bound).
// True when fd became readable.
bool waitReadableOrCancel(int fd, const CancelEvent& cancel, int timeoutMs) noexcept;

// The same for room to write in fd (or its reader gone). True when fd became writable.
bool waitWritableOrCancel(int fd, const CancelEvent& cancel, int timeoutMs) noexcept;

} // namespace jx::os
