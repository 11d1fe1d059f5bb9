// IpcTestSupport.h: a private object folder, fresh IPC caches and a watchdog per test.
//   class RegistryTableTest : public IpcTest {};
// Test thread only.
#pragma once
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Process.h"
#include "support/JxTestChild.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the whole run when a test hangs past its limit: loop waits have their own
// watchdog, but a blocked table mutex or a peer that never answers must not stall CI.
// The peers see their stdin close and end with us.
class TestWatchdog {
public:
    explicit TestWatchdog(std::chrono::seconds limit)
    {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "watchdog: %s.%s hung for %llds\n", info ? info->test_suite_name() : "?",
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

class IpcTest : public jx::test::ObjectFolderTest {
protected:
    void SetUp() override
    {
        ObjectFolderTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN); // a write to a killed peer's stdin must not end the run
        jx::ipc::detail::resetRegistryState_();
    }
    void TearDown() override
    {
        jx::ipc::detail::resetRegistryState_();
        ObjectFolderTest::TearDown();
    }
    static std::uint32_t me() { return jx::os::currentProcessId(); }
    // Above any pid_max: no process has it.
    static constexpr std::uint32_t kNoSuchPid = 0x7ffffff0u;

private:
    TestWatchdog watchdog_{std::chrono::seconds(90)};
};
