// JxHttpTimeouts.h: the session's time-out rules as one decision over a snapshot, so the
// 200 ms watch only gathers the inputs and acts on the answer.
//   switch (jx::http::checkTimeouts(timeouts, snapshot)) { case ...RequestTimeout: ... }
// Any thread; no state. Times are steady-clock points, compared in whole milliseconds.
#pragma once
#include "core/io/http/JxHttpParser.h"

#include <chrono>

namespace jx::http {

// Milliseconds; 0 or less disables a check.
struct SessionTimeouts {
    int header = 10000;
    int body = 30000;
    int idle = 15000;
    int write = 30000;
};

struct SessionSnapshot {
    using TimePoint = std::chrono::steady_clock::time_point;
    bool responding = false;
    bool awaitingRoute = false;
    JxHttpParser::State parserState = JxHttpParser::State::RequestLine;
    std::uint64_t bufferedBytes = 0;
    bool queueEmpty = true;
    TimePoint now;
    TimePoint lastActivity;
    TimePoint requestStart;
    TimePoint dispatchTime;
    TimePoint lastWrite;
};

enum class TimeoutAction {
    None,
    // Close without an answer, warning "[JxHttpSession] write timeout, closing".
    WriteTimeout,
    // 504 "Route async timeout".
    RouteTimeout,
    // 408 "Request Timeout".
    RequestTimeout,
    // Close without an answer.
    IdleTimeout,
};

// A check fires when the time since its reference is strictly above its time-out. While
// responding only the write time-out counts (from the last bytes that left); while the
// route works only the body one. The header time-out counts from the request's start,
// the body one from the last bytes received.
TimeoutAction checkTimeouts(const SessionTimeouts& timeouts, const SessionSnapshot& s);

} // namespace jx::http
