/*
 * Checks the file platform singleton on real files: kind tests, copying, time stamps and named
 * metadata kept in extended attributes. Each test writes its own input below a fresh folder, calls
 * the class, and then looks at the return value, the file content and often the captured log,
 * since failures are reported through both a false result and a logged message. Tests that need
 * user attributes probe for them first and are skipped where the file system refuses them. A
 * second, parameterised part runs calls against a FIFO and fails any that waits for a peer.
 */
#include "core/platform/JxFilePlatform.h"

#include "core/fs/JxFilesTestSupport.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>

using jx::JxFilePlatform;
using jx::JxString;

namespace {

class JxFilePlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jx::test::freshDir("file");
        // The log is shared between tests, so an old message could otherwise satisfy a logged()
        // check in a later one.
        jx::test::clearLog();
    }
    // The sandbox lies on the build folder's disk file system; some still refuse user
    // attributes, which is a skip, not a pass.
    bool userXattrsWork()
    {
        const std::string probe = dir_ + "/probe";
        jx::test::writeFile(probe, "");
        // The attribute is set directly through the system call, so a defect in writeMetadata
        // cannot turn its own tests into skips.
        const bool ok = ::setxattr(probe.c_str(), "user.jxprobe", "x", 1, 0) == 0;
        ::unlink(probe.c_str());
        // The result is kept until after the unlink, so the probe file does not stay behind in the
        // test's folder.
        return ok;
    }
    JxFilePlatform& files_ = JxFilePlatform::instance();
    std::string dir_;
};

TEST_F(JxFilePlatformTest, IsFileOnlyForRegularFiles)
{
    jx::test::writeFile(dir_ + "/f", "x");
    EXPECT_TRUE(files_.isFile(dir_ + "/f"));
    EXPECT_TRUE(files_.exists(dir_ + "/f"));
    // A folder exists but is not a file, so isFile cannot stand in for exists.
    EXPECT_FALSE(files_.isFile(dir_));
    EXPECT_FALSE(files_.isFile(dir_ + "/missing"));
}

TEST_F(JxFilePlatformTest, CopyHonoursOverwrite)
{
    jx::test::writeFile(dir_ + "/src", "new");
    jx::test::writeFile(dir_ + "/dst", "old");
    // Without overwrite an existing target makes the copy fail with EEXIST. The logged text
    // carries the errno number, and the target must keep its old content.
    EXPECT_FALSE(files_.copy(dir_ + "/src", dir_ + "/dst", false));
    EXPECT_TRUE(jx::test::logged("[jx.core.platform.jxplatformwin] Failed to copy file. Error: " + std::to_string(EEXIST)));
    EXPECT_EQ(jx::test::readFile(dir_ + "/dst"), "old");
    EXPECT_TRUE(files_.copy(dir_ + "/src", dir_ + "/dst", true));
    EXPECT_EQ(jx::test::readFile(dir_ + "/dst"), "new");
    // A target that does not exist yet needs no overwrite flag.
    EXPECT_TRUE(files_.copy(dir_ + "/src", dir_ + "/fresh", false));
    EXPECT_EQ(jx::test::readFile(dir_ + "/fresh"), "new");
}

TEST_F(JxFilePlatformTest, CopyOntoItselfKeepsTheFile)
{
    jx::test::writeFile(dir_ + "/same", "content");
    // "./same" is another spelling of the same file. A copy that emptied its target before reading
    // would destroy the source here, so the call must fail with the content intact.
    EXPECT_FALSE(files_.copy(dir_ + "/same", dir_ + "/./same", true));
    EXPECT_EQ(jx::test::readFile(dir_ + "/same"), "content");
    EXPECT_FALSE(files_.copy(dir_ + "/missing", dir_ + "/x", true));
    EXPECT_TRUE(jx::test::logged("Failed to copy file. Error: " + std::to_string(ENOENT)));
}

TEST_F(JxFilePlatformTest, FileTimesRoundTrip)
{
    const std::string f = dir_ + "/times";
    jx::test::writeFile(f, "x");
    // Zero is a real time to be stored, not a sign to leave the time alone.
    EXPECT_TRUE(files_.setLastWriteTime(f, 0));
    EXPECT_TRUE(files_.setLastAccessTime(f, 1234567));
    // The starting value 9 differs from the expected ones, so an output that was never written is
    // noticed.
    std::uint64_t creation = 9, access = 9, write = 9;
    ASSERT_TRUE(files_.getFileMetadata(f, creation, access, write));
    // The access time was set after the write time, so a 0 here also shows that setting one leaves
    // the other as it was.
    EXPECT_EQ(write, 0u);
    EXPECT_EQ(access, 1234567u);
    // The creation time passed here does not make the call fail, whereas setting the creation time
    // alone, further down, returns false.
    EXPECT_TRUE(files_.setFileTimes(f, 5, 1000, 2000));
    ASSERT_TRUE(files_.getFileMetadata(f, creation, access, write));
    EXPECT_EQ(access, 1000u);
    EXPECT_EQ(write, 2000u);
    EXPECT_FALSE(files_.setCreationTime(f, 5));
    // A folder is refused, as these calls take regular files only.
    EXPECT_FALSE(files_.setLastWriteTime(dir_, 5));
}

