// What the runtime bridge sets up for the platform layer below it: reports reach the
// runtime's log, and thread records start with an alternate signal stack.
#include "core/object/JxThreadRecord.h"
#include "core/os/Report.h"
#include "core/os/ThreadSetup.h"
#include "core/runtime/JxRuntimeLog.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(JxRuntimeBridgeOsTest, PlatformReportsReachTheRuntimeLog)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink holds references to the two locals, so it must not outlive this body. Level,
    // category and message go into one string, which lets a single comparison check all three.
    jx::detail::setRuntimeLogSink([&](jx::detail::RuntimeLogLevel level, std::string_view category,
                                      std::string_view message) {
        std::lock_guard lock(mutex);
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(category) + " "
                        + std::string(message));
    });
    jx::os::report("jx.core.os.test", "callback threw: probe");
    // Taking the sink out before the lines are read means nothing appends to the vector while it
    // is checked without the lock.
    jx::detail::setRuntimeLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "2 jx.core.os.test callback threw: probe");
}

TEST(JxRuntimeBridgeOsTest, StartedThreadRecordHasAnAlternateSignalStack)
{
    jx::atomic::Thread record("AltStackProbe");
    std::atomic<std::size_t> altStack{0};
    std::atomic<bool> ran{false};
    record.setStartFunction([&] {
        // An alternate signal stack belongs to one thread, so the size has to be asked for on the
        // started thread itself, not by the test.
        altStack = jx::os::alternateSignalStackSize();
        // Set after the size, so a test that sees true here also sees the stored size.
        ran = true;
    });
    ASSERT_TRUE(record.start());
    const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(std::chrono::seconds(10));
    while (!ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(ran.load());
    EXPECT_GT(altStack.load(), 0u);
    record.requestQuit();
}

} // namespace
