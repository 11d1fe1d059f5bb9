// JxHttpSession.h: one accepted HTTP/1.1 connection: it parses what arrives, serves the
// pipelined requests one at a time, writes each response (plain, chunked or file body),
// enforces the time-outs, answers protocol errors, can refuse a request before reading
// its body, logs every answer, and can hand its socket over. Its time-outs are watched
// through the deadline timer the sessions of a server share: an idle session costs no
// tick until its nearest deadline.
//   auto limits = std::make_shared<const jx::JxHttpLimits>();
//   auto timeouts = std::make_shared<const jx::http::SessionTimeouts>();
//   auto* s = new jx::JxHttpSession(socket, &router, limits, timeouts, false, port, server);
//   s->requestHandler = [](const jx::JxHttpRequest& r, const auto& done) { done(answer(r)); };
//   s->finishedCallback = [](jx::JxHttpSession* s) { s->deleteLater(); };
// The server that made it feeds it the bytes that came before the wiring.
// The thread that made it; only the completion given to requestHandler may be called
// from another thread (it is carried back). Log lines go to "jx.core.io.jxhttpsession":
// each answer at debug; refusals of the session's own and write time-outs as warnings,
// one a second at most across the sessions sharing a server, with the count of those
// held back; an idle connection's time-out and a TLS peer leaving without close_notify
// at debug, as ordinary ends.
#pragma once
#include "core/io/JxAbstractSocket.h"
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/io/http/JxHttpParser.h"
#include "core/io/http/JxHttpSessionShared.h"
#include "core/io/http/JxHttpTimeouts.h"
#include "core/object/JxObject.h"
#include "core/os/FileHandle.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jx {

class JxHttpRouter;
class JxHttpServer;

class JxHttpSession : public JxObject, private JxAbstractSocket::Listener {
    JX_OBJECT(JxHttpSession, JxObject)

public:
    // Takes the answer over (moved into the socket's buffers, never copied).
    using Completion = std::function<void(JxHttpResponse)>;
    using RequestHandler = std::function<void(const JxHttpRequest&, const Completion&)>;
    // Asked once the head of a request with a body is complete and within the limits,
    // before any of the body is read: false refuses it with the answer in the response.
    using HeadCheck = std::function<bool(const JxHttpRequest& head, JxHttpResponse& refusal)>;

    // Takes the socket as its child. Without a socket or router the session deletes
    // itself later and does nothing else. The limits and time-outs are shared with the
    // server's other sessions (null limits: the defaults; null time-outs: the
    // defaults). Without shared state (a server's) the session keeps its own.
    JxHttpSession(JxAbstractSocket* socket, const JxHttpRouter* router, std::shared_ptr<const JxHttpLimits> limits,
                  std::shared_ptr<const http::SessionTimeouts> timeouts, bool secure, std::uint16_t localPort,
                  JxObject* parent = nullptr, std::shared_ptr<http::SessionShared> shared = nullptr);
    // Removes the part files still held; the socket, when still a child, goes with it.
    ~JxHttpSession() override;

    // Answers each request; the completion may be called once, from any thread. Without
    // one the router answers (404 when nothing matches).
    RequestHandler requestHandler;
    // Called once when the session is closed or has handed its socket over.
    std::function<void(JxHttpSession*)> finishedCallback;
    // Without one every head passes. A refused head is answered at once, with the
    // connection closing (its body is read and dropped meanwhile); an accepted one that
    // asked for "Expect: 100-continue" gets "100 Continue".
    HeadCheck headCheck;

    // Ends the connection without an answer; safe to repeat.
    void close();

    bool isClosed() const noexcept { return closed_; }
    JxAbstractSocket* socket() const noexcept { return socket_; }

    // What a server at its connection cap may close for a newcomer: a session serving,
    // reading a body or writing is Busy; one that has no complete head yet (nothing or
    // a part of it came) is WithoutHead, since the head began (its open for the first);
    // one that answered and waits for nothing in particular is Idle, since its last
    // activity.
    enum class CapStanding { WithoutHead, Idle, Busy };

private:
    // The server feeds a new session what came before the wiring and asks its standing.
    friend class JxHttpServer;

    // Feeds what the socket holds to the parser and serves what it completes.
    void onReadyRead_();
    void onWriteFinished_();
    // Checks the time-outs, then sets the next deadline; run when that deadline is due.
    void onTimeoutWatch_();
    // Bytes of ours the peer has not taken yet: queued here or in the system.
    std::uint64_t unsentBytes_() const;
    CapStanding capStanding_(std::chrono::steady_clock::time_point& since) const;

    // The socket's news: told directly, so a session holds no connection records.
    void socketReadyRead_() override { onReadyRead_(); }
    void socketWriteFinished_() override { onWriteFinished_(); }
    void socketDisconnected_() override { close(); }
    void socketError_(int) override { close(); }
    // Ends what the session hears of the socket.
    void detachSocket_(JxAbstractSocket* socket);

    enum class BodyMode { Plain, File, Chunks };
    using Clock = std::chrono::steady_clock;
    // Held by every entry point: however it returns, the session's next deadline is set
    // on the way out, and the outermost goes on with a write that finished inside it.
    struct EntryScope {
        explicit EntryScope(JxHttpSession* s) noexcept : session(s) { ++s->entryDepth_; }
        ~EntryScope() { session->leaveEntry_(); }
        EntryScope(const EntryScope&) = delete;
        EntryScope& operator=(const EntryScope&) = delete;
        JxHttpSession* session;
    };
    void leaveEntry_();
    struct Watch final : JxHttpDeadlines::Entry {
        JxHttpSession* session = nullptr;

    private:
        void deadlineDue_() override { session->onTimeoutWatch_(); }
    };

