// Loopback echo through JxTcpServer and JxTcpSocket on one thread's event loop, against
// a raw epoll echo written here: the same two ends in one process and one thread, the
// same sizes. Throughput sends 64 KiB blocks; latency bounces 64 bytes, on one connection
// and on 32 at once.
#include "core/io/JxTcpServer.h"
#include "core/io/JxTcpSocket.h"
#include "core/os/Socket.h"
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kLoopback = 0x7f000001;

// Our stack: an echoing accepted socket and a client counting what comes back.
class JxEcho {
public:
    JxEcho()
    {
        // Both handlers are connected before listen and connectToHost, so an accept or an echo
        // can't arrive with no one to take it. Taking a single pending connection is enough here
        // because client_ is the only one that connects.
        jx::JxObject::connect(&server_, &jx::JxTcpServer::newConnection, [this] {
            echo_.reset(server_.nextPendingConnection());
            jx::JxTcpSocket* s = echo_.get();
            jx::JxObject::connect(s, &jx::JxIODevice::readyRead, [s] { (void)s->write(s->read(0)); });
        });
        jx::JxObject::connect(&client_, &jx::JxIODevice::readyRead,
                              [this] { received_ += client_.read(0).size(); });
        // Port 0 lets the system pick a free port, which boundPort() then gives to the client.
        ok_ = server_.listen("127.0.0.1", 0) && client_.connectToHost("127.0.0.1", server_.boundPort());
        while (ok_ && client_.state() == jx::JxTcpSocket::Connecting)
            (void)app_.processNextEvent(true);
        // The client's end can be connected before this loop has delivered newConnection. Waiting
        // for echo_ keeps the accept out of the measured time; the isOpen() test ends the wait if
        // the client fails.
        while (ok_ && client_.isOpen() && !echo_)
            (void)app_.processNextEvent(true);
    }
    // ok_ records only that listening and connecting began. A client that closes later, while the
    // constructor waits, leaves ok_ true, so the socket is asked as well.
    bool ok() const { return ok_ && client_.isOpen(); }
    std::size_t received() const { return received_; }
    // Sends the bytes and runs the loop until they all came back.
    void bounce(const jx::JxString& bytes)
    {
        // received_ is never reset, so the target is relative to it: a third bounce of 64 bytes
        // starts at 128 and waits for 192.
        expected_ = received_ + bytes.size();
        (void)client_.write(bytes);
        while (received_ < expected_ && client_.isOpen())
            (void)app_.processNextEvent(true);
    }

private:
    // Declared first, so the application exists before the server and sockets and is destroyed
    // after them.
    jx::JxCoreApplication app_;
    jx::JxTcpServer server_;
    std::unique_ptr<jx::JxTcpSocket> echo_;
    jx::JxTcpSocket client_;
    std::size_t received_ = 0;
    std::size_t expected_ = 0;
    bool ok_ = false;
};

// The peer: both ends in one epoll set, level-triggered, written the plain way.
class RawEcho {
public:
    RawEcho()
    {
        jx::os::Socket listener;
        int error = 0;
        if (listener.openTcp4() != 0 || listener.listen(kLoopback, 0) != 0)
            return;
        if (client_.openTcp4() != 0 ||
            client_.connect(kLoopback, listener.localPort(), error) == jx::os::Socket::Connect::Failed)
            return;
        // accept can find nothing yet and report EAGAIN, so it is tried again until the connection
        // arrives; any other error abandons the set-up.
        while (!server_.isOpen()) {
            server_ = listener.accept(error);
            if (!server_.isOpen() && error != EAGAIN)
                return;
        }
        // Created only after both ends are open, so a valid epoll_ also tells ok() that the
        // earlier steps succeeded; each early return leaves it at -1.
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = server_.fd();
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, server_.fd(), &ev);
        ev.data.fd = client_.fd();
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, client_.fd(), &ev);
    }
    ~RawEcho()
    {
        if (epoll_ >= 0)
            ::close(epoll_);
    }
    bool ok() const { return epoll_ >= 0; }
    void bounce(const std::string& bytes)
    {
        // out counts bytes the client's socket has accepted, back counts bytes returned to it, and
        // echo holds what the server end has read but not yet sent. The loop must advance all
        // three in turn, as one thread plays both ends and a large block may not fit the socket
        // buffers at once.
        std::size_t out = 0;
        std::size_t back = 0;
        std::string echo;
        char buffer[65536];
        int error = 0;
        while (back < bytes.size()) {
            if (out < bytes.size()) {
                const long n = client_.send(bytes.data() + out, bytes.size() - out, error);
                if (n > 0)
                    out += static_cast<std::size_t>(n);
            }
            if (!echo.empty()) {
                const long n = server_.send(echo.data(), echo.size(), error);
                // A send may take only part of echo; the rest moves to the front and goes out on a
                // later pass.
                if (n > 0)
                    echo.erase(0, static_cast<std::size_t>(n));
            }
            epoll_event events[2];
            // The set watches only for input, so sleeping with bytes still to send could miss the
            // moment the socket has room again. The wait is therefore endless only when echo is
            // empty and all of bytes is sent; otherwise it returns at once. With 64 bytes sent in
            // one go, the first pass sleeps until the server end has them, and the next sends them
            // back and sleeps until the client does.
            const int ready = ::epoll_wait(epoll_, events, 2, echo.empty() && out == bytes.size() ? -1 : 0);
            for (int i = 0; i < ready; ++i) {
                long n;
                if (events[i].data.fd == server_.fd()) {
                    while ((n = server_.receive(buffer, sizeof buffer, error)) > 0)
                        echo.append(buffer, static_cast<std::size_t>(n));
                } else {
                    while ((n = client_.receive(buffer, sizeof buffer, error)) > 0)
                        back += static_cast<std::size_t>(n);
                }
            }
        }
    }

