// Unit supervision over real helper children: crash restarts, clean exits, the global
// shutdown, cancelled restarts, registry heartbeats and the child's output in the log.
#include "tools/JxNode/JxLaunch/JxLaunchControllerTestAccess.h"
#include "tools/JxNode/JxLaunch/JxLaunchUnitTestSupport.h"

#include "core/os/Time.h"
#include "support/JxTestTime.h"

#include <algorithm>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace jx;

namespace {

class JxLaunchSupervision : public test::LaunchUnitTest {
protected:
    std::size_t count(const std::string& text) const { return log_.matching(text).size(); }
};

TEST_F(JxLaunchSupervision, CrashRestartsAfterTheDelayWithTheLastLineLogged)
{
    struct Row {
        int delayMs;
        int atLeastMs; // the delay waited, less what observing the exit may take
    };
    for (const Row row : {Row{300, 250}, Row{-1, 950}}) {
        SCOPED_TRACE(row.delayMs);
        std::filesystem::remove(marks());
        log_.clear();
        const std::string options = R"({"reloadOnCrash":true,"restartDelayMs":)" + std::to_string(row.delayMs) + "}";
        ASSERT_TRUE(startController(desired({entry("crash", {"mark=" + marks(), "say=last words", "segv"}, options)})))
            << error_;
        ASSERT_TRUE(spinUntil(app_, [&] { return count("terminated=t/crash") == 1; }));
        const std::uint64_t exitSeen = os::tickMs();
        launch::LaunchUnit* crashed = unit("node:t/crash");
        EXPECT_TRUE(crashed->restartPending());
        EXPECT_FALSE(crashed->isRunning());
        ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
        EXPECT_GE(os::tickMs() - exitSeen, static_cast<std::uint64_t>(row.atLeastMs));

        const std::string text = log_.text();
        const std::size_t last = text.find("[DEBUG] [t/crash] last words");
        const std::size_t exit = text.find("[WARNING] [launcher] node terminated=t/crash exitCode=-11");
        const std::size_t restart = text.find("[WARNING] [launcher] restarting node=t/crash");
        ASSERT_NE(last, std::string::npos) << text;
        ASSERT_NE(exit, std::string::npos) << text;
        ASSERT_NE(restart, std::string::npos) << text;
        EXPECT_LT(last, exit);
        EXPECT_LT(exit, restart);
        // A fresh argument list, with the config file written once and reused.
        const std::vector<std::string> lines = startMarks();
        EXPECT_EQ(lines[0].substr(lines[0].find(" --")), lines[1].substr(lines[1].find(" --")));
        controller_->stopAll();
    }
}

// A crashed child is reaped in the loop turn that finds its exit: a storm of them leaves
// no zombie waiting behind the loop's other work. Counted in turns, from the moment the
// exits can be read; several at once fit one turn's events (three a child: its pidfd
// and both pipes' ends).
TEST_F(JxLaunchSupervision, ACrashedChildIsReapedInTheTurnThatFindsItsExit)
{
    struct Row {
        int units;
        int rounds;
    };
    for (const Row row : {Row{1, 8}, Row{30, 3}}) {
        SCOPED_TRACE(row.units);
        std::filesystem::remove(marks());
        log_.clear();
        const std::string go = dir_ + "/go";
        const std::string options = R"({"reloadOnCrash":true,"restartDelayMs":1})";
        std::vector<JxJsonObject> nodes;
        for (int i = 0; i < row.units; ++i)
            nodes.push_back(entry("c" + std::to_string(i), {"mark=" + marks(), "waitfile=" + go, "exit=3"}, options));
        ASSERT_TRUE(startController(desired(nodes))) << error_;
        const auto unreaped = [](int pid) {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
        };
        int mostTurns = 0;
        for (int round = 1; round <= row.rounds; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(spinUntil(app_, [&] {
                return startMarks().size() == static_cast<std::size_t>(round * row.units);
            }));
            std::vector<int> pids;
            for (int i = 0; i < row.units; ++i)
                pids.push_back(unit("node:t/c" + std::to_string(i))->processId());
            std::ofstream(go).put('x');
            // The loop does not turn meanwhile: the exits wait for it, readable.
            for (const int pid : pids) {
                ASSERT_GT(pid, 0);
                const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                ASSERT_GE(pidfd, 0);
                pollfd exit{pidfd, POLLIN, 0};
                const int ready = ::poll(&exit, 1, test::scaledMs(10000));
                ::close(pidfd);
                ASSERT_EQ(ready, 1);
            }
            std::filesystem::remove(go); // the next children wait again
            const auto anyUnreaped = [&] { return std::any_of(pids.begin(), pids.end(), unreaped); };
            int turns = 0;
            while (anyUnreaped() && turns < 50) {
                (void)app_.processNextEvent(false);
                ++turns;
            }
            EXPECT_FALSE(anyUnreaped());
            mostTurns = std::max(mostTurns, turns);
        }
        EXPECT_LE(mostTurns, 1);
        EXPECT_TRUE(spinUntil(app_, [&] {
            return count("exitCode=3") == static_cast<std::size_t>(row.units * row.rounds);
        }));
        controller_->stopAll();
        controller_.reset();
    }
}

TEST_F(JxLaunchSupervision, CleanExitNeverRestarts)
{
    const std::string options = R"({"reloadOnCrash":true,"restartDelayMs":50})";
    ASSERT_TRUE(startController(desired({entry("clean", {"mark=" + marks(), "exit=0"}, options),
                                         entry("plain", {"exit=3"}, R"({"restartDelayMs":50})")})))
        << error_;
    ASSERT_TRUE(spinUntil(app_, [&] {
        return count("terminated=t/clean exitCode=0") == 1 && count("terminated=t/plain exitCode=3") == 1;
    }));
    EXPECT_FALSE(unit("node:t/clean")->restartPending());
    EXPECT_FALSE(unit("node:t/plain")->restartPending()); // a crash without reloadOnCrash stays down
    // Several delays later still one start each, and the launcher keeps running.
    EXPECT_FALSE(spinUntil(app_, [&] { return startMarks().size() > 1; }, 300));
    EXPECT_EQ(count("restarting node"), 0u);
    EXPECT_TRUE(app_.isRunning());
    EXPECT_FALSE(controller_->shutdownRequested());
}

TEST_F(JxLaunchSupervision, TwoCleanExitsAtOnceShutTheLauncherDownOnce)
{
    const std::string options = R"({"shutdownLauncherOnCleanExit":true})";
    ASSERT_TRUE(startController(desired({entry("first", {"sleep=100", "exit=0"}, options),
                                         entry("second", {"sleep=100", "exit=0"}, options),
                                         entry("bystander", {"sleep=60000"})})))
        << error_;
    const int bystander = unit("node:t/bystander")->processId();
    (void)app_.exec(); // until the shutdown (or the watchdog) ends the loop
    controller_->finishStops(); // as the launcher's main does
    EXPECT_TRUE(controller_->shutdownRequested());
    // However close the two exits come (the second may also meet the stop), the
    // shutdown runs once.
    EXPECT_GE(count("terminated=t/"), 1u);
    EXPECT_EQ(count("[launcher] clean exit requested global shutdown id=t/"), 1u);
    EXPECT_TRUE(log_.contains("exitCode=0"));
    EXPECT_FALSE(unit("node:t/bystander")->isRunning());
    EXPECT_TRUE(unit("node:t/bystander")->isStopping());
    EXPECT_TRUE(processGone(bystander));
    // Ignored: nothing is posted.
    launch::JxLaunchControllerTestAccess::requestGlobalShutdown(*controller_, "t/late", 0);
    EXPECT_EQ(count("clean exit requested global shutdown"), 1u);
}

TEST_F(JxLaunchSupervision, StopCancelsAPendingRestart)
{
    const std::string options = R"({"reloadOnCrash":true,"restartDelayMs":200})";
    ASSERT_TRUE(startController(desired({entry("crash", {"mark=" + marks(), "exit=7"}, options)}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return count("terminated=t/crash exitCode=7") == 1; }));
    ASSERT_TRUE(unit("node:t/crash")->restartPending());
    controller_->stopAll();
    EXPECT_FALSE(unit("node:t/crash")->restartPending());
    EXPECT_FALSE(spinUntil(app_, [&] { return startMarks().size() > 1; }, 500));
    EXPECT_EQ(count("restarting node"), 0u);

    // Deleting the unit while its restart waits cancels it as well.
    log_.clear();
    std::filesystem::remove(marks());
    ASSERT_TRUE(startController(desired({entry("crash", {"mark=" + marks(), "exit=7"}, options)}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return count("terminated=t/crash exitCode=7") == 1; }));
    controller_.reset();
    EXPECT_FALSE(spinUntil(app_, [&] { return startMarks().size() > 1; }, 500));
}

TEST_F(JxLaunchSupervision, HeartbeatLossRestartsTheUnit)
{
    // Present for twice the timeout, then gone while the process runs on: the restart
    // comes after the presence ends, not at the first timeout after the start. The
    // timeout leaves a sanitized child (about 0.8 s to start) time to publish its first
    // heartbeat, and stretches with the time scale, as a busy machine starts it later.
    const int timeoutMs = jx::test::scaledMs(1500);
    const int presenceMs = 2 * timeoutMs;
    const std::string options = R"({"reloadOnDisconnect":true,"disconnectTimeoutMs":)" + std::to_string(timeoutMs) +
                                R"(,"disconnectCheckMs":50,"restartDelayMs":100})";
    ASSERT_TRUE(startController(
        desired({entry("hb", {"mark=" + marks(), "presence=" + std::to_string(presenceMs), "sleep=60000"}, options),
                 entry("silent", {"sleep=60000"}, options)})))
        << error_;
    const std::uint64_t started = os::tickMs();
    launch::LaunchUnit* hb = unit("node:t/hb");
    const int firstPid = hb->processId();
    EXPECT_TRUE(hb->heartbeatCheckActive());
    ASSERT_TRUE(spinUntil(app_, [&] { return launch::registryLastSeenMs(kSys, "t/hb") != 0; }));
    // A child that never publishes is restarted once the timeout since its start passed.
    ASSERT_TRUE(spinUntil(app_, [&] { return count("restarting node (disconnect) id=t/silent") >= 1; }));
    EXPECT_EQ(count("offline (registry heartbeat) => restart id=t/hb"), 0u);

    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() >= 2; }, 20000));
    EXPECT_GE(os::tickMs() - started, static_cast<std::uint64_t>(presenceMs - 100));
    EXPECT_EQ(count("[WARNING] [launcher] node offline (registry heartbeat) => restart id=t/hb"), 1u);
    EXPECT_EQ(count("[WARNING] [launcher] restarting node (disconnect) id=t/hb"), 1u);
    EXPECT_EQ(count("terminated=t/hb"), 0u); // a stop of ours raises no exit report
    EXPECT_TRUE(processGone(firstPid));
    EXPECT_TRUE(hb->isRunning());
    EXPECT_NE(hb->processId(), firstPid);
    EXPECT_TRUE(hb->heartbeatCheckActive());
}