    // Parses what the parser holds plus the bytes, queueing what completes (as many as
    // the queue has room for), and serves or checks what is next.
    void feedParser_(const char* data, std::size_t size);
    // The queue is empty: what the parser held back goes on.
    void resumeInput_();
    void checkHead_();
    void refuseHead_(JxHttpResponse refusal);
    // Reading from the socket stops while the parser can take nothing more (a head
    // awaits its check, or the queue is full): the bytes wait in the socket.
    void updateReadPause_();
    void postRead_();
    // The next slice of a large read, on a later turn.
    void postFeedSlice_();
    void feedSlice_();
    // The parser takes no input now: a head to check, a request complete, or the queue
    // full.
    bool parserHolds_() const;
    // A kept post to the session's thread (a zero timer where it has no record). Work
    // posted for the session asks JxObject::isAlive with its serial on arrival.
    void postHome_(std::function<void()> work);
    void logAnswer_();
    void logRefusal_(int status, const std::string& message, const JxHttpRequest* request);
    // A TLS failure of the connection: the socket's own line is off for sessions.
    void logTlsFailure_(const JxString& text);
    // "a.b.c.d:port" of the client, for log lines: asked of the socket, which keeps it.
    JxString peerText_() const { return socket_ != nullptr ? socket_->peerAddress() : JxString(); }
    http::SessionSnapshot snapshot_(Clock::time_point now) const;
    // A new request begins: its time-outs and trickle window count from now.
    void startRequest_(Clock::time_point now);
    // Moves the deadline earlier when the state now asks for one sooner; a later one
    // waits until the earlier comes due and finds nothing to do.
    void armDeadline_();
    Clock::time_point lingerEnd_() const;
    void processNextRequest_();
    void complete_(std::uint64_t generation, JxHttpResponse response);
    // logged: the refusal was logged already.
    void sendResponse_(const JxHttpRequest& request, JxHttpResponse response, bool logged = false);
    enum class RefusalLog { Warning, Debug };
    void sendError_(int status, const std::string& message, RefusalLog log = RefusalLog::Warning);
    void sendNextFileBlock_();
    // The next framed chunks of a chunked answer, up to a send's worth, and the last
    // chunk once the body has ended; empty when all of it went.
    std::string nextChunkBatch_();
    void finishResponse_();
    // The server's callback, else a deferred delete of the session.
    void reportFinished_();
    void write_(std::string bytes, JxByteArray body = JxByteArray());
    // A write finished inside its call: go on once the entry point is done (the answer
    // then costs no loop turn of its own), or on the next turn outside one or when one
    // continuation ran there already, so a run of chunks or pipelined answers neither
    // recurses nor holds the loop.
    void continueWrite_();
    void postContinueWrite_();
    void removeTemporaryFiles_();
    // Part files of requests that were parsed but will never be served.
    void dropQueued_();
    void closeFileBody_();

    JxAbstractSocket* socket_ = nullptr;
    const JxHttpRouter* router_ = nullptr;
    // It holds the limits too, for the session as well.
    JxHttpParser parser_;
    // Shared with the server's other sessions, as the limits are.
    std::shared_ptr<const http::SessionTimeouts> timeouts_;
    std::shared_ptr<http::SessionShared> shared_;
    Watch watch_;
    std::vector<JxHttpRequest> queue_;
    bool responding_ = false;
    bool awaitingRoute_ = false;
    bool closeAfterResponse_ = false;
    bool bodyComplete_ = false;
    bool closed_ = false;
    bool inWrite_ = false;
    bool writeFinishedDuringWrite_ = false;
    int entryDepth_ = 0;
    bool continuationWanted_ = false;
    bool continuingInline_ = false;
    bool continuationPosted_ = false;
    bool takeover_ = false;
    bool readPaused_ = false;
    bool readPosted_ = false;
    // Bytes read but not yet fed, from unfedPos_ on; reading waits until they are.
    std::string unfed_;
    std::size_t unfedPos_ = 0;
    bool slicePosted_ = false;
    // A refused head was answered: what arrives is dropped until the peer closes or
    // the linger time ends, so that closing does not reset the answer away.
    bool lingering_ = false;
    // What serving one request holds: made when it is taken up (or when an answer of the
    // session's own begins) and dropped once the answer is written, so a connection
    // waiting for its next request holds none of it.
    struct Exchange {
        JxHttpRequest request;
        BodyMode bodyMode = BodyMode::Plain;
        os::FileHandle fileBody;
        std::uint64_t fileOffset = 0;
        std::uint64_t fileRemaining = 0;
        std::uint64_t fileReadSize = 65536;
        std::vector<JxByteArray> chunks;
        std::size_t nextChunk = 0;
        std::function<JxByteArray()> chunkSource; // the chunks after those, as they are asked for
        bool lastChunkSent = false;
        // Part files of the request, removed when its answer ends.
        std::vector<std::string> temporaryFiles;
        std::function<void(JxAbstractSocket*)> takeoverHandler;
        // What the access log says of the answer being written.
        int answerStatus = 0;
        std::uint64_t answerBytes = 0;
        bool answerLogged = false;
        Clock::time_point dispatchTime;
        // unsentBytes_ at the last deadline, to see bytes leaving between writes; not
        // known again after a write.
        std::uint64_t lastPending = 0;
        bool pendingKnown = false;
    };
    std::unique_ptr<Exchange> exchange_;
    // Counts requests taken up, so a completion can tell whether it is still wanted.
    std::uint64_t generation_ = 0;
    bool secure_ = false;
    std::uint16_t localPort_ = 0;
    Clock::time_point lastActivity_;
    Clock::time_point requestStart_;
    Clock::time_point lastWrite_;
    Clock::time_point lingerStart_;
    Clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

} // namespace jx
