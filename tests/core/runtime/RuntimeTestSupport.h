// RuntimeTestSupport.h: bounded loop tests: a watchdog timer and spin-until helpers.
//   jx::JxCoreApplication app; LoopWatchdog dog(app);
//   ASSERT_TRUE(spinUntil(app, [&] { return done; }));
// Owning thread of the application.
#pragma once
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Fails the test and stops the loop when it runs longer than the limit (scaled by
// JX_TEST_TIME_SCALE). Only a hung test meets it, so it is generous.
class LoopWatchdog {
public:
    explicit LoopWatchdog(jx::JxCoreApplication& app, int limitMs = 60000) : app_(app)
    {
        id_ = app.addTimer(
            [this] {
                fired_ = true;
                ADD_FAILURE() << "watchdog fired: the loop test did not finish in time";
                app_.quit();
            },
            static_cast<std::int64_t>(jx::test::scaledMs(limitMs)) * 1000, true, 0);
    }
    ~LoopWatchdog() { app_.removeTimer(id_); }
    bool fired() const { return fired_; }

private:
    jx::JxCoreApplication& app_;
    int id_ = -1;
    bool fired_ = false;
};

// Fills the application's pool up to its admission limit (500) with queued no-op tasks.
inline void fillPoolToTheLimit(jx::JxCoreApplication& app)
{
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(jx::JxCoreApplicationTestAccess::postOnLane(app, [] {}, 2, true));
    }
}

// Runs loop turns until cond holds or the deadline (scaled) passes; never sleeps blindly.
inline bool spinUntil(jx::JxCoreApplication& app, const std::function<bool()>& cond, int limitMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(jx::test::scaledMs(limitMs));
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline || !app.isRunning()) {
            return cond();
        }
        (void)app.exec(2000); // at most 2 ms per round, so cond is re-checked often
    }
    return true;
}

#include "core/object/JxObject.h"
#include "core/object/JxThreadRecord.h"

#include <atomic>
#include <future>
#include <thread>

// A thread with its own application running its loop; call() runs code there and waits.
class WorkerLoop {
public:
    WorkerLoop()
    {
        std::promise<void> up;
        auto ready = up.get_future();
        thread_ = std::thread([this, &up] {
            jx::JxCoreApplication app;
            app_ = &app;
            record_ = jx::atomic::Thread::current();
            up.set_value();
            app.exec();
            app_ = nullptr;
        });
        ready.wait();
    }
    ~WorkerLoop()
    {
        app_.load()->quit();
        thread_.join();
    }
    template <class F>
    auto call(F&& f) -> decltype(f())
    {
        using R = decltype(f());
        std::promise<R> done;
        auto result = done.get_future();
        app_.load()->post([&] {
            if constexpr (std::is_void_v<R>) {
                f();
                done.set_value();
            } else {
                done.set_value(f());
            }
        });
        return result.get();
    }
    jx::JxCoreApplication& app() { return *app_; }
    jx::atomic::Thread* record() const { return record_; }

private:
    std::thread thread_;
    std::atomic<jx::JxCoreApplication*> app_{nullptr};
    jx::atomic::Thread* record_ = nullptr;
};

// A sender with one signal and a receiver that counts, for delivery tests.
class PingSender : public jx::JxObject {
public:
    void ping(int v) { emitSignal_("ping", &PingSender::ping, v); }
};
