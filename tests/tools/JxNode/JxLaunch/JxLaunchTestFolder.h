// JxLaunchTestFolder.h: a private folder per test, removed after it, for the launcher's
// file and path tests.
//   class JxLaunchFiles : public jx::test::LaunchTestFolder {};  // dir_ is the folder
//   class JxLaunchState : public jx::test::LaunchUnitFolder {};  // with bin/tool and work
// Test thread only.
#pragma once
#include "tools/JxNode/JxLaunch/JxLaunchTestPort.h"
#include <algorithm>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace jx::test {

// The whole file in binary; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LaunchTestFolder : public ::testing::Test {
protected:
    void SetUp() override { dir_ = makeFolder(std::filesystem::temp_directory_path().string()); }
    void TearDown() override
    {
        for (const std::string& folder : folders_)
            std::filesystem::remove_all(folder);
    }
    // A fresh folder under parent named after the test and the process, removed after it.
    std::string makeFolder(const std::string& parent)
    {
        // A parameterised test's name holds a '/': one folder, not one inside another
        // that would stay behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string folder = parent + "/jxlaunch_" + std::to_string(::getpid()) + "_" + name;
        std::filesystem::create_directories(folder);
        folders_.push_back(folder);
        return folder;
    }
    std::string dir_;

private:
    std::vector<std::string> folders_;
};

// The folder with what unit entries name: a program file "bin/tool" and a folder "work".
class LaunchUnitFolder : public LaunchTestFolder {
protected:
    void SetUp() override
    {
        LaunchTestFolder::SetUp();
        std::filesystem::create_directories(dir_ + "/bin");
        std::filesystem::create_directories(dir_ + "/work");
        std::ofstream(dir_ + "/bin/tool") << "x";
    }
};

} // namespace jx::test
