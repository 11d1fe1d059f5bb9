/*
 * Accepts connections, wraps each in a session and carries every request to exactly one of the
 * handler layers: synchronous handlers, then asynchronous ones, then the router, with 404 as the
 * last resort. Before a body is read, the session asks admitsBody_ whether anyone would take it.
 * dispatchRequest_ counts an admitted request in inFlight, and Core::finish takes the count back
 * as the answer leaves, so each admitted request must end in finish once. Core is held by
 * shared_ptr, so pool tasks and late answers can outlive the server. The session list belongs to
 * the server object, while the two counters are guarded by statsLock.
 */
#include "core/io/http/JxHttpServer.h"

#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/io/http/JxHttpSession.h"
#include "core/object/JxPointer.h"
#include "core/object/JxThreadRecord.h"
#include "core/runtime/JxThreadPool.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace jx {

struct JxHttpServer::Core {
    JxHttpRouter router;
    std::vector<SyncHandler> syncHandlers;
    std::mutex statsLock;
    std::uint64_t inFlight = 0;
    std::uint64_t queuedForPool = 0;

    // Completing a request: the in-flight count drops, then the answer goes out.
    void finish(const Responder& responder, JxHttpResponse response)
    {
        {
            // The inner scope ends the lock before the responder runs. The answer may lead
            // straight to another dispatchRequest_, which takes the same non-recursive mutex and
            // would otherwise deadlock.
            std::lock_guard lock(statsLock);
            // The counter is unsigned; without the test, a surplus call would wrap it to a huge
            // value and every later request would get 503.
            if (inFlight > 0)
                --inFlight;
        }
        responder(std::move(response));
    }
    // The synchronous handlers, else the router, else 404; what a pool worker runs.
    JxHttpResponse answerSync(const JxHttpRequest& request) const
    {
        JxHttpResponse response;
        for (const SyncHandler& handler : syncHandlers) {
            if (handler && handler(request, response))
                return response;
            // A handler that declined may have written to the response already, so the next one
            // starts from a fresh record.
            response = JxHttpResponse();
        }
        if (router.route(request, response))
            return response;
        return notFound(request);
    }
    static JxHttpResponse notFound(const JxHttpRequest& request)
    {
        return textAnswer(404, "Not Found", request);
    }
    static JxHttpResponse textAnswer(int status, const std::string& text, const JxHttpRequest& request)
    {
        JxHttpResponse out = http::textResponse(status, text, http::kTextContentType);
        out.closeConnection = !request.keepAlive;
        return out;
    }
};

JxHttpServer::JxHttpServer(JxObject* parent)
    : JxObject(parent), plainListener_(std::make_unique<JxTcpServer>()), core_(std::make_shared<Core>()),
      sessionShared_(std::make_shared<http::SessionShared>())
{
    JxObject::connect(plainListener_.get(), &JxTcpServer::newConnection, this, [this] { onNewConnection_(); });
    // A plain function, so that admitsBody_ can tell it from a fallback of the owner's.
    core_->router.fallbackHandler = &Core::notFound;
}

JxHttpServer::~JxHttpServer()
{
    // Listeners close first, so that no new session joins the list while it is being emptied.
    plainListener_->close();
    if (secureListener_)
        secureListener_->close();
    // Each session leaves the list before it is closed. Its finishedCallback then finds nothing to
    // erase and only schedules the deletion, and the loop holds no iterator that a callback could
    // invalidate.
    while (!sessions_.empty()) {
        JxHttpSession* session = sessions_.front();
        sessions_.erase(sessions_.begin());
        session->close();
    }
}

void JxHttpServer::route(const std::string& method, const std::string& pattern, JxHttpRoute::Handler handler,
                         JxHttpRoute::HeadCheck headCheck)
{
    core_->router.addRoute(method, pattern, std::move(handler), std::move(headCheck));
}

void JxHttpServer::routeAsync(const std::string& method, const std::string& pattern,
                              JxHttpRoute::AsyncHandler handler, JxHttpRoute::HeadCheck headCheck)
{
    core_->router.addAsyncRoute(method, pattern, std::move(handler), std::move(headCheck));
}

