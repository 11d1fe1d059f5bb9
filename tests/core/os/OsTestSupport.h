// OsTestSupport.h: the platform tests' object folder and their helper child.
//   class NamedEventTest : public jx::os::test::ObjectFolderTest {};
//   jx::os::test::Child child; ASSERT_TRUE(child.start({"event-wait", name, "auto"}));
//   class AppendFileTest : public jx::os::test::TempFolderTest {};  // path("run.log")
// Test thread only.
#pragma once
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace jx::os::test {

using namespace std::chrono_literals;
using jx::test::ObjectFolderTest;

// The platform tests' helper program (JX_OS_HELPER) as a child.
class Child : public jx::test::Child {
public:
    Child() : jx::test::Child(JX_OS_HELPER) {}
};

// Each test gets a private folder under the system's temporary folder, removed with its
// content afterwards.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "jxos-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_;
};

} // namespace jx::os::test
