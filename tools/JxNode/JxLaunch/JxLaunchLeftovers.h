// JxLaunchLeftovers.h: what a launcher killed in the middle of its work leaves behind,
// removed at the next start before the controller listens: the deploy jobs' and the
// uploads' folders (no job survives a restart), the temporaries of an interrupted file
// replacement in the folders it noted before it began, and the private config folders
// of launchers that no longer run. Nothing is walked: a unit working in "/" costs what
// any other does.
//   jx::launch::removeCrashLeftovers(baseDir, artifactRoots, LaunchConfigFolder::defaultParent());
// Main thread of the launcher, at start-up.
#pragma once
#include "core/types/JxString.h"

#include <vector>

namespace jx::launch {

// The suffixes of an interrupted replacement; the destination itself is always whole.
inline constexpr const char* kReplaceTempSuffix = ".jxlaunch.tmp";
inline constexpr const char* kRollbackTempSuffix = ".jxlaunch.rollback";

// Where a replacement notes its folders, one a line, until it has ended either way.
inline constexpr const char* kReplacingNote = "_runlogs/_replacing";

// Notes the folders a replacement is about to write temporaries into (before the first
// is made). False with the error; the replacement may go on, unswept after a crash.
[[nodiscard]] bool noteReplacingFolders(const JxString& baseDir, const std::vector<JxString>& folders,
                                        JxString& error);
// The replacement ended (done or rolled back): nothing of it is left to sweep.
void clearReplacingFolders(const JxString& baseDir);

// Empties <baseDir>/_runlogs/_deploy and <baseDir>/_runlogs/_http_multipart; removes
// every *.jxlaunch.tmp and *.jxlaunch.rollback directly in baseDir and in each folder the
// note names that lies beneath one of the artifact roots (links are not followed, a folder it cannot
// read gets one debug line, the rest go on), then the note; and removes each
// "jxlaunch-<pid>-*" folder in configParent whose pid names no running process and that
// belongs to this user. Logs one line per kind of thing removed; what cannot be removed
// is warned about and start-up goes on.
void removeCrashLeftovers(const JxString& baseDir, const std::vector<JxString>& artifactRoots,
                          const JxString& configParent);

} // namespace jx::launch
