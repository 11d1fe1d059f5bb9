#include "core/io/http/JxHttpTimeouts.h"

namespace jx::http {

namespace {

bool expired(int timeout, SessionSnapshot::TimePoint since, SessionSnapshot::TimePoint now)
{
    if (timeout <= 0)
        return false;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count() > timeout;
}

} // namespace

TimeoutAction checkTimeouts(const SessionTimeouts& timeouts, const SessionSnapshot& s)
{
    using State = JxHttpParser::State;
    if (s.responding)
        return expired(timeouts.write, s.lastWrite, s.now) ? TimeoutAction::WriteTimeout : TimeoutAction::None;
    if (s.awaitingRoute)
        return expired(timeouts.body, s.dispatchTime, s.now) ? TimeoutAction::RouteTimeout : TimeoutAction::None;
    switch (s.parserState) {
    case State::RequestLine:
    case State::Headers:
        if (expired(timeouts.header, s.requestStart, s.now))
            return TimeoutAction::RequestTimeout;
        break;
    case State::Body:
    case State::ChunkSize:
    case State::ChunkData:
    case State::ChunkEnd:
    case State::Trailers:
        // From the last bytes received: a large body that keeps coming is not cut.
        if (expired(timeouts.body, s.lastActivity, s.now))
            return TimeoutAction::RequestTimeout;
        break;
    default:
        break;
    }
    if (s.parserState == State::RequestLine && s.bufferedBytes == 0 && s.queueEmpty &&
        expired(timeouts.idle, s.lastActivity, s.now))
        return TimeoutAction::IdleTimeout;
    return TimeoutAction::None;
}

} // namespace jx::http
