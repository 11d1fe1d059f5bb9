// FakeAgentDriver.h: the test side of tarnel_fake_agent: starts it as a child, sends it
// commands and waits for its event lines, each wait bounded (and scaled by
// JX_TEST_TIME_SCALE); and runs console code where an RPC call may wait.
//   jx::test::FakeAgentDriver agent;
//   ASSERT_TRUE(agent.start({"--state", agent.dataFile("agent-ready.json")}));
//   ASSERT_TRUE(agent.command("mode silent", "mode silent"));
//   jx::test::runOnPoolFiber(app, [&] { (void)proxy.clearLog.call(2000); });
//   EXPECT_TRUE(agent.expectCall("clearLog", "TarnelVpnConsole", "[]"));
// Test thread only. The child shares the test's object folder (JX_OS_OBJECT_DIR) and
// TMPDIR; the destructor kills and reaps it.
#pragma once
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx {
class JxCoreApplication;
}

namespace jx::test {

class FakeAgentDriver {
public:
    // The program is tarnel_fake_agent (the path JX_FAKE_AGENT names: a binary that
    // compiles this file gets it from HELPERS JX_FAKE_AGENT=tarnel_fake_agent, and
    // JX_CONSOLE_TEST_DATA for dataFile) unless another path is given.
    FakeAgentDriver();
    explicit FakeAgentDriver(std::string program);
    ~FakeAgentDriver();
    FakeAgentDriver(const FakeAgentDriver&) = delete;
    FakeAgentDriver& operator=(const FakeAgentDriver&) = delete;

    // Starts the fake with its options and waits for "ready <pid>".
    [[nodiscard]] ::testing::AssertionResult start(const std::vector<std::string>& args = {},
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends one command line and waits for the line that starts with answerPrefix; the
    // lines before it stay in the record (seen()).
    [[nodiscard]] ::testing::AssertionResult command(const std::string& line, const std::string& answerPrefix,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // "publish <signal> <jsonArray>" and waits for "published <signal>".
    [[nodiscard]] ::testing::AssertionResult publish(const std::string& signal, const std::string& jsonArray);
    // Waits for a line that starts with prefix; others read meanwhile are recorded and
    // skipped. An "error ..." line of the fake fails the wait at once.
    [[nodiscard]] bool waitForLine(const std::string& prefix, std::string& line,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next "call ..." line, other lines skipped; false when none comes in time.
    [[nodiscard]] bool nextCall(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // nextCall, then compares with "call <method> <caller> <argumentsJson>".
    ::testing::AssertionResult expectCall(const std::string& method, const std::string& caller,
                                          const std::string& argumentsJson,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // SIGKILL and reap (the fake's IPC entries stay behind, as after a crash).
    [[nodiscard]] bool killAndReap();
    // "die": the fake _exits while serving; reaped here.
    [[nodiscard]] bool dieAndReap();
    pid_t pid() const { return child_.pid(); }
    // Ends the fake's stdin, as a shell does for a program started with &.
    void closeInput() { child_.closeInput(); }
    // Sends the signal and waits for the fake to end; false on time-out. status as from
    // waitpid.
    [[nodiscard]] bool signalAndReap(int signal, int& status)
    {
        child_.kill(signal);
        return child_.wait(status);
    }
    // Every line read so far, in order.
    const std::vector<std::string>& seen() const { return seen_; }

    // A file of tests/apps/vpn-console/data.
    static std::string dataFile(const std::string& name);

private:
    Child child_;
    std::vector<std::string> seen_;
};

// Runs fn on a pool fiber of app, the only place where an RPC call may wait, and turns
// the loop until fn returned; false when it did not within the limit (scaled).
[[nodiscard]] bool runOnPoolFiber(JxCoreApplication& app, const std::function<void()>& fn,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));
// Turns the loop until cond holds; false when it did not within the limit (scaled).
[[nodiscard]] bool turnLoopUntil(JxCoreApplication& app, const std::function<bool()>& cond,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace jx::test
