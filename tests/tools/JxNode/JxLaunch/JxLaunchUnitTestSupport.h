// JxLaunchUnitTestSupport.h: a controller over real helper children for the unit and
// supervision tests: a private IPC folder and scratch folder per test, a process and a
// loop watchdog, entries built from step lists, and the start marks the helper writes.
//   class JxLaunchSupervision : public jx::test::LaunchUnitTest {};
//   ASSERT_TRUE(startController({node("crash", {"mark=" + marks(), "segv"}, R"({"reloadOnCrash":true})")}));
//   ASSERT_TRUE(spinUntil(app_, [&] { return startMarks().size() == 2; }));
// Test thread only (the application's owner).
#pragma once
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "core/ipc/IpcTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "core/types/JxJsonDocument.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace jx::test {

class LaunchUnitTest : public IpcTest {
protected:
    static constexpr const char* kSys = "launchtest";

    void SetUp() override
    {
        IpcTest::SetUp();
        dir_ = std::filesystem::temp_directory_path().string() + "/jxlaunch_units_" + std::to_string(::getpid()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        controller_.reset(); // stops every child still running
        (void)spinUntil(app_, [] { return false; }, 20); // deferred deletions
        std::filesystem::remove_all(dir_);
        IpcTest::TearDown();
    }

    // A unit entry running the helper with the steps; options is JSON object text.
    static JxJsonObject entry(const std::string& name, const std::vector<std::string>& steps,
                              const std::string& options = "{}", const std::string& ns = "t")
    {
        JxJsonArray list;
        for (const std::string& step : steps)
            list.push_back(JxJsonValue(JxString(step)));
        JxJsonObject params;
        params["steps"] = JxJsonValue(std::move(list));
        JxJsonObject e;
        e["ns"] = JxJsonValue(JxString(ns));
        e["name"] = JxJsonValue(JxString(name));
        e["executable"] = JxJsonValue(JxString(JX_LAUNCH_UNIT_HELPER));
        e["params"] = JxJsonValue(params);
        JxJsonObject opts = parseObject(options);
        opts["steps"] = e["params"].asObject().value("steps"); // a container reads them here
        e["options"] = JxJsonValue(std::move(opts));
        return e;
    }
    static JxJsonObject parseObject(const std::string& text)
    {
        JxJsonDocument document;
        JxString error;
        if (!document.loadFromJson(text, error) || !document.isObject()) {
            ADD_FAILURE() << "bad JSON in the test: " << text << ": " << error;
            return {};
        }
        return document.root().asObject();
    }
    static JxJsonObject desired(const std::vector<JxJsonObject>& nodes, const std::vector<JxJsonObject>& containers = {})
    {
        JxJsonArray n, c;
        for (const JxJsonObject& e : nodes)
            n.push_back(JxJsonValue(e));
        for (const JxJsonObject& e : containers)
            c.push_back(JxJsonValue(e));
        JxJsonObject d;
        d["nodes"] = JxJsonValue(std::move(n));
        d["containers"] = JxJsonValue(std::move(c));
        return d;
    }

    // Builds the controller (no config file, port as given) and starts it.
    [[nodiscard]] bool startController(const JxJsonObject& state, std::uint16_t port = 0, const std::string& token = "")
    {
        controller_ = std::make_unique<launch::JxLaunchController>(&app_, state, JxString(dir_), JxString(),
                                                                   JxString(kSys), 0, false, JxString(), port,
                                                                   JxString(token));
        return controller_->start(error_);
    }

    launch::LaunchUnit* unit(const std::string& key) const
    {
        const auto& live = controller_->liveUnits();
        const auto it = live.find(JxString(key));
        return it == live.end() ? nullptr : it->second.unit();
    }

    std::string marks() const { return dir_ + "/marks"; }
    // The lines the "mark" step wrote, in order.
    std::vector<std::string> startMarks() const
    {
        std::vector<std::string> lines;
        std::ifstream in(marks());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static bool processGone(int pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

    JxCoreApplication app_;
    LoopWatchdog loopDog_{app_, 60000};
    JxLogCapture log_;
    std::string dir_;
    std::unique_ptr<launch::JxLaunchController> controller_;
    JxString error_;
};

} // namespace jx::test
