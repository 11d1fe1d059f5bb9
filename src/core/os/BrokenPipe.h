// BrokenPipe.h: keeps a write to a closed socket or pipe from killing the process.
//   jx::os::ignoreBrokenPipe();   // writes to a gone peer then fail with EPIPE
// Any thread; process-wide and idempotent.
#pragma once

namespace jx::os {

// Sets SIGPIPE to be ignored, once per process. Libraries that write to sockets without
// MSG_NOSIGNAL (OpenSSL) and child-process pipes rely on it.
void ignoreBrokenPipe() noexcept;

} // namespace jx::os