TEST_F(JxLaunchSupervision, ARestartWhoseProgramWentAwayLeavesTheUnitDown)
{
    const std::string copy = dir_ + "/helper-copy";
    std::filesystem::copy_file(JX_LAUNCH_UNIT_HELPER, copy);
    JxJsonObject e = entry("gone", {"mark=" + marks(), "sleep=200", "exit=3"}, R"({"reloadOnCrash":true,"restartDelayMs":50})");
    e["executable"] = JxJsonValue(JxString(copy));
    ASSERT_TRUE(startController(desired({e}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 1; }));
    std::filesystem::remove(copy);
    ASSERT_TRUE(spinUntil(app_, [&] { return count("[launcher] invalid executable path") == 1; }));
    EXPECT_EQ(count("[WARNING] [launcher] restarting node=t/gone"), 1u);
    launch::LaunchUnit* down = unit("node:t/gone");
    EXPECT_FALSE(down->isRunning());
    EXPECT_FALSE(down->restartPending()); // not tried again
    EXPECT_FALSE(spinUntil(app_, [&] { return count("restarting node=t/gone") > 1; }, 200));
}

TEST_F(JxLaunchSupervision, ASilentDetachedChildIsReleasedAndStartedAgain)
{
    const std::string options =
        R"({"detached":true,"reloadOnDisconnect":true,"disconnectTimeoutMs":200,"disconnectCheckMs":50,"restartDelayMs":50})";
    ASSERT_TRUE(startController(desired({entry("far", {"mark=" + marks(), "sleep=60000"}, options)}))) << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() >= 2; }));
    controller_->stopAll(); // releases the second one as well
    std::vector<int> pids;
    for (const std::string& line : startMarks())
        pids.push_back(std::stoi(line.substr(6)));
    // Neither the restart nor the stop killed a detached child: both still run.
    for (const int pid : pids) {
        EXPECT_FALSE(processGone(pid)) << pid;
        ::kill(pid, SIGKILL);
    }
    EXPECT_GE(count("[WARNING] [launcher] node offline (registry heartbeat) => restart id=t/far"), 1u);
    EXPECT_EQ(count("terminated=t/far"), 0u);
}

TEST_F(JxLaunchSupervision, OutputLinesReachTheLogAtTheirLevels)
{
    ASSERT_TRUE(startController(desired({entry(
        "out", {"say=plain", "esay=plain", "say=[WARNING] careful", "esay=[123456.000001] [ERROR] boom",
                "say=[DEBUG]detail", "esay=   ", "exit=0"})})))
        << error_;
    ASSERT_TRUE(spinUntil(app_, [&] { return count("terminated=t/out") == 1; }));
    // Each stream keeps its order; the two pipes are read side by side.
    std::vector<std::string> out, err;
    for (const std::string& body : log_.bodies("[t/out]"))
        (body == "[WARNING] [t/out][stderr] plain" || body == "[ERROR] [t/out] boom" ? err : out).push_back(body);
    EXPECT_EQ(out, (std::vector<std::string>{"[DEBUG] [t/out] plain", "[WARNING] [t/out] careful",
                                             "[DEBUG] [t/out] detail"}))
        << log_.text();
    EXPECT_EQ(err, (std::vector<std::string>{"[WARNING] [t/out][stderr] plain", "[ERROR] [t/out] boom"}))
        << log_.text();
}

} // namespace