bool JxHttpServer::admitsBody_(const JxHttpRequest& head, JxHttpResponse& refusal) const
{
    // Such handlers can claim any path and have no head check, so with even one registered the
    // body has to be read before anything can be decided.
    if (!core_->syncHandlers.empty() || !asyncHandlers_.empty())
        return true;
    const JxHttpRouter& router = core_->router;
    switch (router.checkHead(head, refusal)) {
    case JxHttpHeadVerdict::Route:
        return true;
    case JxHttpHeadVerdict::Refused:
        return false;
    case JxHttpHeadVerdict::Fallback: {
        using Plain = JxHttpResponse (*)(const JxHttpRequest&);
        // target() gives a pointer only when the stored callable has exactly this function pointer
        // type. A lambda set by the owner yields null and counts as a real fallback that may want
        // the body; the built-in one would answer 404 anyway, so that answer is given now.
        const Plain* fallback = router.fallbackHandler.target<Plain>();
        if (fallback == nullptr || *fallback != &Core::notFound)
            return true;
        refusal = Core::notFound(head);
        return false;
    }
    // Happens when the owner has cleared the fallback through router().
    case JxHttpHeadVerdict::Miss:
        refusal = Core::notFound(head);
        return false;
    }
    return true;
}

JxHttpRouter& JxHttpServer::router() noexcept { return core_->router; }

bool JxHttpServer::listen(const JxString& bindAddress, std::uint16_t port)
{
    // Both listeners are closed, but only the plain one is opened again here; a secure listener
    // adopted earlier has to be set listening separately.
    plainListener_->close();
    if (secureListener_)
        secureListener_->close();
    return plainListener_->listen(bindAddress, port);
}

const std::string& JxHttpServer::listenError() const noexcept { return plainListener_->listenError(); }

std::uint16_t JxHttpServer::boundPort() const noexcept { return plainListener_->boundPort(); }

void JxHttpServer::addHandler(SyncHandler handler) { core_->syncHandlers.push_back(std::move(handler)); }

void JxHttpServer::addAsyncHandler(AsyncHandler handler) { asyncHandlers_.push_back(std::move(handler)); }

void JxHttpServer::adoptSecureListener(std::unique_ptr<JxTcpServer> listener)
{
    // Replaces and destroys a listener adopted before; null leaves the server with the plain one
    // only. Sessions already accepted stay in the list.
    secureListener_ = std::move(listener);
    if (secureListener_)
        JxObject::connect(secureListener_.get(), &JxTcpServer::newConnection, this, [this] { onNewConnection_(); });
}

std::uint64_t JxHttpServer::deadlineWakeups() const noexcept { return sessionShared_->deadlines.wakeups(); }

std::uint64_t JxHttpServer::inFlightCount() const
{
    std::lock_guard lock(core_->statsLock);
    return core_->inFlight;
}

void JxHttpServer::onNewConnection_()
{
    // Both listeners are drained whichever of them signalled; one with nothing pending ends its
    // loop at once.
    acceptFrom_(*plainListener_, false);
    if (secureListener_)
        acceptFrom_(*secureListener_, true);
}

void JxHttpServer::acceptFrom_(JxTcpServer& listener, bool secure)
{
    while (JxTcpSocket* socket = listener.nextPendingConnection()) {
        // The order of the tests matters: closeOneForNewcomer_ cuts a session, so it may run only
        // when a cap is set (0 means none) and has been reached.
        if (limits_->maxSessions != 0 && sessions_.size() >= limits_->maxSessions && !closeOneForNewcomer_()) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        acceptSession_(socket, secure, listener.boundPort());
    }
}

