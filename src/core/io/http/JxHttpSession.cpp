#include "core/io/http/JxHttpSession.h"

#include "core/io/JxAbstractSocket.h"
#include "core/io/JxSslSocket.h"
#include "core/io/http/JxHttpMultipart.h"
#include "core/io/http/JxHttpResponseHead.h"
#include "core/io/http/JxHttpRouter.h"
#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxList.h"

#include <algorithm>
#include <utility>

namespace jx {

namespace {

constexpr const char* kSessionLog = "jx.core.io.jxhttpsession";
// After a refusal what the client still sends is read and dropped, so that closing
// does not reset the answer away: until the client goes, sends nothing for a while, or
// the whole time is up.
constexpr int kLingerMs = 2000;
constexpr int kLingerQuietMs = 300;
// How soon a write time-out is looked at again when no earlier count of the unsent
// bytes is there to tell whether the peer took any.
constexpr int kWriteRecheckMs = 1000;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// A read is fed this much a turn: one read can hold megabytes, and an upload spooled to a
// file would hold the loop for the whole write.
constexpr std::size_t kBodySlice = 256 * 1024;

} // namespace

JxHttpSession::JxHttpSession(JxAbstractSocket* socket, const JxHttpRouter* router,
                             std::shared_ptr<const JxHttpLimits> limits,
                             std::shared_ptr<const http::SessionTimeouts> timeouts, bool secure,
                             std::uint16_t localPort,
                             JxObject* parent, std::shared_ptr<http::SessionShared> shared)
    : JxObject(parent),
      timeouts_(timeouts ? std::move(timeouts) : std::make_shared<const http::SessionTimeouts>()),
      shared_(shared ? std::move(shared) : std::make_shared<http::SessionShared>())
{
    watch_.session = this;
    if (socket == nullptr || router == nullptr) {
        closed_ = true;
        deleteLater();
        return;
    }
    router_ = router;
    parser_.setLimits(std::move(limits));
    parser_.setHeadChecks(true);
    secure_ = secure;
    localPort_ = localPort;
    socket_ = socket;
    socket_->setParent(this);
    socket_->setListener_({}, this);
    if (auto* tls = dynamic_cast<JxSslSocket*>(socket_)) {
        // Logged here, where a peer's ordinary leaving can be told from a failure.
        tls->setFailureLog(JxSslSocket::FailureLog::Quiet);
        JxObject::connect(tls, &JxSslSocket::sslErrors, this, [this](JxList<JxString> errors) {
            logTlsFailure_(errors.empty() ? JxString() : errors.front());
        });
    }
    const Clock::time_point now = Clock::now();
    lastActivity_ = lastWrite_ = now;
    startRequest_(now);
    armDeadline_();
}

JxHttpSession::~JxHttpSession()
{
    shared_->deadlines.cancel(watch_);
    if (socket_ != nullptr)
        detachSocket_(socket_);
    closeFileBody_();
    removeTemporaryFiles_();
    dropQueued_();
}

void JxHttpSession::onReadyRead_()
{
    if (socket_ == nullptr || closed_ || readPaused_)
        return;
    const EntryScope entry(this);
    // One read takes every byte waiting now; asking again would only find the end of
    // the stream early.
    JxString bytes = socket_->read(0);
    if (closed_ || bytes.empty())
        return;
    const Clock::time_point now = Clock::now();
    if (lingering_) {
        lastActivity_ = now;
        return;
    }
    if (parser_.state() == JxHttpParser::State::RequestLine && parser_.bufferedBytes() == 0)
        startRequest_(now);
    lastActivity_ = now;
    if (now >= windowStart_)
        windowBytes_ += bytes.size();
    if (bytes.size() <= kBodySlice) {
        feedParser_(bytes.data(), bytes.size());
        return;
    }
    // The rest waits, reading paused, and goes in a slice a turn while the parser takes
    // input. The read is kept as it is: no copy of megabytes.
    unfed_ = std::move(static_cast<std::string&>(bytes));
    unfedPos_ = kBodySlice;
    feedParser_(unfed_.data(), kBodySlice);
}

void JxHttpSession::postFeedSlice_()
{
    if (slicePosted_)
        return;
    slicePosted_ = true;
    // A timer, not a post: posted work runs on in one turn while nothing else is marked,
    // and the loop looks at its sockets only between turns.
    JxTimer::singleShot(0, [this, serial = serial()] {
        if (!JxObject::isAlive(this, serial))
            return;
        slicePosted_ = false;
        feedSlice_();
    });
}

void JxHttpSession::feedSlice_()
{
    if (socket_ == nullptr || closed_ || lingering_ || unfed_.empty()) {
        // Closed, or refused: the rest is dropped, as a lingering read drops what comes.
        unfed_ = std::string();
        unfedPos_ = 0;
        updateReadPause_();
        return;
    }
    if (parserHolds_())
        return; // updateReadPause_ goes on once the parser lets go
    const EntryScope entry(this);
    const std::size_t at = unfedPos_;
    const std::size_t size = std::min(kBodySlice, unfed_.size() - at);
    unfedPos_ += size;
    const bool last = unfedPos_ == unfed_.size();
    feedParser_(unfed_.data() + at, size);
    if (last) {
        unfed_ = std::string();
        unfedPos_ = 0;
    }
    updateReadPause_();
}

void JxHttpSession::startRequest_(Clock::time_point now)
{
    requestStart_ = now;
    windowStart_ = now + std::chrono::milliseconds(std::max(timeouts_->body, 0));
    windowBytes_ = 0;
}

void JxHttpSession::feedParser_(const char* data, std::size_t size)
{
    const std::uint64_t limit = std::max<std::uint64_t>(parser_.limits().maxPipelinedRequests, 1);
    const std::uint64_t room = queue_.size() < limit ? limit - queue_.size() : 0;
    std::vector<JxHttpRequest> completed;
    if (!parser_.feed(data, size, completed, room)) {
        for (const JxHttpRequest& dropped : completed)
            http::removePartFiles(dropped);
        sendError_(parser_.errorStatus(), parser_.errorMessage());
        return;
    }
    for (JxHttpRequest& request : completed) {
        request.secure = secure_;
        request.localPort = localPort_;
    }
    // The usual case, one request at a time, takes the parser's list as it is.
    if (queue_.empty()) {
        queue_.swap(completed);
    } else {
        for (JxHttpRequest& request : completed)
            queue_.push_back(std::move(request));
    }
    updateReadPause_();
    if (responding_ || awaitingRoute_ || closed_)
        return;
    if (!queue_.empty())
        processNextRequest_();
    else if (parser_.state() == JxHttpParser::State::Head)
        checkHead_();
}

void JxHttpSession::resumeInput_()
{
    if (parser_.state() == JxHttpParser::State::Head) {
        checkHead_();
        return;
    }
    if (parser_.state() == JxHttpParser::State::Complete || parser_.bufferedBytes() > 0) {
        feedParser_(nullptr, 0);
        return;
    }
    updateReadPause_();
}

void JxHttpSession::checkHead_()
{
    // Only the request at the front is checked: an interim or early answer for a
    // later one would land inside the answers still owed.
    JxHttpRequest head = parser_.head();
    head.secure = secure_;
    head.localPort = localPort_;
    // The parser refused every other expectation.
    const bool expectContinue = head.version == "HTTP/1.1" && head.headers.count("expect") > 0;
    JxHttpResponse refusal;
    if (headCheck && !headCheck(head, refusal)) {
        refuseHead_(std::move(refusal));
        return;
    }
    parser_.continueAfterHead();
    if (expectContinue) {
        write_(std::string(kContinue));
        if (closed_)
            return;
    }
    feedParser_(nullptr, 0);
}

void JxHttpSession::refuseHead_(JxHttpResponse refusal)
{
    JxHttpRequest head = parser_.head();
    if (refusal.reason.empty())
        refusal.reason = http::reasonPhraseForStatus(refusal.status);
    logRefusal_(refusal.status, refusal.reason, &head);
    parser_.refuse(refusal.status, refusal.reason);
    refusal.closeConnection = true;
    lingering_ = true;
    updateReadPause_();
    sendResponse_(head, std::move(refusal), true);
}

bool JxHttpSession::parserHolds_() const
{
    const std::uint64_t limit = std::max<std::uint64_t>(parser_.limits().maxPipelinedRequests, 1);
    const JxHttpParser::State state = parser_.state();
    return !lingering_ &&
           (state == JxHttpParser::State::Head || state == JxHttpParser::State::Complete || queue_.size() >= limit);
}

void JxHttpSession::updateReadPause_()
{
    if (socket_ == nullptr || closed_)
        return;
    const bool holds = parserHolds_();
    // Bytes read already go first; then the socket.
    if (!unfed_.empty() && !holds)
        postFeedSlice_();
    const bool pause = holds || !unfed_.empty();
    if (pause == readPaused_)
        return;
    readPaused_ = pause;
    socket_->setReadingPaused(pause);
    // Bytes may wait where no readiness reports them (inside a TLS layer).
    if (!pause)
        postRead_();
}

void JxHttpSession::postRead_()
{
    if (readPosted_)
        return;
    readPosted_ = true;
    // Kept: a lost read would leave the request waiting for its time-out.
    postHome_([this, serial = serial()] {
        if (!JxObject::isAlive(this, serial))
            return;
        readPosted_ = false;
        onReadyRead_();
    });
}

void JxHttpSession::postHome_(std::function<void()> work)
{
    atomic::Thread* home = thread();
    if (home != nullptr && atomic::Thread::isAlive(home)) {
        (void)home->post(std::move(work), atomic::PostAdmission::Kept);
        return;
    }
    JxTimer::singleShot(0, std::move(work));
}

void JxHttpSession::logAnswer_()
{
    if (!exchange_ || exchange_->answerLogged)
        return;
    const Exchange& x = *exchange_;
    exchange_->answerLogged = true;
    JX_LOG_DEBUG(kSessionLog) << "[JxHttpSession] " << x.request.method << ' ' << x.request.target << ' '
                              << x.answerStatus << ' ' << x.answerBytes << " bytes " << peerText_();
}

void JxHttpSession::logRefusal_(int status, const std::string& message, const JxHttpRequest* request)
{
    std::uint64_t held = 0;
    if (!shared_->refusals.admit(held))
        return;
    if (request != nullptr && !request->method.empty())
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] refused " << request->method << ' ' << request->target << ' '
                                    << status << " \"" << message << "\" " << peerText_() << http::heldBack(held);
    else
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] refused " << status << " \"" << message << "\" " << peerText_()
                                    << http::heldBack(held);
}

