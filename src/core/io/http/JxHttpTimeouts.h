// JxHttpTimeouts.h: the session's time-out rules as one decision over a snapshot, and
// the moment that decision can next change, so a session is looked at only when one of
// its deadlines is due.
//   switch (jx::http::checkTimeouts(timeouts, snapshot)) { case ...RequestTimeout: ... }
//   deadlines.schedule(entry, jx::http::nextDeadline(timeouts, snapshot));
// Any thread; no state. Times are steady-clock points, compared in whole milliseconds.
#pragma once
#include "core/io/http/JxHttpParser.h"

#include <chrono>
#include <cstdint>

namespace jx::http {

// Milliseconds; 0 or less disables a check.
struct SessionTimeouts {
    int header = 10000;
    int body = 30000;
    int idle = 15000;
    int write = 30000;
    // A body still arriving after the body time-out from the request's start must bring
    // at least trickleBytes in every trickleWindow: steady uploads go on, a trickle that
    // only just beats the body time-out does not hold the session for ever.
    int trickleWindow = 10000;
    std::uint64_t trickleBytes = 1024;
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
    // The trickle window being counted (it begins no earlier than the body time-out
    // after the request's start) and the bytes received in it.
    TimePoint windowStart;
    std::uint64_t windowBytes = 0;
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
// route works only the body one. A connection with no byte of a request (new, or
// between requests) has only the idle time-out, counted from its last activity; once
// a request has begun, the header time-out counts from the request's start,
// the body one from the last bytes received; a trickle window that has passed with
// fewer than trickleBytes is a request time-out too.
TimeoutAction checkTimeouts(const SessionTimeouts& timeouts, const SessionSnapshot& s);

// The first moment at which checkTimeouts can give another answer than at s.now, when
// nothing else changes (TimePoint::max() when no check applies). A passed trickle
// window counts: the session starts the next one there.
SessionSnapshot::TimePoint nextDeadline(const SessionTimeouts& timeouts, const SessionSnapshot& s);

// Whether the parser is in one of the body's states.
bool inBody(JxHttpParser::State state) noexcept;

} // namespace jx::http
