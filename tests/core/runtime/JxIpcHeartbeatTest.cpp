#include "core/runtime/JxIpcHeartbeat.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using jx::JxCoreApplication;
namespace d = jx::ipc::detail;

TEST(JxIpcHeartbeatTest, BeatsUntilTheTokenIsCleared)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::atomic<int> beats{0};
    auto token = d::startHeartbeat_(5, [&] { ++beats; });
    ASSERT_TRUE(spinUntil(app, [&] { return beats >= 3; }));
    token->store(false);
    const int seen = beats.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_LE(beats.load(), seen + 1);
}

TEST(JxIpcHeartbeatTest, TokenFallsWhenTheApplicationGoes)
{
    d::HeartbeatToken token;
    {
        JxCoreApplication app;
        LoopWatchdog dog(app);
        std::atomic<int> beats{0};
        token = d::startHeartbeat_(1000, [&] { ++beats; });
        ASSERT_TRUE(spinUntil(app, [&] { return beats == 1; }));
        EXPECT_TRUE(token->load());
    }
    EXPECT_FALSE(token->load()); // its fiber was unwound with the pool
}

TEST(JxIpcHeartbeatTest, RefusedPostStillBeats)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    jx::JxFiberPool::Config refuse{};
    refuse.maxFibers = refuse.maxFibersHard = refuse.reserveFibers = 0;
    app.fiberPool().configure(refuse);
    std::atomic<int> beats{0};
    auto token = d::startHeartbeat_(1000, [&] { ++beats; });
    EXPECT_TRUE(token->load());
    app.fiberPool().configure(jx::JxFiberPool::Config{});
    ASSERT_TRUE(spinUntil(app, [&] { return beats == 1; }));
    token->store(false);
}

} // namespace
