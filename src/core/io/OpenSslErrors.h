// OpenSslErrors.h: OpenSSL's error queue and verification result in words.
//   JxString details = jx::openSslQueueDetails(api);   // "openssl=... (error:...)"
// The calling thread's queue only: OpenSSL keeps one per thread.
#pragma once
#include "core/io/OpenSslApi.h"
#include "core/types/JxString.h"

namespace jx {

// "openssl=" + the first queued code in decimal [+ " (" + its text + ")"]; empty when
// the queue is empty or the entry is missing. Empties the queue either way, so that a
// stale error cannot be blamed on the next call of this thread.
JxString openSslQueueDetails(const OpenSslApi& api);
// "verify=" + result [+ " (" + its text + ")"] for a non-zero verification result of
// ssl; empty otherwise.
JxString openSslVerifyDetails(const OpenSslApi& api, const ssl_st* ssl);

} // namespace jx
