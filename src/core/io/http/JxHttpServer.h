// JxHttpServer.h: the HTTP/1.1 server: owns its listeners and sessions and answers each
// request through its handler lists, then its router, else with 404, inline or on a
// thread pool, turning overload into 503 answers.
//   jx::JxHttpServer server;
//   server.route("GET", "/hello", [](const jx::JxHttpRequest&) {
//       return jx::http::textResponse(200, "hi", jx::http::kTextContentType); });
//   if (!server.listen("127.0.0.1", 8080)) ...;     // the reason is logged
// The thread that listens owns the server and its sessions. With pool dispatch the
// handlers and routes run on the workers (so they must not touch loop objects); only the
// admission counters are shared, under a lock.
#pragma once
#include "core/io/http/JxHttpLimits.h"
#include "core/io/http/JxHttpMessage.h"
#include "core/io/http/JxHttpRouter.h"
#include "core/io/http/JxHttpSessionShared.h"
#include "core/io/http/JxHttpTimeouts.h"
#include "core/object/JxObject.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace jx {

class JxHttpSession;
class JxTcpServer;
class JxTcpSocket;
class JxThreadPool;

class JxHttpServer : public JxObject {
    JX_OBJECT(JxHttpServer, JxObject)

public:
    // True when it has answered into the response.
    using SyncHandler = std::function<bool(const JxHttpRequest&, JxHttpResponse&)>;
    using AsyncContinuation = std::function<void(bool handled, const JxHttpResponse&)>;
    // Calls the continuation once: handled with its answer, or not handled to pass on.
    using AsyncHandler = std::function<void(const JxHttpRequest&, AsyncContinuation)>;
    // Takes the answer over (moved along to the session, not copied).
    using Responder = std::function<void(JxHttpResponse)>;
    enum class DispatchMode { Inline = 0, ThreadPool = 1 };

    explicit JxHttpServer(JxObject* parent = nullptr);
    // Closes the listeners, then every session.
    ~JxHttpServer() override;

    // Adds a route to the router (an empty method means any). The head check, when
    // given, judges a request with a body before the body is read.
    void route(const std::string& method, const std::string& pattern, JxHttpRoute::Handler handler,
               JxHttpRoute::HeadCheck headCheck = {});
    // A route that answers later: the handler calls the responder once, on this thread.
    void routeAsync(const std::string& method, const std::string& pattern, JxHttpRoute::AsyncHandler handler,
                    JxHttpRoute::HeadCheck headCheck = {});
    JxHttpRouter& router() noexcept;

    // Closes both listeners, then listens on plain TCP; existing sessions keep running.
    [[nodiscard]] bool listen(const JxString& bindAddress, std::uint16_t port);
    // Why the last listen failed ("bind failed: EADDRINUSE (Address already in use)").
    const std::string& listenError() const noexcept;
    // The port the plain listener is bound to now (also a system-chosen one); 0 when idle.
    std::uint16_t boundPort() const noexcept;

    // Consulted in the order added, before routing. Set them up before listening: the
    // pool workers read the lists without a lock.
    void addHandler(SyncHandler handler);
    void addAsyncHandler(AsyncHandler handler);
    // Not owned; it must outlive the server. Null detaches it.
    void setThreadPool(JxThreadPool* pool) noexcept { pool_ = pool; }
    // Pool dispatch takes effect only with a pool attached, for requests that meet no
    // asynchronous handler or route.
    void setDispatchMode(DispatchMode mode) noexcept { mode_ = mode; }
    DispatchMode dispatchMode() const noexcept { return mode_; }

    // Shared by every new session; the server reads the three connection limits.
    const JxHttpLimits& limits() const noexcept { return *limits_; }
    void setLimits(const JxHttpLimits& limits) { limits_ = std::make_shared<const JxHttpLimits>(limits); }
    // Shared by every new session (milliseconds; 0 or less disables one).
    const http::SessionTimeouts& timeouts() const noexcept { return *timeouts_; }
    void setTimeouts(const http::SessionTimeouts& timeouts)
    {
        timeouts_ = std::make_shared<const http::SessionTimeouts>(timeouts);
    }

    // The seam for a secure listener (one that hands over connections after their
    // handshake, as a TLS server does): its connections become sessions marked secure.
    // No program listens securely yet, so nothing calls it outside the tests.
    void adoptSecureListener(std::unique_ptr<JxTcpServer> listener);

    std::size_t sessionCount() const noexcept { return sessions_.size(); }
    // Times the sessions' shared deadline timer has woken; idle sessions add none
    // until one of their deadlines is due.
    std::uint64_t deadlineWakeups() const noexcept;
    // Requests admitted and not yet answered.
    std::uint64_t inFlightCount() const;

    // What the pool tasks share with the server, kept alive by whichever ends last.
    struct Core;

private:
    // Takes every pending connection of both listeners.
    void onNewConnection_();
    // Answers one request; the responder may be called on another thread.
    void dispatchRequest_(const JxHttpRequest& request, Responder responder);
    // Whether a request with this head may send its body: a handler list may take
    // anything; otherwise the router decides, and a miss (or the server's own 404
    // fallback) is refused at once.
    [[nodiscard]] bool admitsBody_(const JxHttpRequest& head, JxHttpResponse& refusal) const;
    void acceptFrom_(JxTcpServer& listener, bool secure);
    // At the cap: closes the session that waits longest for a head, else the one idle
    // longest; false when every one is busy.
    bool closeOneForNewcomer_();
    void acceptSession_(JxTcpSocket* socket, bool secure, std::uint16_t port);
    void runAsyncHandlers_(std::shared_ptr<const JxHttpRequest> request, std::size_t index, Responder responder);
    // The router's answer, or 404, to the responder.
    void route_(const JxHttpRequest& request, Responder responder);
    void dispatchToPool_(const JxHttpRequest& request, Responder responder);

    std::unique_ptr<JxTcpServer> plainListener_;
    // Null until a secure listener is adopted.
    std::unique_ptr<JxTcpServer> secureListener_;
    std::shared_ptr<Core> core_;
    // The sessions hold it too: they may outlive the server until their deletion.
    std::shared_ptr<http::SessionShared> sessionShared_;
    std::vector<JxHttpSession*> sessions_;
    std::vector<AsyncHandler> asyncHandlers_;
    // A change makes a new copy: sessions keep the one they started with.
    std::shared_ptr<const JxHttpLimits> limits_ = std::make_shared<const JxHttpLimits>();
    std::shared_ptr<const http::SessionTimeouts> timeouts_ = std::make_shared<const http::SessionTimeouts>();
    JxThreadPool* pool_ = nullptr;
    DispatchMode mode_ = DispatchMode::Inline;
};

} // namespace jx
