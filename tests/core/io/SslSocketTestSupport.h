// SslSocketTestSupport.h: what the TLS socket and TLS server tests share: a record of
// the TLS signals on top of the socket ones, and a client armed for the test CA.
//   TlsSignalRecord rec(socket.get());   rec.count("encrypted") == 1
// The test thread, which runs the application's loop.
#pragma once
#include "core/io/JxSslSocket.h"

#include "SocketTestSupport.h"
#include "SslTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>

namespace jx::test {

class TlsSignalRecord : public SignalRecord {
public:
    explicit TlsSignalRecord(JxSslSocket* socket) : SignalRecord(socket)
    {
        JxObject::connect(socket, &JxSslSocket::encrypted, this, [this] { events.push_back("encrypted"); });
        JxObject::connect(socket, &JxSslSocket::sslErrors, this, [this](JxList<JxString> errors) {
            for (const JxString& e : errors)
                sslErrors.push_back(e);
            events.push_back("sslErrors");
        });
    }
    long count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
    std::vector<std::string> sslErrors;
};

// A client that verifies name against the test CA alone; connect it with connectToHost.
inline std::unique_ptr<JxSslSocket> armedClient(const std::string& name)
{
    auto socket = std::make_unique<JxSslSocket>();
    socket->setPeerVerifyName(name);
    socket->setCaFile(SslTestFiles::get().caPem);
    socket->armClient();
    return socket;
}

} // namespace jx::test
