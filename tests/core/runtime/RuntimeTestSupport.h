// RuntimeTestSupport.h: bounded loop tests: a watchdog timer and spin-until helpers.
//   jx::JxCoreApplication app; LoopWatchdog dog(app);
//   ASSERT_TRUE(spinUntil(app, [&] { return done; }));
// Owning thread of the application.
#pragma once
#include "core/runtime/JxCoreApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Fails the test and stops the loop when it runs longer than the limit.
class LoopWatchdog {
public:
    explicit LoopWatchdog(jx::JxCoreApplication& app, int limitMs = 10000) : app_(app)
    {
        id_ = app.addTimer(
            [this] {
                fired_ = true;
                ADD_FAILURE() << "watchdog fired: the loop test did not finish in time";
                app_.quit();
            },
            static_cast<std::int64_t>(limitMs) * 1000, true, 0);
    }
    ~LoopWatchdog() { app_.removeTimer(id_); }
    bool fired() const { return fired_; }

private:
    jx::JxCoreApplication& app_;
    int id_ = -1;
    bool fired_ = false;
};

// Runs loop turns until cond holds or the deadline passes; never sleeps blindly.
inline bool spinUntil(jx::JxCoreApplication& app, const std::function<bool()>& cond, int limitMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline || !app.isRunning()) {
            return cond();
        }
        (void)app.exec(2000); // at most 2 ms per round, so cond is re-checked often
    }
    return true;
}
