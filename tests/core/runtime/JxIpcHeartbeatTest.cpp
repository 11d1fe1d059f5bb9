#include "core/runtime/JxIpcHeartbeat.h"

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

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
