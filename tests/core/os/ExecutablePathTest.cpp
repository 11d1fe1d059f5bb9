/*
 * Checks that the program's reported path is absolute and names the same file as /proc/self/exe,
 * and that its folder is that path's parent.
 */
#include "core/os/ExecutablePath.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ExecutablePath, NamesTheRunningProgramAndItsFolder)
{
    std::string path = jx::os::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(jx::os::executableFolder(), std::filesystem::path(path).parent_path().string());
}

} // namespace