void JxHttpSession::logTlsFailure_(const JxString& text)
{
    // A peer that simply goes away without its TLS goodbye is no failure of ours.
    if (text.find("unexpected eof") != std::string::npos) {
        JX_LOG_DEBUG(kSessionLog) << "[JxHttpSession] TLS peer left without close_notify " << peerText_();
        return;
    }
    std::uint64_t held = 0;
    if (shared_->tlsFailures.admit(held))
        JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] " << text << ' ' << peerText_() << http::heldBack(held);
}

void JxHttpSession::processNextRequest_()
{
    if (responding_ || awaitingRoute_ || socket_ == nullptr || closed_)
        return;
    if (queue_.empty()) {
        resumeInput_();
        return;
    }
    // A fresh record: the last answer's went once it was written.
    exchange_ = std::make_unique<Exchange>();
    Exchange& x = *exchange_;
    x.request = std::move(queue_.front());
    queue_.erase(queue_.begin());
    // An idle connection keeps no room for requests it may never send.
    if (queue_.empty())
        std::vector<JxHttpRequest>().swap(queue_);
    // Room again: requests the parser held back may follow.
    updateReadPause_();
    startRequest_(Clock::now());
    for (const JxHttpMultipartPart& part : x.request.multipartParts) {
        if (part.storedInFile && !part.tempFilePath.empty())
            x.temporaryFiles.push_back(part.tempFilePath);
    }
    std::string error;
    if (!x.request.parseMultipart(parser_.limits(), error)) {
        sendError_(400, error.empty() ? std::string("Invalid multipart/form-data") : error);
        return;
    }
    const std::uint64_t generation = ++generation_;
    if (requestHandler) {
        awaitingRoute_ = true;
        x.dispatchTime = Clock::now();
        atomic::Thread* home = thread();
        const RequestHandler handler = requestHandler; // the handler may replace it
        // Asked on the session's thread only: another thread's completion is carried
        // there first.
        handler(x.request, [this, serial = serial(), home, generation](JxHttpResponse response) {
            using atomic::Thread;
            if (home != nullptr && Thread::isAlive(home) && !Thread::sameThread(home, Thread::current())) {
                // Kept: a lost completion would leave the client waiting for the 504.
                (void)home->post(
                    [this, serial, generation, response = std::move(response)]() mutable {
                        if (JxObject::isAlive(this, serial))
                            complete_(generation, std::move(response));
                    },
                    atomic::PostAdmission::Kept);
                return;
            }
            if (JxObject::isAlive(this, serial))
                complete_(generation, std::move(response));
        });
        return;
    }
    JxHttpResponse response;
    if (!router_->route(x.request, response)) {
        response = http::textResponse(404, "Not Found", http::kTextContentType);
        response.closeConnection = !x.request.keepAlive;
    }
    sendResponse_(x.request, std::move(response));
}