bool JxHttpServer::closeOneForNewcomer_()
{
    // A client holding many connections only slows itself: the one waiting longest for
    // a head goes first, then the one idle longest; busy ones are never cut.
    JxHttpSession* victim = nullptr;
    JxHttpSession::CapStanding best = JxHttpSession::CapStanding::Busy;
    std::chrono::steady_clock::time_point bestSince{};
    for (JxHttpSession* session : sessions_) {
        std::chrono::steady_clock::time_point since{};
        const JxHttpSession::CapStanding standing = session->capStanding_(since);
        if (standing == JxHttpSession::CapStanding::Busy)
            continue;
        // Standings compare by their enum order, the lower one going first, and a tie goes to the
        // earlier time: of two sessions with equal standing, one waiting since second 5 is chosen
        // over one waiting since second 10.
        if (victim == nullptr || standing < best || (standing == best && since < bestSince)) {
            victim = session;
            best = standing;
            bestSince = since;
        }
    }
    if (victim == nullptr)
        return false;
    victim->close(); // its finish removes it from the list at once
    // Counted again instead of assumed: with a cap of 100, closing one of 100 leaves 99 and the
    // newcomer is let in. If the list is still at the cap, the newcomer is refused.
    return sessions_.size() < limits_->maxSessions;
}

void JxHttpServer::acceptSession_(JxTcpSocket* socket, bool secure, std::uint16_t port)
{
    auto* session = new JxHttpSession(socket, &core_->router, limits_, timeouts_, secure, port, this,
                                      sessionShared_);
    // Such a session was never listed and has no callbacks yet, so there is nothing to undo.
    if (session->isClosed())
        return; // it deletes itself
    // The session's completion is guarded by the session itself.
    session->requestHandler = [this](const JxHttpRequest& request, const JxHttpSession::Completion& done) {
        dispatchRequest_(request, done);
    };
    session->headCheck = [this](const JxHttpRequest& head, JxHttpResponse& refusal) {
        return admitsBody_(head, refusal);
    };
    // Listed before finishedCallback is set, so that a session which finishes can be found and
    // removed.
    sessions_.push_back(session);
    session->finishedCallback = [this](JxHttpSession* finished) {
        const auto at = std::find(sessions_.begin(), sessions_.end(), finished);
        if (at != sessions_.end())
            sessions_.erase(at);
        // Deferred, because the callback is handed the very session that is finishing and its code
        // may still be running.
        finished->deleteLater();
    };
    // Comes last: data may have arrived before the session existed, and reading it can dispatch a
    // request or finish the session at once, which needs all the callbacks and the list entry in
    // place.
    session->onReadyRead_();
}

void JxHttpServer::dispatchRequest_(const JxHttpRequest& request, Responder responder)
{
    bool busy = false;
    {
        std::lock_guard lock(core_->statsLock);
        // Test and increment share one lock, so two requests cannot both take the last place. A
        // refused request is not counted, which is why its 503 goes straight to the responder and
        // not through finish.
        busy = limits_->maxInFlightRequests != 0 && core_->inFlight >= limits_->maxInFlightRequests;
        if (!busy)
            ++core_->inFlight;
    }
    // Answered outside the lock: the answer may take up the next request at once.
    if (busy) {
        responder(Core::textAnswer(503, "Server busy", request));
        return;
    }
    // A pool worker runs only answerSync, which knows nothing of asynchronous handlers. Any of
    // those, or an asynchronous route, keeps the request on this thread.
    if (mode_ == DispatchMode::ThreadPool && pool_ != nullptr && !core_->router.isAsyncRoute(request) &&
        asyncHandlers_.empty()) {
        dispatchToPool_(request, std::move(responder));
        return;
    }
    for (const SyncHandler& handler : core_->syncHandlers) {
        JxHttpResponse response;
        if (handler && handler(request, response)) {
            core_->finish(responder, std::move(response));
            return;
        }
    }
    // Only the asynchronous handlers, which may answer later, need a request of their
    // own; the router is done with it before the session's goes, so a large body is not
    // copied for it.
    if (std::none_of(asyncHandlers_.begin(), asyncHandlers_.end(), [](const auto& h) { return bool(h); })) {
        route_(request, std::move(responder));
        return;
    }
    // The handlers may call back after this function has returned and the session's request is
    // gone, so they share one copy that lives as long as any callback holds it.
    runAsyncHandlers_(std::make_shared<const JxHttpRequest>(request), 0, std::move(responder));
}

