// The PATH lookup of child starts: only absolute entries, executable regular files. A
// child that announces itself to a helper before exec.
#include "core/os/ChildProcess.h"
#include "core/os/RecordChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder below the current directory holding an executable "jx-probe" and a plain
// file "jx-plain"; removed at the end.
struct ProbeFolder {
    std::string relative, absolute;
    ProbeFolder()
    {
        char name[] = "jx-path-XXXXXX";
        relative = ::mkdtemp(name) ? name : "";
        char cwd[4096];
        absolute = std::string(::getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + relative;
        for (const auto& [file, mode] : {std::pair{"/jx-probe", 0755}, std::pair{"/jx-plain", 0644}}) {
            const int fd = ::open((relative + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~ProbeFolder()
    {
        ::unlink((relative + "/jx-probe").c_str());
        ::unlink((relative + "/jx-plain").c_str());
        ::rmdir(relative.c_str());
    }
};

} // namespace

TEST(ChildProcess, FindsProgramsOnAbsolutePathEntriesOnly)
{
    ProbeFolder folder;
    ASSERT_FALSE(folder.relative.empty());
    const std::string found = folder.absolute + "/jx-probe";
    struct Case {
        std::string program, path, expected;
    };
    const Case cases[] = {
        {"jx-probe", folder.absolute, found},
        {"jx-probe", "/no/such/dir::" + folder.absolute, found},
        {"jx-probe", folder.relative, ""},            // relative: below the current directory
        {"jx-probe", "./" + folder.relative + ":", ""},
        {"jx-probe", "", ""},
        {"jx-plain", folder.absolute, ""},            // not executable
        {folder.relative, "/", ""},                   // a folder is no program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " on " + c.path);
        EXPECT_EQ(jx::os::findOnPath(c.program, c.path), c.expected);
    }
}

// The record comes from the child before its program runs, with its pid and the read
// ends of its output pipes; a full channel leaves the announcement to the caller.
TEST(ChildProcess, AnnouncesItselfBeforeExecOrSaysItCouldNot)
{
    jx::os::FileHandle mine, theirs;
    ASSERT_TRUE(jx::os::makeRecordChannel(mine, theirs));
    jx::os::SpawnRequest request;
    request.program = "/bin/sh";
    request.argv = {"/bin/sh", "-c", "echo out; echo err >&2"};
    request.announceChannel = theirs.get();
    request.announceText = "+";
    request.announceTail = " a/b\n";
    jx::os::SpawnedChild child;
    ASSERT_TRUE(jx::os::spawnChild(request, child));
    EXPECT_TRUE(child.announced);
    char buffer[64];
    std::vector<jx::os::FileHandle> fds;
    const long n = jx::os::receiveRecord(mine.get(), buffer, sizeof buffer, fds);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "+" + std::to_string(child.pid) + " a/b\n");
    ASSERT_EQ(fds.size(), 2u);
    // The helper's copies read what the child prints.
    for (int which = 0; which < 2; ++which) {
        const long got = ::read(fds[static_cast<std::size_t>(which)].get(), buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max(got, 0L))), which == 0 ? "out\n" : "err\n");
    }
    int exitCode = -1;
    EXPECT_TRUE(jx::os::reapChild(child.pidfd.get(), exitCode));

    // Filled up, the channel takes nothing more: the child says so and starts anyway.
    ::fcntl(theirs.get(), F_SETFL, ::fcntl(theirs.get(), F_GETFL) | O_NONBLOCK);
    while (jx::os::sendRecord(theirs.get(), std::string(1024, 'x'), nullptr, 0)) {
    }
    request.argv = {"/bin/sh", "-c", "exit 3"};
    jx::os::SpawnedChild second;
    ASSERT_TRUE(jx::os::spawnChild(request, second));
    EXPECT_FALSE(second.announced);
    EXPECT_TRUE(jx::os::reapChild(second.pidfd.get(), exitCode));
    EXPECT_EQ(exitCode, 3);
}

// An exec that fails after the announcement went out takes it back: the helper must
// not keep watching a process group that never ran (its id may soon be another's).
TEST(ChildProcess, AFailedExecTakesItsAnnouncementBack)
{
    ProbeFolder folder; // jx-probe is executable but empty: the exec fails (ENOEXEC)
    ASSERT_FALSE(folder.relative.empty());
    jx::os::FileHandle mine, theirs;
    ASSERT_TRUE(jx::os::makeRecordChannel(mine, theirs));
    jx::os::SpawnRequest request;
    request.program = folder.absolute + "/jx-probe";
    request.argv = {request.program};
    request.announceChannel = theirs.get();
    request.announceText = "+";
    request.announceTail = " unit\n";
    request.retractText = "-";
    jx::os::SpawnedChild child;
    EXPECT_FALSE(jx::os::spawnChild(request, child));
    // The child is reaped by now: whatever it sent is waiting.
    ::fcntl(mine.get(), F_SETFL, ::fcntl(mine.get(), F_GETFL) | O_NONBLOCK);
    char buffer[64];
    std::vector<std::string> records;
    for (int i = 0; i < 2; ++i) {
        std::vector<jx::os::FileHandle> fds;
        const long n = jx::os::receiveRecord(mine.get(), buffer, sizeof buffer, fds);
        ASSERT_GT(n, 0);
        records.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ(records[0].front(), '+');
    const std::string pid = records[0].substr(1, records[0].find(' ') - 1);
    EXPECT_EQ(records[1], "-" + pid + "\n");
}
