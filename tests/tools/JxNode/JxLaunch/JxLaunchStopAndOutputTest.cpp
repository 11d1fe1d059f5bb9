// The built launcher stopping its units and logging their output: every way the run ends
// gives a unit SIGTERM and the grace before SIGKILL, and a child's lines are logged whole
// however its output is cut into reads.
#include "support/JxTestTime.h"
#include "tools/JxNode/JxLaunch/JxLaunchRunSupport.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using jx::test::helperNode;
using jx::test::readFile;
using jx::test::runLauncher;
using jx::test::RunResult;

bool outputHas(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class JxLaunchStop : public jx::test::LaunchTestFolder {};

TEST_F(JxLaunchStop, EveryEndOfTheRunLetsAUnitFlush)
{
    const std::string flushed = dir_ + "/flushed";
    const std::string ready = dir_ + "/ready";
    const std::string flusher =
        helperNode("f", "\"onterm=" + flushed + "\",\"touch=" + ready + "\",\"say=ready\",\"sleep=60000\"");
    const std::string stubborn = helperNode("s", "\"ignoreterm\",\"say=ready\",\"sleep=60000\"");
    const std::string quitter =
        helperNode("q", "\"waitfile=" + ready + "\",\"exit=0\"", "{\"shutdownLauncherOnCleanExit\":true}");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int signal;             // sent once the units said "ready"; 0: none
        const char* unit;       // the unit whose stop line is checked
        const char* stopLine;
        bool flushes;
    };
    const std::vector<Row> rows = {
        {"SIGTERM", {"--config_json={\"nodes\":[" + flusher + "]}"}, SIGTERM, "f", "exited after SIGTERM exitCode=0",
         true},
        {"SIGINT", {"--config_json={\"nodes\":[" + flusher + "]}"}, SIGINT, "f", "exited after SIGTERM exitCode=0",
         true},
        {"SIGHUP", {"--config_json={\"nodes\":[" + flusher + "]}"}, SIGHUP, "f", "exited after SIGTERM exitCode=0",
         true},
        {"clean exit", {"--config_json={\"nodes\":[" + flusher + "," + quitter + "]}"}, 0, "f",
         "exited after SIGTERM exitCode=0", true},
        {"duration", {"--config_json={\"nodes\":[" + flusher + "]}", "--duration_ms=4000"}, 0, "f",
         "exited after SIGTERM exitCode=0", true},
        {"ignores SIGTERM", {"--config_json={\"nodes\":[" + stubborn + "]}"}, SIGTERM, "s",
         "killed (SIGKILL) after the grace exitCode=-9", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(flushed);
        std::filesystem::remove(ready);
        bool sent = false;
        const RunResult run = runLauncher(row.args, [&](pid_t pid, const std::string& output) {
            if (row.signal != 0 && !sent && outputHas(output, std::string("[t/") + row.unit + "] ready")) {
                sent = true;
                ::kill(pid, row.signal);
            }
            return false;
        });
        EXPECT_NE(run.exitCode, -SIGKILL) << run.output;
        EXPECT_EQ(readFile(flushed), row.flushes ? "flushed" : "") << run.output;
        EXPECT_TRUE(outputHas(run.output, std::string("[launcher] stopped node=t/") + row.unit + ": " + row.stopLine))
            << run.output;
        EXPECT_EQ(count(run.output, "[launcher] stopped node="), 1u) << run.output; // the quitter had ended
        // The launcher ended the unit itself: the guard did not have to take over.
        EXPECT_FALSE(outputHas(run.output, "took over")) << run.output;
    }
}

// A unit started by a wrapper script without exec: the script's foreground child and its
// background child both need a second on SIGTERM to flush, and both get it, though the
// wrapper itself (the group's leader) dies of the SIGTERM at once.
TEST_F(JxLaunchStop, AWrappersChildrenGetTheGraceToo)
{
    const std::string front = dir_ + "/front";
    const std::string back = dir_ + "/back";
    const auto flusher = [](const std::string& file, const std::string& word) {
        return "sh -c 'trap \"sleep 1; echo flushed > " + file + "; exit 0\" TERM; echo " + word +
               "; while :; do sleep 0.05; done'";
    };
    const std::string script = dir_ + "/wrapper.sh";
    std::ofstream(script) << "#!/bin/sh\n" << flusher(back, "back-ready") << " &\n" << flusher(front, "front-ready")
                          << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    bool sent = false;
    const RunResult run = runLauncher(
        {"--config_json={\"nodes\":[{\"ns\":\"t\",\"name\":\"w\",\"executable\":\"" + script + "\"}]}"},
        [&](pid_t pid, const std::string& output) {
            if (!sent && outputHas(output, "[t/w] back-ready") && outputHas(output, "[t/w] front-ready")) {
                sent = true;
                ::kill(pid, SIGTERM);
            }
            return false;
        });
    EXPECT_TRUE(sent) << run.output;
    EXPECT_EQ(readFile(front), "flushed\n") << run.output;
    EXPECT_EQ(readFile(back), "flushed\n") << run.output;
    EXPECT_TRUE(outputHas(run.output, "[launcher] stopped node=t/w: exited after SIGTERM")) << run.output;
}

// SIGTERM to a launcher with 200 units that each need a tenth of a second to stop: they
// all get their SIGTERM at once, the graces run side by side, and every unit has its stop
// line.
TEST_F(JxLaunchStop, ManyUnitsStopSideBySideWithALineEach)
{
    constexpr int kUnits = 200;
    const std::string script = dir_ + "/slow.sh";
    // The trap runs at the signal (a wait is cut short by it; a foreground sleep is not).
    // Its sleep is a fork and an exec in each of 200 shells at once: with every core busy
    // the slowest of them ended 2.1 s after the signal at half a second's sleep, 1.5 s at
    // a tenth. One after another they would still take 20 s.
    std::ofstream(script) << "#!/bin/sh\ntrap 'sleep 0.1; exit 0' TERM\necho ready\nsleep 1000 & wait $!\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::string nodes;
    for (int i = 0; i < kUnits; ++i)
        nodes += std::string(nodes.empty() ? "" : ",") + "{\"ns\":\"t\",\"name\":\"u" + std::to_string(i) +
                 "\",\"executable\":\"" + script + "\"}";
    std::ofstream(dir_ + "/launch.json") << "{\"nodes\":[" + nodes + "]}";
    std::chrono::steady_clock::time_point sentAt;
    bool sent = false;
    const RunResult run = runLauncher({"--config_file=" + dir_ + "/launch.json"},
                                      [&](pid_t pid, const std::string& output) {
                                          if (!sent && count(output, "] ready") == kUnits) {
                                              sent = true;
                                              sentAt = std::chrono::steady_clock::now();
                                              ::kill(pid, SIGTERM);
                                          }
                                          return false;
                                      });
    const auto took = std::chrono::steady_clock::now() - sentAt;
    ASSERT_TRUE(sent) << run.output.substr(0, 4000);
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    std::string others; // the stop lines of another kind, if any
    for (std::size_t at = run.output.find("[launcher] stopped node=t/u"); at != std::string::npos;
         at = run.output.find("[launcher] stopped node=t/u", at + 1)) {
        const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
        if (!outputHas(line, ": exited after SIGTERM exitCode=0"))
            others += line + "\n";
    }
    EXPECT_EQ(count(run.output, ": exited after SIGTERM exitCode=0"), std::size_t{kUnits}) << others;
    EXPECT_EQ(count(run.output, "[launcher] stopped node=t/u"), std::size_t{kUnits});
    // About one grace (2 s) at most, each unit's stop inside it.
    EXPECT_LT(took, jx::test::scaled(std::chrono::seconds(4)));
}

class JxLaunchOutput : public jx::test::LaunchTestFolder {};

// A line cut by a pause in the child arrives in two reads and is logged once; an endless
// line is cut at 64 KiB with a marker; the unfinished last line comes at the exit.
TEST_F(JxLaunchOutput, LinesAreLoggedWholeAcrossReads)
{
    const std::string steps = "\"part=hello \",\"sleep=300\",\"say=world\",\"long=200000\",\"say=after long\","
                              "\"part=tail without newline\",\"exit=0\"";
    const RunResult run = runLauncher(
        {"--config_json={\"nodes\":[" + helperNode("o", steps, "{\"shutdownLauncherOnCleanExit\":true}") + "]}"});
    EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
    EXPECT_TRUE(outputHas(run.output, "[t/o] hello world\n"));
    EXPECT_FALSE(outputHas(run.output, "[t/o] world"));
    EXPECT_TRUE(outputHas(run.output, "[t/o] " + std::string(64 * 1024, 'x') + " [line cut at 64 KiB]\n"));
    EXPECT_EQ(count(run.output, "xxxxxxxxxxxxxxxx\n"), 0u);
    EXPECT_EQ(count(run.output, "[t/o] xxx"), 1u);
    EXPECT_TRUE(outputHas(run.output, "[t/o] after long\n"));
    EXPECT_TRUE(outputHas(run.output, "[t/o] tail without newline\n"));
}

} // namespace
