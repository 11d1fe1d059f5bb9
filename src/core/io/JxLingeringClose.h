// JxLingeringClose.h: ends a refused connection so that its peer reads our last bytes
// and then the end of the stream, not a reset: a close with the peer's bytes unread
// would make the system answer with a reset, which can overtake what we sent. The
// sending side ends now; what the peer still sends is read and dropped until it closes,
// 300 ms pass without a byte, or 2 s pass; then the descriptor closes.
//   jx::detail::closeLingering(jx::os::FileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0)));
// The calling thread's loop serves it (the watch owns the descriptor meanwhile); without
// an application the descriptor closes at once.
#pragma once
#include "core/os/FileHandle.h"

namespace jx::detail {

void closeLingering(os::FileHandle socket);

} // namespace jx::detail
