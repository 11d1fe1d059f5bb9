/*
 * Lets a console client change and save a setting while the working folder is empty, then checks
 * that its files went under the console's settings folder instead. The fixture moves the whole
 * process into that empty folder and back.
 */
#include "vpn-console/TarnelVpnConsoleClient.h"

#include "vpn-console/views/ConsoleSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace jx {
namespace {

namespace fs = std::filesystem;

// Runs the test in an empty folder of its own and goes back to the old one after.
class EmptyWorkingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        before_ = fs::current_path();
        // The process id keeps test processes that run at the same time apart.
        folder_ = fs::temp_directory_path() / ("client-cwd-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it; the error code keeps a failed removal from
        // throwing.
        fs::current_path(before_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path before_;
    fs::path folder_;
};

TEST_F(EmptyWorkingFolder, TheClientInAnEmptyFolderLeavesItEmpty)
{
    const fs::path settingsFolder = fs::path(consoleSettings().fileName()).parent_path();
    {
        // The inner block destroys the client before the checks, so they also cover what its
        // destructor may write.
        TarnelVpnConsoleClient client("vadazo", "vadazo", "gui");
        EXPECT_EQ(client.objectPath(), "vadazo/gui");
        EXPECT_EQ(client.className(), "TarnelVpnConsoleClient");
        EXPECT_EQ(fs::path(std::string(client.systemConfigDir())), settingsFolder / "systemConfig");
        // A change is written into the user layer, under the console's folder.
        ASSERT_TRUE(client.setConfigValue("probe/value", JxJsonValue(JxString("x")), false));
        ASSERT_TRUE(client.saveUserConfig(0));
    }
    EXPECT_TRUE(fs::is_empty(folder_)) << "the working folder holds " << fs::directory_iterator(folder_)->path();
    for (const char* layer : {"global", "local", "user"})
        EXPECT_TRUE(fs::is_directory(settingsFolder / "systemConfig" / layer)) << layer;
    EXPECT_FALSE(fs::is_empty(settingsFolder / "systemConfig" / "user"));
    std::error_code ignored;
    // This folder lies outside folder_, so TearDown would not remove it.
    fs::remove_all(settingsFolder / "systemConfig", ignored);
}

} // namespace
} // namespace jx
