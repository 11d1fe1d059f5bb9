#include "core/os/FileLock.h"

#include "core/os/OsTestSupport.h"
#include "support/JxTestWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

namespace {

using namespace std::chrono_literals;

class FileLockTest : public jx::os::test::TempFolderTest {
protected:
    jx::test::TestWatchdog watchdog_{std::chrono::seconds(20)};
};

// A folder or a file is locked by one holder at a time, in this process as between
// processes; the wait ends with the reason, and the lock goes with its holder.
TEST_F(FileLockTest, OneHolderAtATimeUntilItLetsGo)
{
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        const std::string target = folder ? folder_ : path("lock");
        if (!folder)
            std::ofstream(target).put('x');
        jx::os::FileLock first;
        ASSERT_TRUE(first.acquire(target, 0ms));
        EXPECT_TRUE(first.held());
        jx::os::FileLock second;
        const jx::os::Status busy = second.acquire(target, 20ms);
        EXPECT_FALSE(busy);
        EXPECT_EQ(busy.text(), target + " is locked by another process");
        EXPECT_FALSE(second.held());

        // Another process waits for the holder: it gets the lock once the holder is gone.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            first.release(); // its copy of the parent's descriptor: the lock stays the parent's
            jx::os::FileLock mine;
            const bool quick = !mine.acquire(target, 0ms);
            (void)!::write(ready[1], "w", 1);
            ::_exit(quick && mine.acquire(target, 10s) ? 0 : 1);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1); // the child found it held
        ::close(ready[0]);
        first.release();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(second.acquire(target, 0ms));
    }
}

// What is neither a file nor a folder is refused at once, a FIFO without a wait.
TEST_F(FileLockTest, FifoAndMissingPathAreRefused)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    jx::os::FileLock lock;
    const jx::os::Status fifo = lock.acquire(path("fifo"), 10s);
    EXPECT_FALSE(fifo);
    EXPECT_EQ(fifo.text(), path("fifo") + " is neither a regular file nor a folder, so it cannot be locked");
    const jx::os::Status missing = lock.acquire(path("none"), 10s);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
}

} // namespace
