#include "core/os/FolderLock.h"

#include "core/os/OsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

class FolderLockTest : public jx::os::test::TempFolderTest {};

// One holder at a time, also within one process; a wait that runs out says so, and a
// folder that is not there cannot be held.
TEST_F(FolderLockTest, OneHolderAtATimeAndABoundedWait)
{
    std::optional<jx::os::FolderLock> first;
    first.emplace(folder_, 0);
    ASSERT_TRUE(first->held()) << first->why().text();
    {
        const jx::os::FolderLock second(folder_, 30);
        EXPECT_FALSE(second.held());
        EXPECT_NE(second.why().text().find("still held by another after 30 ms"), std::string::npos)
            << second.why().text();
    }
    // Let go while the next one waits: it gets the folder.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        first.reset();
    });
    const jx::os::FolderLock next(folder_, 60000);
    release.join();
    EXPECT_TRUE(next.held()) << next.why().text();

    const jx::os::FolderLock missing(path("none"), 0);
    EXPECT_FALSE(missing.held());
    EXPECT_NE(missing.why().text().find("ENOENT"), std::string::npos) << missing.why().text();
}

} // namespace