void JxHttpServer::route_(const JxHttpRequest& request, Responder responder)
{
    // The callback keeps Core alive, so an asynchronous route may answer after the server is
    // destroyed and the count still has a place to go.
    std::shared_ptr<Core> core = core_;
    const bool routed = core_->router.routeAsync(
        request, [core, responder](JxHttpResponse response) { core->finish(responder, std::move(response)); });
    // A false result means the router has not used the responder, so this is the request's only
    // completion.
    if (!routed)
        core_->finish(responder, Core::notFound(request));
}

void JxHttpServer::runAsyncHandlers_(std::shared_ptr<const JxHttpRequest> request, std::size_t index,
                                     Responder responder)
{
    // Empty entries are passed over, since calling an empty std::function throws.
    while (index < asyncHandlers_.size() && !asyncHandlers_[index])
        ++index;
    if (index < asyncHandlers_.size()) {
        JxPointer<JxHttpServer> guard(this);
        std::weak_ptr<Core> core = core_;
        // The chain continues from inside the callback: a handler that reports false passes the
        // request to the next index, and the router follows after the last. A handler must call
        // back only once, because each call either completes the request or starts the rest of the
        // chain again.
        asyncHandlers_[index](*request, [guard, core, request, index, responder](bool handled,
                                                                                 const JxHttpResponse& response) {
            if (handled) {
                // Once Core is gone there is no count to lower, and the answer still goes to the
                // responder.
                if (std::shared_ptr<Core> alive = core.lock())
                    alive->finish(responder, response);
                else
                    responder(response);
                return;
            }
            // The guard turns null when the server is destroyed, so a late refusal does not reach
            // into a dead object; the chain just ends.
            if (JxHttpServer* server = guard.data())
                server->runAsyncHandlers_(request, index + 1, responder);
        });
        return;
    }
    route_(*request, std::move(responder));
}

void JxHttpServer::dispatchToPool_(const JxHttpRequest& request, Responder responder)
{
    bool full = false;
    {
        std::lock_guard lock(core_->statsLock);
        // A second limit beside the in-flight one. The place is given back only after answerSync
        // returns, so queuedForPool covers running tasks as well as waiting ones.
        full = limits_->maxQueuedTasks != 0 && core_->queuedForPool >= limits_->maxQueuedTasks;
        if (!full)
            ++core_->queuedForPool;
    }
    if (full) {
        core_->finish(responder, Core::textAnswer(503, "ThreadPool saturated", request));
        return;
    }
    std::shared_ptr<Core> core = core_;
    atomic::Thread* home = thread();
    bool saturated = false;
    // The task takes its own copy of the request, because the caller's may be gone by the time a
    // worker starts. The router also writes pathParams into that copy, so workers share no
    // request.
    const bool started = pool_->tryStart(
        [core, request, responder, home] {
            JxHttpResponse response = core->answerSync(request);
            {
                std::lock_guard lock(core->statsLock);
                if (core->queuedForPool > 0)
                    --core->queuedForPool;
            }
            using atomic::Thread;
            // The answer goes back to the thread the server belongs to, where the responder may
            // touch the session. If that thread has ended, or the task is already running on it,
            // the answer is finished right here.
            if (home != nullptr && Thread::isAlive(home) && !Thread::sameThread(home, Thread::current())) {
                (void)home->post([core, responder, response = std::move(response)]() mutable {
                    core->finish(responder, std::move(response));
                }, atomic::PostAdmission::Kept);
                return;
            }
            core->finish(responder, std::move(response));
        },
        &saturated);
    if (started)
        return;
    {
        // The task will not run, so its own decrement never comes; the place is returned here, and
        // finish below lowers the in-flight count.
        std::lock_guard lock(core_->statsLock);
        if (core_->queuedForPool > 0)
            --core_->queuedForPool;
    }
    core_->finish(responder,
                  Core::textAnswer(503, saturated ? "ThreadPool saturated" : "ThreadPool unavailable", request));
}

} // namespace jx
