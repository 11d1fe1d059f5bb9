// JxFilesTestSupport.h: the files tests' sandbox and log capture.
//   std::string dir = jx::test::freshDir("copy");   // empty folder under the sandbox
//   EXPECT_TRUE(jx::test::logged("Failed to copy file. Error: "));
// The sandbox (HOME, XDG_* and TMPDIR) is set up by the test main before any thread.
#pragma once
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

} // namespace jx::test
