// JxLaunchUnitConfig.h: what a unit entry says beyond its identity: supervision options,
// process creation flags, and the temporary config documents handed to the child, which
// live in a private folder of the launcher.
//   jx::launch::LaunchConfigFolder folder;            // 0700, removed with its files
//   JxString path;
//   if (folder.writeFile(configFileName("jx_node_", id), bytes, path, error)) use(path);
// Main thread of the launcher.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx::launch {

// The unit's supervision options with their defaults and bounds.
struct UnitOptions {
    bool reloadOnCrash = false;
    bool shutdownLauncherOnCleanExit = false;
    int restartDelayMs = 1000; // stored as given; 0 or less waits 1000 ms at restart time
    bool reloadOnDisconnect = false;
    int disconnectTimeoutMs = 5000;
    int disconnectCheckMs = 1000;
};

// Process creation flags: run elevated 0x80000000, suspended 0x4, detached 0x8, new
// console 0x10, no window 0x08000000.
inline constexpr std::uint32_t kRunElevatedFlag = 0x80000000u;
inline constexpr std::uint32_t kCreateSuspendedFlag = 0x4u;
inline constexpr std::uint32_t kDetachedProcessFlag = 0x8u;
inline constexpr std::uint32_t kCreateNewConsoleFlag = 0x10u;
inline constexpr std::uint32_t kCreateNoWindowFlag = 0x08000000u;

UnitOptions unitOptionsFrom(const JxJsonObject& options);
// Flags from the options object; a detached or new-console choice that overrides another
// one is logged as a warning.
std::uint32_t processFlagsFromOptions_(const JxJsonObject& options);
// The entry's "duration_ms", below 1 given as 0.
int unitDurationMs(const JxJsonObject& entry);

// Backslash, slash, colon, blank, double quote and apostrophe become '_'.
JxString sanitizeFileToken(const JxString& text);
// A trailing ".dll", ".so" or ".dylib" (any case) removed.
JxString stripLibraryExtension(const JxString& text);
// prefix + sanitizeFileToken(runtimeId) + "_" + 16 hex digits of SHA-256(runtimeId) +
// ".json": runtime ids that sanitise alike ("a/b_c", "a_b/c") still get their own file.
JxString configFileName(const JxString& prefix, const JxString& runtimeId);
// {"composition": {...}, "options": ...} of a container entry.
JxJsonObject containerConfigDocument(const JxJsonObject& entry);
// {"params", "options", "config_root"} of a node entry; false when none qualifies (the
// node then gets no config file).
[[nodiscard]] bool nodeConfigDocument(const JxJsonObject& entry, JxJsonObject& document);

// The child's arguments in their fixed order: --sys, --ns, --name, --config_file (a
// node only when it has one), --config_root (nodes only, when set), --duration_ms.
std::vector<JxString> childArguments(bool isNode, const JxString& sys, const JxString& ns, const JxString& name,
                                     const JxString& configFile, const JxString& configRoot, int durationMs);
// exec cuts a text at a NUL byte: a program or argument holding one would start
// something other than the entry says. False with a text naming the first such value.
[[nodiscard]] bool checkNoNulBytes(const JxString& executable, const std::vector<JxString>& arguments,
                                   JxString& error);

// A folder only this user can enter (0700), made under $XDG_RUNTIME_DIR when that is a
// folder, else under the temporary folder. Its files are created exclusively, never
// through a link, with mode 0600: they may hold credentials. The destructor removes the
// files it wrote and the folder.
class LaunchConfigFolder {
public:
    // Under defaultParent().
    LaunchConfigFolder();
    // The user's runtime folder when there is one, else the temporary folder.
    static JxString defaultParent();
    // Under a given parent folder (tests).
    explicit LaunchConfigFolder(const JxString& parent);
    ~LaunchConfigFolder();
    LaunchConfigFolder(const LaunchConfigFolder&) = delete;
    LaunchConfigFolder& operator=(const LaunchConfigFolder&) = delete;

    // Empty when the folder could not be made (error() says why).
    const JxString& path() const noexcept { return path_; }
    const JxString& error() const noexcept { return error_; }
    // Creates name in the folder and writes bytes. False with a text when the folder is
    // missing, the name exists already (a link included) or the write fails.
    [[nodiscard]] bool writeFile(const JxString& name, const JxString& bytes, JxString& filePath, JxString& error);
    // writeFile, replacing a file of that name this folder wrote before (a unit started
    // afresh under the same runtime id); anything else of that name is still refused.
    [[nodiscard]] bool rewriteFile(const JxString& name, const JxString& bytes, JxString& filePath, JxString& error);

private:
    void create_(const JxString& parent);
    JxString path_;
    JxString error_;
    std::vector<JxString> files_;
};

} // namespace jx::launch
