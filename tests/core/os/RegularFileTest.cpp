#include "core/os/RegularFile.h"

#include "core/os/OsTestSupport.h"
#include "support/JxTestWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace {

class RegularFileTest : public jx::os::test::TempFolderTest {
protected:
    // A FIFO with no writer or a device that never ends would block or read for good.
    jx::test::TestWatchdog watchdog_{std::chrono::seconds(20)};
};

// The bytes this process has read through read() and its kin so far.
std::uint64_t bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

TEST_F(RegularFileTest, ReadsARegularFileUpToTheLimit)
{
    const struct {
        const char* name;
        std::string bytes;
        std::size_t limit;
    } cases[] = {
        {"Small", "abc", 10},
        {"AtTheLimit", std::string(10, 'x'), 10},
        {"Empty", "", 10},
        {"WithNul", std::string("a\0b", 3), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        std::ofstream(file, std::ios::binary) << c.bytes;
        const jx::os::FileBytes read = jx::os::readRegularFile(file, c.limit);
        EXPECT_TRUE(read.status) << read.status.text();
        EXPECT_EQ(read.bytes, c.bytes);
    }
    // A file that tells no size (as /proc's) is read to its end, still within the limit.
    const jx::os::FileBytes status = jx::os::readRegularFile("/proc/self/status", 1 << 20);
    EXPECT_TRUE(status.status) << status.status.text();
    EXPECT_EQ(status.bytes.rfind("Name:", 0), 0u);
    const jx::os::FileBytes cut = jx::os::readRegularFile("/proc/self/status", 8);
    EXPECT_FALSE(cut.status);
    EXPECT_EQ(cut.status.text(), "/proc/self/status holds more than the 8 bytes read here");
    EXPECT_TRUE(cut.bytes.empty());
}

// Anything but a regular file, and a file above the limit, is refused at once, before a
// byte is read.
TEST_F(RegularFileTest, RefusesWhatIsNoRegularFileOrTooLargeWithoutReading)
{
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;
        std::string refusal;
    } cases[] = {
        {"Fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, " is a FIFO, not a regular file"},
        {"LinkToDevZero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         " is a character device, not a regular file"},
        {"Folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }, " is a directory, not a regular file"},
        {"TwoGiB", // sparse: no disk space, but a read would take its 2 GiB
         [](const std::string& p) {
             std::ofstream(p).close();
             return ::truncate(p.c_str(), 2LL << 30) == 0;
         },
         " holds 2147483648 bytes, more than the 4194304 read here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        ASSERT_TRUE(c.make(file)) << std::strerror(errno);
        const std::uint64_t before = bytesReadByProcess();
        const jx::os::FileBytes read = jx::os::readRegularFile(file, 4 << 20);
        EXPECT_LT(bytesReadByProcess() - before, 4096u);
        EXPECT_FALSE(read.status);
        EXPECT_EQ(read.status.error(), 0);
        EXPECT_EQ(read.status.text(), file + c.refusal);
        EXPECT_TRUE(read.bytes.empty());
    }
    const jx::os::FileBytes missing = jx::os::readRegularFile(path("missing"), 10);
    EXPECT_EQ(missing.status.error(), ENOENT);
    EXPECT_EQ(missing.status.text().rfind("open(" + path("missing") + ") failed: ENOENT", 0), 0u)
        << missing.status.text();
}

} // namespace
