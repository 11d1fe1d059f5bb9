// Thousands of keep-alive clients of the HTTP server that all leave at the same moment:
// the loop must come back to rest, close every session and answer the next request at
// once, not when the idle time-outs come.
#include "core/io/http/JxHttpServer.h"

#include "HttpServerTestSupport.h"
#include "core/io/BurstTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using jx::test::BurstClients;

constexpr int kClients = 2000;

class JxHttpServerBurstTest : public jx::test::HttpServerTest {};

TEST_F(JxHttpServerBurstTest, LoopRestsAndServesAfterAllClientsLeave)
{
    std::string why;
    // Both ends of every connection live in this process.
    if (!jx::test::raiseDescriptorLimit(2 * kClients + 512, why))
        GTEST_SKIP() << why;
    dog_ = std::make_unique<LoopWatchdog>(app_, 600000);
    // Time-outs far beyond the wait below, so that they cannot be what closes the sessions.
    jx::http::SessionTimeouts timeouts;
    timeouts.header = timeouts.idle = 300000;
    server_->setTimeouts(timeouts);
    server_->route("GET", "/burst", [](const jx::JxHttpRequest&) { return jx::test::textAnswer("ok"); });
    ASSERT_TRUE(listen());
    {
        BurstClients clients(port_, kClients, BurstClients::Kind::Http, {}, "/burst");
        ASSERT_TRUE(spin([&] { return clients.done(); }, 300000));
        ASSERT_EQ(clients.failure(), "");
        ASSERT_EQ(clients.connected(), kClients);
        ASSERT_EQ(server_->sessionCount(), static_cast<std::size_t>(kClients));
        clients.closeAll();
    }
    std::string report;
    EXPECT_TRUE(jx::test::waitQuiet(app_, port_, 30000, report)) << report;
    EXPECT_EQ(server_->sessionCount(), 0u);
    EXPECT_EQ(app_.fiberPool().stats().rejected, 0u);

    BurstClients next(port_, 1, BurstClients::Kind::Http, {}, "/burst", 1);
    ASSERT_TRUE(spin([&] { return next.done(); }, 30000));
    EXPECT_EQ(next.failure(), "");
    EXPECT_EQ(next.connected(), 1);
}

} // namespace
