// A unit deleted while its child runs: the destructor only asks (SIGTERM) and returns;
// the stop reaper waits out the grace on the loop, forwards the child's last lines, kills
// what is left and logs the unit's stop line. A controller going away shares one grace
// among all its running children.
#include "tools/JxNode/JxLaunch/JxLaunchUnitTestSupport.h"

#include "JxNode/JxLaunch/JxLaunchReaper.h"
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"
#include "JxNode/JxLaunch/JxLaunchUnits.h"
#include "core/io/JxProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>

using namespace jx;

namespace {

class JxLaunchReaper : public test::LaunchUnitTest {
protected:
    std::string readFile(const std::string& path) const
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(JxLaunchReaper, UnitDestructorReturnsAtOnceAndTheReaperFinishesTheStop)
{
    const std::string flushed = dir_ + "/flushed";
    // Made after the unfinished part is written: a stop before it would end a child that
    // never wrote the part (its SIGTERM handler exits), and the test would wait for it.
    const std::string parted = dir_ + "/parted";
    struct Row {
        const char* what;
        std::vector<std::string> steps;
        const char* stopLine;
        bool flushes;
    };
    const std::vector<Row> rows = {
        {"flushes on SIGTERM", {"onterm=" + flushed, "say=ready", "part=unfinished", "touch=" + parted, "sleep=60000"},
         "[launcher] stopped node=t/r: exited after SIGTERM exitCode=0", true},
        {"ignores SIGTERM", {"ignoreterm", "say=ready", "part=unfinished", "touch=" + parted, "sleep=60000"},
         "[launcher] stopped node=t/r: killed (SIGKILL) after the grace exitCode=-9", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(flushed);
        std::filesystem::remove(parted);
        log_.clear();
        launch::LaunchConfigFolder folder{JxString(dir_)};
        launch::JxLaunchReaper reaper;
        JxObject owner;
        auto* unit = new launch::LaunchNodeProcess(entry("r", row.steps), JxString(dir_), JxString(kSys), false, &owner);
        unit->setConfigFolder(&folder);
        unit->setStopReaper(&reaper);
        ASSERT_TRUE(unit->start());
        ASSERT_TRUE(spinUntil(app_, [&] { return log_.contains("[t/r] ready") && std::filesystem::exists(parted); }));
        const int pid = unit->processId();

        const auto started = std::chrono::steady_clock::now();
        delete unit;
        const auto took = std::chrono::steady_clock::now() - started;
        // It did not wait for the child: a child that ignores SIGTERM is still there.
        EXPECT_LT(took, std::chrono::milliseconds(JxProcess::kStopGraceMs / 2));
        if (!row.flushes) {
            EXPECT_FALSE(processGone(pid));
        }
        EXPECT_EQ(reaper.pendingCount(), 1u);
        EXPECT_FALSE(log_.contains("[launcher] stopped node=t/r"));

        ASSERT_TRUE(spinUntil(app_, [&] { return reaper.pendingCount() == 0; }, 20000));
        EXPECT_TRUE(log_.contains(row.stopLine)) << log_.text();
        EXPECT_TRUE(log_.contains("[t/r] unfinished")) << log_.text(); // its last words, whole
        EXPECT_TRUE(processGone(pid));
        EXPECT_EQ(readFile(flushed), row.flushes ? "flushed" : "");
        (void)spinUntil(app_, [] { return false; }, 20); // the reaped device's deferred delete
    }
}

// Three children that ignore SIGTERM: asked together when the controller goes, they
// share one grace (one after the other, three would take three).
TEST_F(JxLaunchReaper, ControllerTeardownSharesOneGrace)
{
    ASSERT_TRUE(startController(desired({entry("a", {"ignoreterm", "say=ready", "sleep=60000"}),
                                         entry("b", {"ignoreterm", "say=ready", "sleep=60000"}),
                                         entry("c", {"ignoreterm", "say=ready", "sleep=60000"})})))
        << error_;
    ASSERT_TRUE(spinUntil(app_, [&] {
        return log_.contains("[t/a] ready") && log_.contains("[t/b] ready") && log_.contains("[t/c] ready");
    }));
    std::vector<int> pids;
    for (const char* key : {"node:t/a", "node:t/b", "node:t/c"})
        pids.push_back(unit(key)->processId());

    const auto started = std::chrono::steady_clock::now();
    controller_.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(2 * JxProcess::kStopGraceMs));
    for (const char* id : {"t/a", "t/b", "t/c"})
        EXPECT_TRUE(log_.contains(std::string("[launcher] stopped node=") + id +
                                  ": killed (SIGKILL) after the grace exitCode=-9"))
            << log_.text();
    for (const int pid : pids)
        EXPECT_TRUE(processGone(pid)) << pid;
}

} // namespace
