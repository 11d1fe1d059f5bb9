/*
 * Tests the crash writer's building blocks: a timestamp formatter compared with gmtime_r and
 * strftime, a buffered writer whose output is read back from a file, and string helpers that work
 * in fixed buffers. The writer is flushed before its file is read, since text may still sit in its
 * buffer. The copy and append helpers return false when they had to cut.
 */
#include "core/crash/JxCrashWriter.h"

#include "core/fs/JxFilesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <string>

namespace {

TEST(JxCrashWriterTest, TimestampMatchesTheCLibrary)
{
    // The values sit on calendar edges: 1709251199 is 20240229_235959 and with 3600 added becomes
    // 20240301_005959, while 0 with minus five hours goes negative, to 19691231_190000.
    for (std::time_t t : {std::time_t{0}, std::time_t{951782400} /* 2000-02-29 */, std::time_t{1709251199},
                          std::time_t{4102444799} /* 2099-12-31 23:59:59 */, std::time_t{1781234567}}) {
        for (long offset : {0L, 3600L, -5 * 3600L, 5 * 3600L + 1800L}) {
            SCOPED_TRACE(std::to_string(t) + " " + std::to_string(offset));
            char ours[16];
            jx::crash::detail::formatTimestamp(ours, t, offset);
            const std::time_t shifted = t + offset;
            std::tm tm{};
            ASSERT_NE(::gmtime_r(&shifted, &tm), nullptr);
            char expected[32];
            std::strftime(expected, sizeof expected, "%Y%m%d_%H%M%S", &tm);
            EXPECT_STREQ(ours, expected);
        }
    }
}

TEST(JxCrashWriterTest, WriterFormatsNumbersAndEscapes)
{
    const std::string path = jx::test::freshDir("writer") + "/out";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        jx::crash::detail::FdWriter out(fd);
        out.decimal(0).text(" ").decimal(-42).text(" ").decimal(9223372036854775807LL).text(" ");
        // The second argument pads with zeros to that many digits: 0xabc with 8 gives 0x00000abc.
        out.hex(0).text(" ").hex(0xabc, 8).text(" ").escaped("a\nb\r\\c");
        // Larger than the buffer: flushed in pieces.
        out.bytes(std::string(3000, 'z').data(), 3000);
        EXPECT_TRUE(out.flush());
    }
    ::close(fd);
    EXPECT_EQ(jx::test::readFile(path),
              "0 -42 9223372036854775807 0x0 0x00000abc a\\nb\\r\\\\c" + std::string(3000, 'z'));
}

TEST(JxCrashWriterTest, TextHelpersCutSafely)
{
    char small[6];
    EXPECT_FALSE(jx::crash::detail::copyText(small, sizeof small, "abcdefgh"));
    EXPECT_STREQ(small, "abcde");
    EXPECT_TRUE(jx::crash::detail::copyText(small, sizeof small, "ab"));
    EXPECT_TRUE(jx::crash::detail::appendText(small, sizeof small, "cd"));
    // Size 6 leaves five characters beside the terminator, so "abcd" takes only the e of "ef".
    EXPECT_FALSE(jx::crash::detail::appendText(small, sizeof small, "ef"));
    EXPECT_STREQ(small, "abcde");
    char joined[32];
    EXPECT_TRUE(jx::crash::detail::joinInto(joined, sizeof joined, "/a/", "b"));
    EXPECT_STREQ(joined, "/a/b");
    EXPECT_TRUE(jx::crash::detail::joinInto(joined, sizeof joined, "/a", "b"));
    EXPECT_STREQ(joined, "/a/b");
}

} // namespace