void JxHttpSession::complete_(std::uint64_t generation, JxHttpResponse response)
{
    // A late completion (after a 504, a close, or for an earlier request) is ignored.
    if (closed_ || socket_ == nullptr || !awaitingRoute_ || responding_ || generation != generation_)
        return;
    const EntryScope entry(this);
    awaitingRoute_ = false;
    sendResponse_(exchange_->request, std::move(response));
}

JxHttpSession::CapStanding JxHttpSession::capStanding_(Clock::time_point& since) const
{
    const JxHttpParser::State state = parser_.state();
    const bool readingHead = state == JxHttpParser::State::RequestLine || state == JxHttpParser::State::Headers;
    if (closed_ || responding_ || awaitingRoute_ || takeover_ || !queue_.empty() || !readingHead ||
        unsentBytes_() != 0)
        return CapStanding::Busy;
    if (generation_ == 0 || parser_.bufferedBytes() > 0 || state == JxHttpParser::State::Headers) {
        since = requestStart_;
        return CapStanding::WithoutHead;
    }
    since = lastActivity_;
    return CapStanding::Idle;
}

void JxHttpSession::close()
{
    if (closed_)
        return;
    closed_ = true;
    closeFileBody_();
    removeTemporaryFiles_();
    dropQueued_();
    // Now, not when the session is deleted later: the connection is gone already.
    parser_.dropStreamedFiles();
    awaitingRoute_ = false;
    takeover_ = false;
    // The record itself stays until the session goes: a caller up the stack may hold it.
    if (exchange_)
        exchange_->takeoverHandler = nullptr;
    shared_->deadlines.cancel(watch_);
    if (JxAbstractSocket* socket = socket_) {
        socket_ = nullptr;
        detachSocket_(socket);
        socket->close();
        socket->deleteLater();
    }
    reportFinished_();
}

