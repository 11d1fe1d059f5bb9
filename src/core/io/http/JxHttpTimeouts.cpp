#include "core/io/http/JxHttpTimeouts.h"

#include <algorithm>

namespace jx::http {

namespace {

using TimePoint = SessionSnapshot::TimePoint;
using Ms = std::chrono::milliseconds;

bool expired(int timeout, TimePoint since, TimePoint now)
{
    if (timeout <= 0)
        return false;
    return std::chrono::duration_cast<Ms>(now - since).count() > timeout;
}

// The first point at which expired() holds: a whole millisecond past the time-out.
TimePoint expiry(int timeout, TimePoint since)
{
    if (timeout <= 0)
        return TimePoint::max();
    return since + Ms(static_cast<std::int64_t>(timeout) + 1);
}

bool trickleChecked(const SessionTimeouts& timeouts)
{
    return timeouts.trickleWindow > 0 && timeouts.trickleBytes > 0 && timeouts.body > 0;
}

bool idleApplies(const SessionSnapshot& s)
{
    return s.parserState == JxHttpParser::State::RequestLine && s.bufferedBytes == 0 && s.queueEmpty;
}

} // namespace

bool inBody(JxHttpParser::State state) noexcept
{
    using State = JxHttpParser::State;
    switch (state) {
    case State::Body:
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkEnd:
    case State::Trailers:
        return true;
    default:
        return false;
    }
}

TimeoutAction checkTimeouts(const SessionTimeouts& timeouts, const SessionSnapshot& s)
{
    using State = JxHttpParser::State;
    if (s.responding)
        return expired(timeouts.write, s.lastWrite, s.now) ? TimeoutAction::WriteTimeout : TimeoutAction::None;
    if (s.awaitingRoute)
        return expired(timeouts.body, s.dispatchTime, s.now) ? TimeoutAction::RouteTimeout : TimeoutAction::None;
    if (idleApplies(s)) {
        // No byte of a request yet: only the idle rule, which closes without an answer.
        // A 408 here would be read as the answer to the request the client sends next.
    } else if (s.parserState == State::RequestLine || s.parserState == State::Headers) {
        if (expired(timeouts.header, s.requestStart, s.now))
            return TimeoutAction::RequestTimeout;
    } else if (inBody(s.parserState)) {
        // From the last bytes received: a large body that keeps coming is not cut.
        if (expired(timeouts.body, s.lastActivity, s.now))
            return TimeoutAction::RequestTimeout;
        if (trickleChecked(timeouts) && s.windowStart >= s.requestStart + Ms(timeouts.body) &&
            s.now - s.windowStart >= Ms(timeouts.trickleWindow) && s.windowBytes < timeouts.trickleBytes)
            return TimeoutAction::RequestTimeout;
    }
    if (idleApplies(s) && expired(timeouts.idle, s.lastActivity, s.now))
        return TimeoutAction::IdleTimeout;
    return TimeoutAction::None;
}

TimePoint nextDeadline(const SessionTimeouts& timeouts, const SessionSnapshot& s)
{
    using State = JxHttpParser::State;
    if (s.responding)
        return expiry(timeouts.write, s.lastWrite);
    if (s.awaitingRoute)
        return expiry(timeouts.body, s.dispatchTime);
    TimePoint next = TimePoint::max();
    if (idleApplies(s)) {
        // Only the idle rule below.
    } else if (s.parserState == State::RequestLine || s.parserState == State::Headers) {
        next = expiry(timeouts.header, s.requestStart);
    } else if (inBody(s.parserState)) {
        next = expiry(timeouts.body, s.lastActivity);
        if (trickleChecked(timeouts)) {
            const TimePoint first = s.requestStart + Ms(timeouts.body);
            next = std::min(next, std::max(s.windowStart, first) + Ms(timeouts.trickleWindow));
        }
    }
    if (idleApplies(s))
        next = std::min(next, expiry(timeouts.idle, s.lastActivity));
    return next;
}

} // namespace jx::http
