// JxTestWatchdog.h: ends the whole run when a test hangs past its limit, naming the
// test: a call that blocks for good (a lock, a peer that never answers, an open that
// waits) must fail the run, not stall it.
//   jx::test::TestWatchdog watchdog(std::chrono::seconds(20)); // scaled by JX_TEST_TIME_SCALE
// Test thread only; one thread per watchdog, ended by its destructor.
#pragma once
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace jx::test {

class TestWatchdog {
public:
    explicit TestWatchdog(std::chrono::seconds unscaled)
    {
        thread_ = std::thread([this, limit = jx::test::scaled(unscaled)] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "watchdog: %s.%s hung for %lldms\n", info ? info->test_suite_name() : "?",
                             info ? info->name() : "?", static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    }
    ~TestWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace jx::test
