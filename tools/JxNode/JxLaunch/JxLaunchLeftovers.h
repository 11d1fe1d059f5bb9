// JxLaunchLeftovers.h: what a launcher killed in the middle of its work leaves behind,
// removed at the next start before the controller listens: the deploy jobs' and the
// uploads' folders (no job survives a restart), the temporaries of an interrupted file
// replacement beneath the units' artifact roots, and the private config folders of
// launchers that no longer run.
//   jx::launch::removeCrashLeftovers(baseDir, artifactRoots, LaunchConfigFolder::defaultParent());
// Main thread of the launcher, at start-up.
#pragma once
#include "core/types/JxString.h"

#include <vector>

namespace jx::launch {

// The suffixes of an interrupted replacement; the destination itself is always whole.
inline constexpr const char* kReplaceTempSuffix = ".jxlaunch.tmp";
inline constexpr const char* kRollbackTempSuffix = ".jxlaunch.rollback";

// Empties <baseDir>/_runlogs/_deploy and <baseDir>/_runlogs/_http_multipart, removes
// every *.jxlaunch.tmp and *.jxlaunch.rollback beneath the artifact roots (links are not
// followed), and removes each "jxlaunch-<pid>-*" folder in configParent whose pid names
// no running process and that belongs to this user. Logs one line per kind of thing
// removed; what cannot be removed is warned about and start-up goes on.
void removeCrashLeftovers(const JxString& baseDir, const std::vector<JxString>& artifactRoots,
                          const JxString& configParent);

} // namespace jx::launch
