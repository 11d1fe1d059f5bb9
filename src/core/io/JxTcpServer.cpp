#include "core/io/JxTcpServer.h"

#include "core/io/JxTcpSocket.h"
#include "core/log/JxLog.h"
#include "core/os/Ascii.h"
#include "core/os/DescriptorWatch.h"
#include "core/os/SystemError.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"

#include <cerrno>
#include <utility>

namespace jx {
namespace {

using Bits = os::DescriptorWatch::Bits;

constexpr const char* kTcpServerLog = "jx.core.io.jxtcpserver";
// Out of descriptors the listener stays readable; it rests this long between tries.
constexpr std::int64_t kAcceptPauseMicros = 100 * 1000;
// Connections one drain of the listener accepts at most.
constexpr int kAcceptBatch = 32;

} // namespace

JxTcpServer::JxTcpServer() : JxObject(nullptr) {}

JxTcpServer::~JxTcpServer()
{
    close();
    *alive_ = false;
    // Nobody took these, so nobody else will free them.
    for (JxTcpSocket* socket : std::exchange(pendingConnections_, {})) {
        if (JxObject::isAlive(socket))
            delete socket;
    }
}

bool JxTcpServer::listen(const JxString& bindAddress, std::uint16_t port)
{
    std::string address = os::trimBlanks(bindAddress);
    if (address.empty())
        address = "0.0.0.0";
    if (socket_.isOpen() && port_ == port && bindAddress_ == address)
        return true;
    close();
    listenError_.clear();
    // A system call's failure names what was asked for: a log may hold several servers'.
    const std::string asked = " (" + address + ":" + std::to_string(port) + ")";
    const auto fail = [this](std::string text, const std::string& where = {}) {
        JX_LOG_ERROR(kTcpServerLog) << text << where;
        listenError_ = std::move(text);
        close();
        return false;
    };
    if (const int error = socket_.openTcp4())
        return fail(os::detail::callError("socket", error), asked);
    std::uint32_t host = 0;
    if (!os::parseIpv4(address, host))
        return fail("invalid bind address: " + address);
    os::Socket::ListenStep step = os::Socket::ListenStep::Bind;
    if (const int error = socket_.listen(host, port, &step))
        return fail(os::detail::callError(step == os::Socket::ListenStep::Bind ? "bind" : "listen", error), asked);
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr) {
        close();
        return false;
    }
    watchId_ = app->ioDispatcher().watchDescriptor(
        socket_.fd(), Bits::Readable,
        app->ioDispatcher().loopPoster(),
        [this, alive = alive_](int bits) {
            if (*alive)
                onCheckEvents_(static_cast<std::uint32_t>(bits));
        });
    if (watchId_ == 0) {
        close();
        return false;
    }
    port_ = port;
    bindAddress_ = address;
    acceptFailureLogged_ = false;
    return true;
}

void JxTcpServer::unwatch_()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app != nullptr && watchId_ != 0)
        app->ioDispatcher().unwatch(watchId_);
    if (app != nullptr && resumeTimer_ != -1)
        app->removeTimer(resumeTimer_);
    watchId_ = 0;
    resumeTimer_ = -1;
}

void JxTcpServer::close()
{
    unwatch_();
    socket_.close();
    port_ = 0;
    bindAddress_.clear();
}

JxTcpSocket* JxTcpServer::nextPendingConnection()
{
    if (pendingConnections_.empty())
        return nullptr;
    JxTcpSocket* socket = pendingConnections_.front();
    pendingConnections_.erase(pendingConnections_.begin());
    return socket;
}

void JxTcpServer::newConnection()
{
    emitSignal_("newConnection", &JxTcpServer::newConnection);
}

JxTcpSocket* JxTcpServer::createSocket_()
{
    return new JxTcpSocket;
}

bool JxTcpServer::emitConnectedOnAccept_(JxTcpSocket*)
{
    return true;
}

bool JxTcpServer::finalizeAcceptedSocket_(JxTcpSocket* socket)
{
    if (socket != nullptr)
        queueConnection_(socket);
    return true;
}

void JxTcpServer::queueConnection_(JxTcpSocket* socket)
{
    pendingConnections_.push_back(socket);
    newConnection();
}

void JxTcpServer::onCheckEvents_(std::uint32_t bits)
{
    if (!socket_.isOpen())
        return;
    const std::shared_ptr<bool> alive = alive_;
    if (bits & Bits::Readable) {
        // A bounded batch a drain: a backlog of a thousand connections (each set up with
        // its TLS state) must not hold the connections already served for its whole
        // length. The watch, armed again after the drain, reports what is left.
        for (int taken = 0; taken < kAcceptBatch; ++taken) {
            int error = 0;
            os::Socket accepted = socket_.accept(error);
            if (!accepted.isOpen()) {
                if (error == EMFILE || error == ENFILE) {
                    if (!acceptFailureLogged_) {
                        JX_LOG_ERROR(kTcpServerLog) << os::detail::callError("accept", error);
                        acceptFailureLogged_ = true;
                    }
                    pauseAccepting_();
                } else if (error != EAGAIN && error != EWOULDBLOCK && error != ECONNABORTED) {
                    JX_LOG_ERROR(kTcpServerLog) << os::detail::callError("accept", error);
                }
                break;
            }
            acceptFailureLogged_ = false;
            acceptSocket_(std::move(accepted));
            // A slot of newConnection may have closed or deleted the server.
            if (!*alive || !socket_.isOpen())
                return;
        }
    }
    // A listener has no close event of its own: an error or hang-up on it ends it.
    if (bits & (Bits::Error | Bits::HangUp))
        close();
}

void JxTcpServer::pauseAccepting_()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || watchId_ == 0 || resumeTimer_ != -1)
        return;
    app->ioDispatcher().setDescriptorInterest(watchId_, 0);
    resumeTimer_ = app->addTimer(
        [this, app, alive = alive_] {
            if (!*alive)
                return;
            resumeTimer_ = -1;
            if (watchId_ != 0)
                app->ioDispatcher().setDescriptorInterest(watchId_, Bits::Readable);
        },
        kAcceptPauseMicros, true, 0);
}

void JxTcpServer::acceptSocket_(os::Socket accepted)
{
    JxTcpSocket* socket = createSocket_();
    if (socket == nullptr)
        return; // the handle closes with `accepted`
    const std::shared_ptr<bool> alive = alive_;
    const std::uint64_t serial = socket->serial();
    const bool announce = emitConnectedOnAccept_(socket);
    (void)socket->adoptAccepted_({}, std::move(accepted), announce);
    if (!*alive)
        return;
    if (!JxObject::isAlive(socket, serial))
        return; // a slot of connected deleted it
    if (!finalizeAcceptedSocket_(socket) && *alive && JxObject::isAlive(socket, serial)) {
        socket->close();
        socket->deleteLater();
    }
}

} // namespace jx