private:
    jx::os::Socket server_;
    jx::os::Socket client_;
    int epoll_ = -1;
};

// Our stack with many connections: each client sends its bytes, the loop runs until every
// echo came back.
class JxManyEcho {
public:
    explicit JxManyEcho(int connections)
    {
        jx::JxObject::connect(&server_, &jx::JxTcpServer::newConnection, [this] {
            // Takes all pending connections at each signal, since several clients connect without
            // waiting for each other.
            while (jx::JxTcpSocket* s = server_.nextPendingConnection()) {
                // echoes_ owns the socket. The handler's raw pointer stays valid when the vector
                // grows, because only the unique_ptr moves, not the socket.
                echoes_.emplace_back(s);
                jx::JxObject::connect(s, &jx::JxIODevice::readyRead, [s] { (void)s->write(s->read(0)); });
            }
        });
        ok_ = server_.listen("127.0.0.1", 0);
        for (int i = 0; ok_ && i < connections; ++i) {
            clients_.push_back(std::make_unique<jx::JxTcpSocket>());
            jx::JxTcpSocket* c = clients_.back().get();
            jx::JxObject::connect(c, &jx::JxIODevice::readyRead, [this, c] { received_ += c->read(0).size(); });
            ok_ = c->connectToHost("127.0.0.1", server_.boundPort());
        }
        // The connects above are only started; the loop runs here until the server has accepted as
        // many sockets as there are clients.
        while (ok_ && echoes_.size() < clients_.size())
            (void)app_.processNextEvent(true);
    }
    bool ok() const { return ok_; }
    void bounce(const jx::JxString& bytes)
    {
        // One total serves all clients: 32 connections with 64 bytes each add 2,048 to received_.
        // Which client got which bytes is not checked.
        expected_ = received_ + bytes.size() * clients_.size();
        for (auto& c : clients_)
            (void)c->write(bytes);
        while (received_ < expected_)
            (void)app_.processNextEvent(true);
    }

private:
    jx::JxCoreApplication app_;
    jx::JxTcpServer server_;
    std::vector<std::unique_ptr<jx::JxTcpSocket>> echoes_;
    std::vector<std::unique_ptr<jx::JxTcpSocket>> clients_;
    std::size_t received_ = 0;
    std::size_t expected_ = 0;
    bool ok_ = false;
};

