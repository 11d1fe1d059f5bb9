#include "core/runtime/JxIpcHeartbeat.h"

#include "RuntimeTestSupport.h"
#include "core/os/LoopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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

// Heartbeats started at different times share the process's grid from their second beat
// on: their beats fall due together, so one wake-up of the loop serves both.
TEST(JxIpcHeartbeatTest, BeatsOfOneProcessFallDueTogether)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    std::vector<std::int64_t> first, second;
    auto a = d::startHeartbeat_(60, [&] { first.push_back(jx::os::LoopWait::now()); });
    ASSERT_TRUE(spinUntil(app, [&] { return !first.empty(); }));
    const std::int64_t later = first.front() + 25'000'000;
    ASSERT_TRUE(spinUntil(app, [&] { return jx::os::LoopWait::now() >= later; }));
    auto b = d::startHeartbeat_(60, [&] { second.push_back(jx::os::LoopWait::now()); });
    ASSERT_TRUE(spinUntil(app, [&] { return first.size() >= 4 && second.size() >= 3; }));
    a->store(false);
    b->store(false);
    // b's second beat came with one of a's, not 25 ms off it.
    const std::int64_t t = second[1];
    std::int64_t nearest = INT64_MAX;
    for (const std::int64_t f : first) {
        nearest = std::min(nearest, f > t ? f - t : t - f);
    }
    EXPECT_LT(nearest, 5'000'000);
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

// A beat whose work swallows the unwind of its fiber (as a catch-all around a table wait
// does) must not go round again on the bare thread once its application is gone.
TEST(JxIpcHeartbeatTest, ABeatUnwoundWithItsApplicationFreesTheThread)
{
    struct Shared {
        std::atomic<int> beats{0};
        std::promise<void> done;
    };
    auto shared = std::make_shared<Shared>();
    std::future<void> ended = shared->done.get_future();
    std::thread owner([shared] {
        {
            JxCoreApplication app;
            LoopWatchdog dog(app);
            auto token = d::startHeartbeat_(20, [shared] {
                if (shared->beats++ == 0) {
                    try {
                        JxCoreApplication::fiberSleep(60000); // unwound by the pool's end
                    } catch (...) {
                    }
                }
            });
            (void)spinUntil(app, [&] { return shared->beats == 1; });
        }
        shared->done.set_value();
    });
    if (ended.wait_for(std::chrono::milliseconds(jx::test::scaledMs(10000))) != std::future_status::ready) {
        owner.detach(); // it holds only the shared state
        FAIL() << "the application's thread is still inside the heartbeat";
    }
    owner.join();
    EXPECT_EQ(shared->beats.load(), 1);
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
