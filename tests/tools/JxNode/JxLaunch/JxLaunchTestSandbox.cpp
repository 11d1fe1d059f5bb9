// Keeps the launcher tests and the programs they run out of the real home: private HOME
// and XDG base folders (the crash folder and its runtime log lie there), a private
// current folder (the trace configuration makes "systemConfig" in it) and a private IPC
// object folder, all removed at the end of the run. The launchers and units the tests
// kill on purpose leave their IPC objects behind; in the user's own object folder they
// would stay after the run.
#include "core/ipc/RegistryOps.h"
#include "core/os/ObjectNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class LaunchSandbox : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/jxlaunch-sandbox-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        old_ = std::filesystem::current_path();
        const std::pair<const char*, const char*> folders[] = {{"HOME", "/home"},
                                                               {"XDG_STATE_HOME", "/state"},
                                                               {"XDG_CACHE_HOME", "/cache"},
                                                               {"XDG_DATA_HOME", "/data"},
                                                               {"XDG_CONFIG_HOME", "/config"}};
        for (const auto& [name, folder] : folders) {
            const std::string path = root_ + folder;
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            ::setenv(name, path.c_str(), 1);
        }
        ::unsetenv("JX_CRASH_DUMPS");
        std::filesystem::create_directories(root_ + "/work");
        std::filesystem::current_path(root_ + "/work");
        // On tmpfs like the real one; the name tells whose it is.
        objects_ = "/dev/shm/jx-test-" + std::to_string(::getpid()) + "-launch";
        ASSERT_EQ(::mkdir(objects_.c_str(), 0700), 0) << objects_;
        ::setenv("JX_OS_OBJECT_DIR", objects_.c_str(), 1);
        jx::os::resetObjectFolder();
    }
    void TearDown() override
    {
        // What the exit hook would do later, now: no heartbeat pass or registry clean-up of
        // ours may put a table back into the folder once it is gone.
        jx::ipc::detail::atExitCleanup_();
        jx::ipc::detail::resetRegistryState_();
        std::error_code ec;
        std::filesystem::remove_all(objects_, ec);
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::string root_;
    std::filesystem::path old_;
    std::string objects_;
};

// gtest owns the environment.
[[maybe_unused]] ::testing::Environment* const g_sandbox = ::testing::AddGlobalTestEnvironment(new LaunchSandbox);

} // namespace
