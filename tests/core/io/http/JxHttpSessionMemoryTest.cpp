// What an idle keep-alive connection costs the server in heap: its session, socket and
// watch, and nothing of the request it was answered.
#include "core/io/http/JxHttpSession.h"

#include "HttpServerTestSupport.h"
#include "core/io/BurstTestSupport.h"
#include "core/io/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

class JxHttpSessionMemoryTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpSessionMemoryTest, IdleKeepAliveConnectionHoldsLittleHeap)
{
    constexpr int kConnections = 500;
    std::string why;
    if (!jx::test::raiseDescriptorLimit(2 * kConnections + 512, why))
        GTEST_SKIP() << why;
    const std::string body(100, 'i');
    server_->setTimeouts({600000, 600000, 600000, 600000});
    server_->route("GET", "/idle", [&](const jx::JxHttpRequest&) { return jx::test::textAnswer(body); });
    ASSERT_TRUE(listen());
    const std::string request = "GET /idle HTTP/1.1\r\nHost: h\r\n\r\n";
    // The clients hold nothing on the heap while they are counted: the room is made first.
    std::vector<int> fds;
    fds.reserve(kConnections + 1);
    std::vector<std::size_t> received(kConnections + 1, 0);
    auto askAll = [&](std::size_t from) {
        for (std::size_t i = from; i < fds.size(); ++i) {
            if (::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
                return false;
        }
        // Each answer is its head and the body; the body's end is enough to know it came.
        return spin([&] {
            bool all = true;
            for (std::size_t i = from; i < fds.size(); ++i) {
                char buffer[4096];
                const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    received[i] += static_cast<std::size_t>(n);
                all = all && received[i] > body.size() + 60;
            }
            return all;
        });
    };
    // The first connection makes what any connection needs once.
    fds.push_back(jx::test::connectBounded(port_, 30));
    ASSERT_GE(fds.back(), 0);
    ASSERT_TRUE(askAll(0));
    const std::size_t before = jx::test::heapInUse();
    for (int i = 0; i < kConnections; ++i) {
        fds.push_back(jx::test::connectBounded(port_, 30));
        ASSERT_GE(fds.back(), 0) << std::strerror(errno);
    }
    const bool answered = askAll(1);
    const bool settled = spin([&] { return server_->sessionCount() == fds.size(); });
    const std::size_t during = jx::test::heapInUse();
    for (const int fd : fds)
        ::close(fd);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(settled);
    const std::size_t perConnection = during > before ? (during - before) / kConnections : 0;
    RecordProperty("heapBytesPerIdleConnection", static_cast<int>(perConnection));
    // Some 1.85 kB now: two objects (session and socket), the loop's watch, and no record
    // of the request, its parse or its answer; the margin leaves room for the allocator's
    // tables growing meanwhile. One request record held (424 bytes) passes it.
    EXPECT_LE(perConnection, 2240u);
    EXPECT_GT(perConnection, 512u) << "the heap did not see the connections";
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

} // namespace
