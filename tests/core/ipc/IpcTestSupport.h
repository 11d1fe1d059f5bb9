// IpcTestSupport.h: a private object folder, fresh IPC caches and a watchdog per test.
//   class RegistryTableTest : public IpcTest {};
// Test thread only.
#pragma once
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Process.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"
#include "support/JxTestWatchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A blocked table mutex or a peer that never answers must not stall CI; the peers see
// their stdin close and end with us.
using jx::test::TestWatchdog;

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
    TestWatchdog watchdog_{std::chrono::seconds(150)};
};

// Queue and signal tests: no loop-poller task may outlive a test.
class IpcChannelTest : public IpcTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(jx::ipc::detail::LoopPollerTestAccess::taskCount(), 0u);
        IpcTest::TearDown();
    }
};

// Starts a jx_ipc_peer and waits for its first line: one of firstLines, where an entry
// that ends in a blank is a prefix ("ready " matches "ready 1234").
inline ::testing::AssertionResult startIpcPeer(jx::test::Child& peer, const std::vector<std::string>& args,
                                               std::initializer_list<std::string_view> firstLines = {"ready "})
{
    if (!peer.start(args)) {
        return ::testing::AssertionFailure() << "cannot start the peer";
    }
    std::string line;
    if (!peer.readLine(line)) {
        return ::testing::AssertionFailure() << "the peer said nothing";
    }
    for (const std::string_view first : firstLines) {
        const bool prefix = !first.empty() && first.back() == ' ';
        if (prefix ? line.rfind(first, 0) == 0 : line == first) {
            return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "the peer said \"" << line << "\"";
}