// The peer with many connections: every end in one epoll set, level-triggered, each
// ready end read until the system has no more.
class RawManyEcho {
public:
    explicit RawManyEcho(int connections)
    {
        jx::os::Socket listener;
        int error = 0;
        if (listener.openTcp4() != 0 || listener.listen(kLoopback, 0) != 0)
            return;
        // Opened before the pairs, unlike in RawEcho, so a later failure must go through fail_()
        // for ok() to report it.
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < connections; ++i) {
            Pair pair;
            if (pair.client.openTcp4() != 0 ||
                pair.client.connect(kLoopback, listener.localPort(), error) == jx::os::Socket::Connect::Failed) {
                fail_();
                return;
            }
            // Each client is accepted before the next one connects, so both ends in a Pair belong
            // to the same connection.
            while (!pair.server.isOpen()) {
                pair.server = listener.accept(error);
                if (!pair.server.isOpen() && error != EAGAIN) {
                    fail_();
                    return;
                }
            }
            pairs_.push_back(std::move(pair));
        }
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            // The key carries both the pair and the end: pair 5 uses 10 for its server and 11 for
            // its client. bounce() undoes this with / 2 and % 2, so pairs_ must keep its order
            // after registration.
            ev.data.u64 = i * 2;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, pairs_[i].server.fd(), &ev);
            ev.data.u64 = i * 2 + 1;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, pairs_[i].client.fd(), &ev);
        }
    }
    ~RawManyEcho()
    {
        if (epoll_ >= 0)
            ::close(epoll_);
    }
    bool ok() const { return epoll_ >= 0; }
    void bounce(const std::string& bytes)
    {
        int error = 0;
        for (Pair& p : pairs_)
            (void)p.client.send(bytes.data(), bytes.size(), error);
        std::size_t back = 0;
        const std::size_t expected = bytes.size() * pairs_.size();
        char buffer[65536];
        // Room for 128 events covers the 64 ends of 32 connections in a single wait.
        epoll_event events[128];
        while (back < expected) {
            const int ready = ::epoll_wait(epoll_, events, 128, -1);
            for (int i = 0; i < ready; ++i) {
                Pair& p = pairs_[events[i].data.u64 / 2];
                const bool server = events[i].data.u64 % 2 == 0;
                long n;
                // A server end sends each piece back as soon as it is read, with no buffer
                // between; a client end only adds to the count.
                while ((n = (server ? p.server : p.client).receive(buffer, sizeof buffer, error)) > 0) {
                    if (server)
                        (void)p.server.send(buffer, static_cast<std::size_t>(n), error);
                    else
                        back += static_cast<std::size_t>(n);
                }
            }
        }
    }

private:
    struct Pair {
        jx::os::Socket server;
        jx::os::Socket client;
    };
    void fail_()
    {
        if (epoll_ >= 0)
            ::close(epoll_);
        // Back to -1 so that ok() is false and the destructor doesn't close the same descriptor
        // twice.
        epoll_ = -1;
    }
    std::vector<Pair> pairs_;
    int epoll_ = -1;
};

// Echo is the stack under test and Text the string type its bounce() takes, so both stacks run the
// same loop. Connections are set up before the timed loop and stay open through all iterations.
template <class Echo, class Text>
void runManyEcho(benchmark::State& state, int connections, std::size_t size)
{
    Echo echo(connections);
    if (!echo.ok()) {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    const Text bytes(std::string(size, 'e'));
    for (auto _ : state)
        echo.bounce(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * connections);
}

template <class Echo, class Text>
void runEcho(benchmark::State& state, std::size_t size)
{
    Echo echo;
    if (!echo.ok()) {
        state.SkipWithError("loopback set-up failed");
        return;
    }
    const Text bytes(std::string(size, 'e'));
    for (auto _ : state)
        echo.bounce(bytes);
    // Compiled only for an Echo with received(), which is JxEcho and not RawEcho. JxEcho::bounce()
    // returns early if the client closes, so the total is compared here: 10 iterations of 64 bytes
    // must give at least 640.
    if constexpr (requires { echo.received(); }) {
        if (echo.received() < state.iterations() * size)
            state.SkipWithError("bytes went missing");
    }
    // A block counts once although it crosses loopback twice, there and back.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_JxTcpEchoThroughput(benchmark::State& state)
{
    runEcho<JxEcho, jx::JxString>(state, 65536);
}
// Wall time is the measure, so time spent asleep waiting for events counts too, which CPU time
// would leave out.
BENCHMARK(BM_JxTcpEchoThroughput)->UseRealTime();

void BM_RawEpollEchoThroughput(benchmark::State& state)
{
    runEcho<RawEcho, std::string>(state, 65536);
}
BENCHMARK(BM_RawEpollEchoThroughput)->UseRealTime();

void BM_JxTcpEchoRoundTrip(benchmark::State& state)
{
    // With so small a message the cost is mostly system calls and event dispatch, not copying.
    runEcho<JxEcho, jx::JxString>(state, 64);
}
BENCHMARK(BM_JxTcpEchoRoundTrip)->UseRealTime();

void BM_RawEpollEchoRoundTrip(benchmark::State& state)
{
    runEcho<RawEcho, std::string>(state, 64);
}
BENCHMARK(BM_RawEpollEchoRoundTrip)->UseRealTime();

// Items are round trips: 32 connections bounce 64 bytes each per iteration.
void BM_JxTcpEchoRoundTrip32(benchmark::State& state)
{
    runManyEcho<JxManyEcho, jx::JxString>(state, 32, 64);
}
BENCHMARK(BM_JxTcpEchoRoundTrip32)->UseRealTime();

void BM_RawEpollEchoRoundTrip32(benchmark::State& state)
{
    // Connection count and size must match the JxManyEcho row above for the two to be comparable.
    runManyEcho<RawManyEcho, std::string>(state, 32, 64);
}
BENCHMARK(BM_RawEpollEchoRoundTrip32)->UseRealTime();

} // namespace
