// SocketTestSupport.h: loopback fixtures of the socket and listener tests: an application
// with a watchdog, a listener on 127.0.0.1 port 0, and a record of socket signals.
//   SocketTest t; ASSERT_TRUE(t.listen()); auto* s = t.acceptOne();
// The test thread, which runs the application's loop.
#pragma once
#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace jx::test {

// The socket signals in the order they came ("connected", "readyRead", "error:111", ...).
// Its connections end with it, whichever of the two goes first.
class SignalRecord : public JxObject {
public:
    explicit SignalRecord(JxTcpSocket* socket)
    {
        JxObject::connect(socket, &JxAbstractSocket::connected, this, [this] { events.push_back("connected"); });
        JxObject::connect(socket, &JxAbstractSocket::disconnected, this,
                          [this] { events.push_back("disconnected"); });
        JxObject::connect(socket, &JxAbstractSocket::errorOccurred, this,
                          [this](int code) { events.push_back("error:" + std::to_string(code)); });
        JxObject::connect(socket, &JxAbstractSocket::writeFinished, this,
                          [this] { events.push_back("writeFinished"); });
        JxObject::connect(socket, &JxIODevice::readyRead, this, [this] { events.push_back("readyRead"); });
    }
    bool has(const std::string& event) const
    {
        for (const std::string& e : events)
            if (e == event)
                return true;
        return false;
    }
    std::vector<std::string> events;
};

class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override { dog_ = std::make_unique<LoopWatchdog>(app_, 20000); }
    void TearDown() override { dog_.reset(); }

    [[nodiscard]] bool listen()
    {
        if (!server_.listen("127.0.0.1", 0))
            return false;
        port_ = server_.boundPort();
        return port_ != 0;
    }
    // Waits for the next accepted connection and takes it.
    std::unique_ptr<JxTcpSocket> acceptOne()
    {
        if (!spinUntil(app_, [&] { return server_.hasPendingConnections(); }))
            return nullptr;
        return std::unique_ptr<JxTcpSocket>(server_.nextPendingConnection());
    }
    bool spin(const std::function<bool()>& cond) { return spinUntil(app_, cond); }
    // Runs a few loop turns, for "nothing more happens" checks.
    void settle()
    {
        int turns = 0;
        for (int i = 0; i < 20; ++i)
            app_.post([&] { ++turns; });
        (void)spinUntil(app_, [&] { return turns == 20; });
    }

    JxCoreApplication app_;
    std::unique_ptr<LoopWatchdog> dog_;
    JxTcpServer server_;
    std::uint16_t port_ = 0;
};

// Byte i of the test streams.
inline char patternByte(std::size_t i)
{
    return static_cast<char>(i % 251);
}

} // namespace jx::test
