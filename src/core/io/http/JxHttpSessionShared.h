// JxHttpSessionShared.h: what the sessions of one server share: the one deadline timer
// and the throttles of the log lines a client can set off, so that many connections
// misbehaving at once write a line a second with a count, not a line each.
//   auto shared = std::make_shared<jx::http::SessionShared>();
//   std::uint64_t held = 0;
//   if (shared->refusals.admit(held)) JX_LOG_WARNING(...) << line << jx::http::heldBack(held);
// The server's thread only, as the sessions are.
#pragma once
#include "core/io/http/JxHttpDeadlines.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace jx::http {

// The first line passes, then at most one per interval; the lines held back meanwhile
// are counted and handed to the next line that passes.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds interval = std::chrono::seconds(1)) : interval_(interval) {}
    // True when a line may be written now; held is then the count of lines held back
    // since the last one written.
    [[nodiscard]] bool admit(std::uint64_t& held);

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    bool written_ = false;
    std::uint64_t held_ = 0;
};

// " (n more since the last report)", or nothing when none was held back.
std::string heldBack(std::uint64_t held);

struct SessionShared {
    JxHttpDeadlines deadlines;
    LogThrottle refusals;
    LogThrottle writeTimeouts;
    LogThrottle tlsFailures;
};

} // namespace jx::http
