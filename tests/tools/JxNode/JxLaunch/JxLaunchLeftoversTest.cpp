// The built launcher after a crash: a launcher killed with SIGKILL leaves its private
// config folder, and one killed mid-deploy or mid-upload leaves job folders, uploads and
// replacement temporaries; the next start removes all of them before it serves. A
// second launcher on the same desired state leaves the first one's work alone.
#include "tools/JxNode/JxLaunch/JxLaunchRunSupport.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using jx::test::runLauncher;
using jx::test::RunResult;

bool outputMentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The config folders of launchers in the folder.
std::vector<std::string> configFolders(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("jxlaunch-", 0) == 0)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// The launcher's temporary folders go to a runtime folder of the test's own.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::string& path)
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        fs::create_directories(path);
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~RuntimeFolder()
    {
        if (had_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

class JxLaunchLeftovers : public jx::test::LaunchTestFolder {};

TEST_F(JxLaunchLeftovers, NextStartRemovesWhatAKilledLauncherLeft)
{
    const std::string runtime = dir_ + "/runtime";
    RuntimeFolder folder(runtime);
    const std::string unitDir = dir_ + "/a";
    fs::create_directories(unitDir + "/sub");
    const std::string node = "{\"ns\":\"t\",\"name\":\"a\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                             "\",\"workingDirectory\":\"" + unitDir + "\",\"params\":{\"steps\":[\"sleep=60000\"]}}";
    std::ofstream(dir_ + "/launch.json") << "{\"sys\":\"e2eleft\",\"nodes\":[" + node + "]}";
    const std::vector<std::string> args = {"--config_file=" + dir_ + "/launch.json"};

    // kill -9 once the unit runs: its private config folder stays behind.
    const RunResult killed = runLauncher(args, [](pid_t, const std::string& output) {
        return outputMentions(output, "[launcher] start node=t/a");
    });
    ASSERT_EQ(killed.exitCode, -SIGKILL) << killed.output;
    ASSERT_EQ(configFolders(runtime).size(), 1u) << killed.output;

    // What a kill -9 mid-deploy and mid-upload leaves (job folder with the upload and its
    // backup, a multipart spool file, the temporaries of a replacement and its rollback).
    const std::vector<std::string> leftovers = {
        dir_ + "/_runlogs/_deploy/job-1/uploads/big.bin", dir_ + "/_runlogs/_deploy/job-1/uploads/big.bin.rollback.bak",
        dir_ + "/_runlogs/_http_multipart/1234.part", unitDir + "/app.bin.jxlaunch.tmp",
        unitDir + "/sub/lib.so.jxlaunch.rollback"};
    for (const std::string& path : leftovers) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "partial";
    }
    // The replacement had noted its folders before it began.
    std::ofstream(dir_ + "/_runlogs/_replacing") << unitDir << "\n" << unitDir << "/sub\n";
    std::ofstream(unitDir + "/app.bin") << "whole";
    std::ofstream(unitDir + "/notes.jxlaunch.tmp.txt") << "not ours";
    // A launcher that still runs keeps its folder: this process stands in for one.
    const std::string live = runtime + "/jxlaunch-" + std::to_string(::getpid()) + "-live";
    fs::create_directories(live);

    const RunResult next = runLauncher({args[0], "--duration_ms=100"});
    EXPECT_EQ(next.exitCode, 0) << next.output;
    for (const std::string& path : leftovers)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_empty(dir_ + "/_runlogs/_deploy"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/_runlogs/_http_multipart"));
    EXPECT_EQ(jx::test::readFile(unitDir + "/app.bin"), "whole");
    EXPECT_TRUE(fs::exists(unitDir + "/notes.jxlaunch.tmp.txt"));
    EXPECT_FALSE(fs::exists(dir_ + "/_runlogs/_replacing"));
    EXPECT_EQ(configFolders(runtime), std::vector<std::string>{fs::path(live).filename().string()}) << next.output;
    EXPECT_TRUE(outputMentions(next.output, "[launcher] removed 1 private config folders of launchers that ended")) << next.output;
    fs::remove_all(live);
}

// While one launcher runs on the state, a second one exits with code 2 naming the first
// one's pid, before it sweeps (the first one's upload stays) or starts a unit.
TEST_F(JxLaunchLeftovers, ASecondLauncherOnTheSameStateExitsNamingTheFirst)
{
    const std::string runtime = dir_ + "/runtime";
    RuntimeFolder folder(runtime);
    const std::string marks = dir_ + "/marks";
    const std::string node = "{\"ns\":\"t\",\"name\":\"a\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                             "\",\"params\":{\"steps\":[\"mark=" + marks + "\",\"sleep=60000\"]}}";
    std::ofstream(dir_ + "/launch.json") << "{\"sys\":\"e2etwo\",\"nodes\":[" + node + "]}";
    const std::string upload = dir_ + "/_runlogs/_http_multipart/9999.part";
    bool checked = false;
    const RunResult first = runLauncher({"--config_file=" + dir_ + "/launch.json", "--duration_ms=60000"},
                                        [&](pid_t pid, const std::string& output) {
        if (checked || !outputMentions(output, "[launcher] start node=t/a"))
            return false;
        checked = true;
        // The first one's upload in flight.
        fs::create_directories(fs::path(upload).parent_path());
        std::ofstream(upload) << "in flight";
        const RunResult second = runLauncher({"--config_file=" + dir_ + "/launch.json", "--duration_ms=100"});
        EXPECT_EQ(second.exitCode, 2) << second.output;
        EXPECT_TRUE(outputMentions(second.output, "another launcher (pid " + std::to_string(pid) + ")"))
            << second.output;
        EXPECT_FALSE(outputMentions(second.output, "start node=")) << second.output;
        EXPECT_TRUE(fs::exists(upload));
        return true;
    });
    EXPECT_TRUE(checked) << first.output;
    // One start of the unit: the first launcher's.
    std::ifstream in(marks);
    int starts = 0;
    for (std::string line; std::getline(in, line);)
        ++starts;
    EXPECT_EQ(starts, 1);
}

// A unit working in "/": the sweep looks only into the folders a replacement noted,
// beneath the plan's roots, never walking "/" (or /proc); a temporary nobody noted,
// and a noted folder outside every root, are left alone.
TEST_F(JxLaunchLeftovers, TheSweepLooksOnlyWhereTheLauncherWrote)
{
    const std::string runtime = dir_ + "/runtime";
    RuntimeFolder folder(runtime);
    const std::string unitDir = dir_ + "/u";
    fs::create_directories(unitDir + "/noted");
    fs::create_directories(unitDir + "/other");
    const std::string rootNode = "{\"ns\":\"t\",\"name\":\"r\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                 "\",\"workingDirectory\":\"/\",\"params\":{\"steps\":[\"sleep=60000\"]}}";
    const std::string ownNode = "{\"ns\":\"t\",\"name\":\"u\",\"executable\":\"" JX_LAUNCH_UNIT_HELPER
                                "\",\"workingDirectory\":\"" + unitDir + "\",\"params\":{\"steps\":[\"sleep=60000\"]}}";
    const std::string outside = "/tmp/jx-launch-sweep-outside-" + std::to_string(::getpid());
    fs::create_directories(outside);
    fs::create_directories(dir_ + "/_runlogs");
    std::ofstream(dir_ + "/launch.json") << "{\"sys\":\"e2esweep\",\"nodes\":[" + ownNode + "]}";
    std::ofstream(unitDir + "/noted/app.jxlaunch.tmp") << "partial";
    std::ofstream(unitDir + "/other/app.jxlaunch.tmp") << "not noted";
    std::ofstream(outside + "/x.jxlaunch.tmp") << "outside every root";
    std::ofstream(dir_ + "/_runlogs/_replacing") << unitDir << "/noted\n" << outside << "\n";
    std::ofstream(dir_ + "/launch.json.jxlaunch.tmp") << "a rewrite of the state cut short";

    const RunResult run = runLauncher({"--config_file=" + dir_ + "/launch.json", "--duration_ms=100"},
                                      {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(unitDir + "/noted/app.jxlaunch.tmp"));
    EXPECT_TRUE(fs::exists(unitDir + "/other/app.jxlaunch.tmp"));
    EXPECT_TRUE(fs::exists(outside + "/x.jxlaunch.tmp"));
    EXPECT_FALSE(fs::exists(dir_ + "/launch.json.jxlaunch.tmp"));
    EXPECT_TRUE(outputMentions(run.output, "leftover sweep looked into 1 noted folders")) << run.output;
    fs::remove_all(outside);

    // With a unit in "/" and an empty note, the sweep looks into no folder at all.
    std::ofstream(dir_ + "/launch.json") << "{\"sys\":\"e2esweep\",\"nodes\":[" + rootNode + "," + ownNode + "]}";
    std::ofstream(dir_ + "/_runlogs/_replacing") << "";
    const RunResult inRoot = runLauncher({"--config_file=" + dir_ + "/launch.json", "--duration_ms=100"}, {});
    EXPECT_EQ(inRoot.exitCode, 0) << inRoot.output;
    EXPECT_TRUE(outputMentions(inRoot.output, "leftover sweep looked into 0 noted folders")) << inRoot.output;
    EXPECT_TRUE(fs::exists(unitDir + "/other/app.jxlaunch.tmp"));
}

} // namespace
