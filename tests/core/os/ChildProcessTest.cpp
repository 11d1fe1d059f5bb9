// The PATH lookup of child starts: only absolute entries, executable regular files.
#include "core/os/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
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
