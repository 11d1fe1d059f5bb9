// JxFilesTestSupport.h: the files tests' sandbox and log capture.
//   std::string dir = jx::test::freshDir("copy");   // empty folder under the sandbox
//   EXPECT_TRUE(jx::test::logged("Failed to copy file. Error: "));
// The sandbox (HOME, XDG_* and TMPDIR) is set up by the test main before any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace jx::test {

// The sandbox root, on the disk file system of the build folder.
const std::string& sandboxRoot();
// A new empty folder under the sandbox (unique per call).
std::string freshDir(const std::string& name);
// Writes bytes to a file (created or truncated); false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when unreadable.
std::string readFile(const std::string& path);

// Log lines written since the last clearLog().
std::vector<std::string> loggedLines();
void clearLog();
// True when some captured line contains the text.
bool logged(const std::string& text);

// The files that a program must neither wait on nor read to their end at start: a FIFO
// with no writer, a link to /dev/zero, and a sparse 2 GiB file, above any limit.
struct HostileFile {
    const char* name;
    const char* refusal; // what the reader says after the path
};
const std::vector<HostileFile>& hostileFiles();
// Makes one at path; false with errno on failure.
bool makeHostileFile(const HostileFile& kind, const std::string& path);
// True when what stands at path is still that file, as it was made.
bool isHostileFile(const HostileFile& kind, const std::string& path);
// The bytes this process has read through read() and its kin so far (/proc/self/io).
std::uint64_t bytesReadByProcess();

} // namespace jx::test
