// JxHttpSessionShared.h: what the sessions of one server share: the one deadline timer
// and the throttles of the log lines a client can set off, so that many connections
// misbehaving at once write a line a second with a count, not a line each; the counts
// still held back are written once the server and its sessions are gone.
//   auto shared = std::make_shared<jx::http::SessionShared>();
//   std::uint64_t held = 0;
//   if (shared->refusals.admit(held)) JX_LOG_WARNING(...) << line << jx::http::heldBack(held);
// The server's thread only, as the sessions are.
#pragma once
#include "core/io/JxLogThrottle.h"
#include "core/io/http/JxHttpDeadlines.h"

namespace jx::http {

using jx::detail::heldBack;
using jx::detail::LogThrottle;

struct SessionShared {
    // Writes what the throttles still hold back: the count of a flood's last second.
    ~SessionShared();

    JxHttpDeadlines deadlines;
    LogThrottle refusals;
    LogThrottle writeTimeouts;
    LogThrottle tlsFailures;
};

} // namespace jx::http
