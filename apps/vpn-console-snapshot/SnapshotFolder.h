// SnapshotFolder.h: the renderer's output folder: the default one in the temporary
// folder, the trailing separator, and making it.
//   JxString folder = ensureTrailingSlash(defaultSnapshotFolder());
//   if (!prepareSnapshotFolder(folder, SnapshotFolderOrigin::Default)) fail();
// Any thread.
#pragma once
#include "core/types/JxString.h"

namespace jx {

// "TarnelVpnConsoleSnapshots" in the first temporary location ($TMPDIR, else /tmp), with
// one separator between; "/TarnelVpnConsoleSnapshots" when there is no such location.
JxString defaultSnapshotFolder();

// The folder with a '/' appended, unless it is empty or ends with '/' or '\'.
JxString ensureTrailingSlash(const JxString& folder);

enum class SnapshotFolderOrigin { CommandLine, Default };

// Makes the folder and its missing parents. One that cannot be made is still accepted when
// it exists as a directory. The default folder lies where every user may create files:
// there it is accepted only as a directory of this user's, not a link, so that nobody
// else's folder receives our pictures.
[[nodiscard]] bool prepareSnapshotFolder(const JxString& folder, SnapshotFolderOrigin origin);

} // namespace jx
