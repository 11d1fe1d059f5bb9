// The lingering close after a refusal: a client still sending reads the whole answer,
// then the end of the stream, never a reset.
#include "core/io/http/JxHttpSession.h"

#include "HttpServerTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using jx::JxHttpRequest;
using jx::test::RawClient;

namespace {

// What a client that never stops sending its head sees of the connection.
struct Sighting {
    bool ended = false; // the stream's end
    bool reset = false;
    int sendsAfterEnd = 0;
};

class JxHttpSessionLingerTest : public jx::test::HttpServerTest {
protected:
    // Sends a header line a turn and reads, until the stream has ended and the client
    // sent some lines more, or the connection is reset.
    Sighting sendUntilTheEnd(RawClient& c)
    {
        Sighting seen;
        const std::string line = "X-Filler: " + std::string(200, 'f') + "\r\n";
        (void)spin([&] {
            int error = 0;
            // Never quiet for long: the session's linger must not end on silence here.
            if (c.raw().send(line.data(), line.size(), error) < 0 && error != EAGAIN)
                seen.reset = error == ECONNRESET || error == EPIPE;
            else if (seen.ended)
                ++seen.sendsAfterEnd;
            char buffer[4096];
            for (;;) {
                const long n = c.raw().receive(buffer, sizeof buffer, error);
                if (n > 0) {
                    c.received.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0)
                    seen.ended = true;
                else if (error != EAGAIN && error != EWOULDBLOCK)
                    seen.reset = true;
                break;
            }
            return seen.reset || seen.sendsAfterEnd >= 20;
        });
        return seen;
    }
};

TEST_F(JxHttpSessionLingerTest, ClientStillSendingReadsTheAnswerThenTheEnd)
{
    jx::JxHttpLimits limits;
    limits.maxHeaderBytes = 4096;
    server_->setLimits(limits);
    server_->route("GET", "/", [](const JxHttpRequest&) { return jx::test::textAnswer("never"); });
    ASSERT_TRUE(listen());
    RawClient c;
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(c.send(app_, "GET / HTTP/1.1\r\nHost: h\r\n"));
    const Sighting seen = sendUntilTheEnd(c);
    EXPECT_FALSE(seen.reset);
    EXPECT_TRUE(seen.ended);
    // The end came while the client was sending: the session still reads and drops.
    EXPECT_GE(seen.sendsAfterEnd, 20);
    const auto r = c.responses();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 431);
    EXPECT_EQ(r[0].body, "Headers too large");
    EXPECT_TRUE(r[0].hasHeaderLine("connection: close"));
    // Nothing follows the answer but the end.
    EXPECT_EQ(c.received.size(), r[0].head.size() + r[0].body.size());
    c.close();
    EXPECT_TRUE(spin([&] { return server_->sessionCount() == 0; }));
}

} // namespace