void JxHttpSession::detachSocket_(JxAbstractSocket* socket)
{
    socket->setListener_({}, nullptr);
    // The TLS failure report, the one connection a session makes.
    JxObject::disconnect(socket, this);
}

void JxHttpSession::reportFinished_()
{
    if (finishedCallback)
        finishedCallback(this);
    else
        deleteLater();
}

void JxHttpSession::sendError_(int status, const std::string& message, RefusalLog log)
{
    if (socket_ == nullptr || closed_) {
        close();
        return;
    }
    const bool awaitingRoute = awaitingRoute_;
    awaitingRoute_ = false;
    takeover_ = false;
    if (exchange_)
        exchange_->takeoverHandler = nullptr;
    if (responding_) {
        logRefusal_(status, message, &exchange_->request);
        close();
        return;
    }
    dropQueued_();
    JxHttpResponse answer = http::sessionErrorResponse(status, message);
    if (log == RefusalLog::Warning)
        logRefusal_(answer.status, answer.body.toStdString(), awaitingRoute ? &exchange_->request : &parser_.head());
    else
        JX_LOG_DEBUG(kSessionLog) << "[JxHttpSession] idle connection timed out " << peerText_();
    lingering_ = true;
    updateReadPause_();
    JxHttpRequest minimal;
    minimal.method = "GET";
    minimal.keepAlive = false;
    sendResponse_(minimal, std::move(answer), true);
}