TEST_F(JxFilePlatformTest, MetadataOfMissingFileFails)
{
    std::uint64_t c = 7, a = 7, w = 7;
    EXPECT_FALSE(files_.getFileMetadata(dir_ + "/missing", c, a, w));
    // On failure the output keeps the caller's value, so it must not be read as a result unless
    // the call returned true.
    EXPECT_EQ(c, 7u);
    EXPECT_TRUE(jx::test::logged("Failed to open file for metadata: " + std::to_string(ENOENT)));
    EXPECT_FALSE(files_.getFileMetadata(dir_, c, a, w));
}

TEST_F(JxFilePlatformTest, MetadataStreamsRoundTrip)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/meta";
    // A missing file is created, carrying the value.
    EXPECT_TRUE(files_.writeMetadata(f, "origin", "t\xc3\xa9l\xc3\xa9" "charg\xc3\xa9"));
    EXPECT_TRUE(files_.isFile(f));
    EXPECT_EQ(files_.readMetadata(f, "origin"), "t\xc3\xa9l\xc3\xa9" "charg\xc3\xa9");
    // Stored as UTF-16LE units, no BOM or terminator.
    char raw[64];
    // The text has ten characters, each one UTF-16 unit, which gives 20 bytes. The attribute name
    // is the given name with "user." in front.
    ASSERT_EQ(::getxattr(f.c_str(), "user.origin", raw, sizeof raw), 20);
    // The length 4 has to be passed because the expected bytes contain NULs, at which a plain
    // literal would be cut.
    EXPECT_EQ(std::string(raw, 4), std::string("t\0\xe9\0", 4));
    // A short value replaces a longer one whole.
    EXPECT_TRUE(files_.writeMetadata(f, "origin", "ab"));
    EXPECT_EQ(files_.readMetadata(f, "origin"), "ab");
    // A missing attribute and a missing file both read as an empty string, so a reader cannot tell
    // them from each other.
    EXPECT_EQ(files_.readMetadata(f, "missing"), "");
    EXPECT_EQ(files_.readMetadata(dir_ + "/nofile", "origin"), "");
}

TEST_F(JxFilePlatformTest, LongMetadataIsReadWholeOrRefused)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/long";
    // 1,500 letters take 3,000 bytes as UTF-16, so the value does not fit a small fixed read
    // buffer.
    const std::string value1500(1500, 'v');
    ASSERT_TRUE(files_.writeMetadata(f, "long", value1500));
    EXPECT_EQ(files_.readMetadata(f, "long"), value1500);
    // Far more than a file system block: refused, never cut on reading.
    const std::string huge(40000, 'h');
    // 40,000 letters take 80,000 bytes. Whether the write succeeds is left open, but the two calls
    // must agree: a stored value reads back whole, and a refused one leaves nothing to read.
    if (files_.writeMetadata(f, "huge", huge))
        EXPECT_EQ(files_.readMetadata(f, "huge"), huge);
    else
        EXPECT_EQ(files_.readMetadata(f, "huge"), "");
}

TEST_F(JxFilePlatformTest, MetadataValueStopsAtNul)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    const std::string f = dir_ + "/nul";
    // The explicit length 5 puts the NUL inside the value. The write succeeds, but only "ab" in
    // front of the NUL comes back.
    ASSERT_TRUE(files_.writeMetadata(f, "v", std::string("ab\0cd", 5)));
    EXPECT_EQ(files_.readMetadata(f, "v"), "ab");
}

TEST_F(JxFilePlatformTest, MetadataOnALinkIsRefused)
{
    const std::string target = dir_ + "/target";
    const std::string link = dir_ + "/link";
    jx::test::writeFile(target, "x");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(files_.writeMetadata(link, "origin", "x"));
    EXPECT_TRUE(jx::test::logged("[WARNING] [jx.core.platform.jxplatformwin] ADS metadata unsupported on this volume"));
    char raw[8];
    // getxattr follows the link, so this looks at the target and shows that the refused write did
    // not reach it.
    EXPECT_LT(::getxattr(target.c_str(), "user.origin", raw, sizeof raw), 0);
}

