// JxTestEnvironment.h: the environment and private folder of one test run.
//   JxTestEnvironment environment;
//   if (!environment.prepare({.folderPrefix = "jx-views", .folderVariables = {{"XDG_CONFIG_HOME", "config"}}}))
//       return 2;
// Main thread only, before any other thread starts (setenv is not thread-safe). JxTestMain.h
// wraps it in a main.
#pragma once
#include <string>
#include <vector>

namespace jx::test {

struct JxTestVariable {
    const char* name;
    const char* value; // for a folder variable: the subfolder of the private folder
};

enum class JxIgnoreSigpipe { No, Yes };

struct JxTestMainOptions {
    // FONTCONFIG_FILE, set before fontconfig first starts; null leaves it alone.
    const char* fontsConf = nullptr;
    // Set as given.
    std::vector<JxTestVariable> variables{};
    // The private folder "<parent>/<prefix>-XXXXXX"; an empty parent is $TMPDIR, or /tmp.
    // No prefix: no folder.
    const char* folderParent = "";
    const char* folderPrefix = nullptr;
    // Each made as a subfolder of the private folder and its variable pointed at it.
    std::vector<JxTestVariable> folderVariables{};
    // A write to a killed child's stdin must not end the run.
    JxIgnoreSigpipe ignoreSigpipe = JxIgnoreSigpipe::No;
    // The main thread's record; null: none.
    const char* threadName = nullptr;
};

// The environment and private folder of one run; the destructor removes the folder.
class JxTestEnvironment {
public:
    JxTestEnvironment() = default;
    ~JxTestEnvironment();
    JxTestEnvironment(const JxTestEnvironment&) = delete;
    JxTestEnvironment& operator=(const JxTestEnvironment&) = delete;

    // False when a folder cannot be made.
    [[nodiscard]] bool prepare(const JxTestMainOptions& options);

private:
    std::string folder_;
};

} // namespace jx::test