void JxHttpSession::onTimeoutWatch_()
{
    if (socket_ == nullptr || closed_)
        return;
    const EntryScope entry(this);
    // Body bytes already here count for the verdict, in whatever order the loop reports
    // the deadline and the readiness.
    if (!lingering_ && !readPaused_ && !responding_ && !awaitingRoute_ && http::inBody(parser_.state())) {
        onReadyRead_();
        if (closed_ || socket_ == nullptr)
            return;
    }
    const Clock::time_point now = Clock::now();
    // Bytes the peer takes are progress, whether or not a write call ended meanwhile: a
    // slow but steady reader is not cut off. The system's share counts too, since the
    // socket reports room only once a large part of its buffer has drained, and a
    // reader slower than that part per time-out would otherwise look stalled.
    // Only an answer being written has a write time-out to feed.
    std::uint64_t pending = 0;
    bool baseline = false;
    if (exchange_) {
        pending = unsentBytes_();
        baseline = exchange_->pendingKnown;
        if (baseline && pending < exchange_->lastPending)
            lastWrite_ = now;
        exchange_->lastPending = pending;
        exchange_->pendingKnown = true;
    }
    if (lingering_) {
        if (!responding_ && now >= lingerEnd_())
            close();
        return;
    }
    const http::SessionSnapshot s = snapshot_(now);
    switch (http::checkTimeouts(*timeouts_, s)) {
    case http::TimeoutAction::None:
        break;
    case http::TimeoutAction::WriteTimeout: {
        if (!baseline && pending > 0) {
            // Nothing to compare with since the last write: look again a little later
            // whether bytes leave, rather than cut a reader that may be taking them.
            lastWrite_ = now - std::chrono::milliseconds(timeouts_->write) +
                         std::chrono::milliseconds(std::min(timeouts_->write, kWriteRecheckMs));
            return;
        }
        std::uint64_t held = 0;
        if (shared_->writeTimeouts.admit(held))
            JX_LOG_WARNING(kSessionLog) << "[JxHttpSession] write timeout, closing" << http::heldBack(held);
        close();
        return;
    }
    case http::TimeoutAction::RouteTimeout:
        sendError_(504, "Route async timeout");
        return;
    case http::TimeoutAction::RequestTimeout:
        // Only for a request that has begun: an idle connection ends without an answer.
        sendError_(408, "Request Timeout");
        return;
    case http::TimeoutAction::IdleTimeout:
        JX_LOG_DEBUG(kSessionLog) << "[JxHttpSession] idle connection closed " << peerText_();
        close();
        return;
    }
    // The trickle window passed with enough bytes: the next one counts from now.
    if (http::inBody(s.parserState) && now >= windowStart_ + std::chrono::milliseconds(timeouts_->trickleWindow)) {
        windowStart_ = now;
        windowBytes_ = 0;
    }
}

http::SessionSnapshot JxHttpSession::snapshot_(Clock::time_point now) const
{
    http::SessionSnapshot s;
    s.responding = responding_;
    s.awaitingRoute = awaitingRoute_;
    s.parserState = parser_.state();
    s.bufferedBytes = parser_.bufferedBytes();
    s.queueEmpty = queue_.empty();
    s.now = now;
    s.lastActivity = lastActivity_;
    s.requestStart = requestStart_;
    s.dispatchTime = exchange_ ? exchange_->dispatchTime : now;
    s.lastWrite = lastWrite_;
    s.windowStart = windowStart_;
    s.windowBytes = windowBytes_;
    return s;
}

JxHttpSession::Clock::time_point JxHttpSession::lingerEnd_() const
{
    using std::chrono::milliseconds;
    const Clock::time_point quiet = std::max(lingerStart_, lastActivity_) + milliseconds(kLingerQuietMs);
    return std::min(lingerStart_ + milliseconds(kLingerMs), quiet);
}

void JxHttpSession::armDeadline_()
{
    if (closed_ || socket_ == nullptr)
        return;
    const Clock::time_point next =
        lingering_ && !responding_ ? lingerEnd_() : http::nextDeadline(*timeouts_, snapshot_(Clock::now()));
    if (next == Clock::time_point::max() || (watch_.isScheduled() && watch_.when() <= next))
        return;
    shared_->deadlines.schedule(watch_, next);
}

std::uint64_t JxHttpSession::unsentBytes_() const
{
    return socket_->bytesToWrite() + socket_->bytesInSystem();
}

void JxHttpSession::dropQueued_()
{
    for (const JxHttpRequest& request : queue_)
        http::removePartFiles(request);
    queue_.clear();
}

} // namespace jx