// The volume is not the reason: the warning says what the file is.
TEST_F(JxFilePlatformTest, MetadataOnAFifoSaysItIsNoRegularFileOrFolder)
{
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Cleared so that both log checks below speak only of this one call.
    jx::test::clearLog();
    EXPECT_FALSE(files_.writeMetadata(fifo, "origin", "x"));
    EXPECT_TRUE(jx::test::logged("Metadata refused: " + fifo + " is not a regular file or folder"));
    EXPECT_FALSE(jx::test::logged("ADS metadata unsupported on this volume"));
}

// The values cover different kinds of bad UTF-8: a byte that never occurs, a sequence cut short,
// an encoded surrogate, an overlong form, a code point above U+10FFFF, and a continuation byte
// with no lead.
TEST_F(JxFilePlatformTest, MetadataThatIsNotUtf8IsRefused)
{
    // Each would read back with U+FFFD in place of its bad bytes.
    for (const char* value : {"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "ok\x80ok"}) {
        // PrintToString escapes the bad bytes, so the trace itself stays readable.
        SCOPED_TRACE(testing::PrintToString(std::string(value)));
        jx::test::clearLog();
        const std::string f = dir_ + "/bad-utf8";
        EXPECT_FALSE(files_.writeMetadata(f, "origin", value));
        EXPECT_TRUE(jx::test::logged("[WARNING] [jx.core.platform.jxplatformwin] Metadata value is not valid UTF-8"));
        // Refused before anything is made.
        EXPECT_FALSE(files_.isFile(f));
    }
}

TEST_F(JxFilePlatformTest, MetadataOnAFolder)
{
    if (!userXattrsWork())
        GTEST_SKIP() << "the file system refuses user extended attributes";
    // Metadata is accepted on folders as well as on regular files, unlike the time setters.
    EXPECT_TRUE(files_.writeMetadata(dir_, "origin", "folder"));
    EXPECT_EQ(files_.readMetadata(dir_, "origin"), "folder");
}

// Calls on a FIFO that nobody has open: each must fail at once instead of waiting for
// a peer (the old opens blocked forever).
struct FifoCase {
    const char* name;
    // Gets both paths, though only the copy cases use the regular file; it returns the platform
    // call's own result, which must be false.
    std::function<bool(const JxFilePlatform&, const std::string& fifo, const std::string& file)> call;
};

void PrintTo(const FifoCase& c, std::ostream* os)
{
    *os << c.name;
}

class JxFilePlatformFifoTest : public ::testing::TestWithParam<FifoCase> {};

TEST_P(JxFilePlatformFifoTest, FailsWithoutWaiting)
{
    const std::string dir = jx::test::freshDir("fifo");
    const std::string fifo = dir + "/fifo";
    const std::string file = dir + "/file";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(jx::test::writeFile(file, "content"));
    // launch::async forces a separate thread. With a deferred call wait_for would never report
    // ready, and get would run the call on this thread.
    auto result = std::async(std::launch::async, [&] { return GetParam().call(JxFilePlatform::instance(), fifo, file); });
    if (result.wait_for(jx::test::scaled(std::chrono::seconds(10))) != std::future_status::ready) {
        // Free the call so the test can end: a peer on both ends, gone at once.
        ::signal(SIGPIPE, SIG_IGN);
        // Opening a FIFO for both reading and writing does not block on Linux, and it releases a
        // call waiting in open. This is needed because the future of std::async waits for its call
        // when destroyed. SIGPIPE is ignored first, as a released writer may find its peer gone
        // again.
        const int peer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ::close(peer);
        (void)result.get();
        // FAIL returns from the test, so get is not called a second time on the same future.
        FAIL() << "the call waited for a peer on the FIFO";
    }
    EXPECT_FALSE(result.get());
    // The regular file must keep its content, which matters most when the FIFO is the source and
    // the file is the target to overwrite.
    EXPECT_EQ(jx::test::readFile(file), "content");
}

INSTANTIATE_TEST_SUITE_P(Calls, JxFilePlatformFifoTest,
    ::testing::Values(
        FifoCase{"WriteMetadata",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string&) {
                     return p.writeMetadata(fifo, "origin", "x");
                 }},
        FifoCase{"SetLastWriteTime",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string&) {
                     return p.setLastWriteTime(fifo, 5);
                 }},
        FifoCase{"SetLastAccessTime",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string&) {
                     return p.setLastAccessTime(fifo, 5);
                 }},
        FifoCase{"SetFileTimes",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string&) {
                     return p.setFileTimes(fifo, 1, 2, 3);
                 }},
        FifoCase{"CopyFromIt",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string& file) {
                     // Overwrite is true, so the existing target is no reason to refuse and the
                     // failure must come from the FIFO.
                     return p.copy(fifo, file, true);
                 }},
        FifoCase{"CopyOntoIt",
                 [](const JxFilePlatform& p, const std::string& fifo, const std::string& file) {
                     return p.copy(file, fifo, true);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
