// SnapshotProgram.h: TarnelSnapshotRenderer's whole run: arguments, output folder, the
// screens built once, the two picture sequences and the closing line.
//   int main(int argc, char** argv) { return jx::snapshotMain(argc, argv); }
// Main thread only, once per process; no event loop, no IPC.
#pragma once
#include "core/types/JxString.h"

#include <vector>

namespace jx {

struct SnapshotOptions {
    bool loginOnly = false;
    JxString folder; // empty: the default folder
};

// "--login-only" (exact) sets loginOnly wherever it stands; the first other argument that
// is not empty is the folder, later ones are ignored. The program's name is not passed.
SnapshotOptions parseSnapshotArguments(const std::vector<JxString>& arguments);

// 0 when every requested picture was written ("TarnelSnapshotRenderer snapshots: <folder>"
// on standard output); 1 with "Unable to create output directory" or "TarnelSnapshotRenderer
// failed" on standard error. The off-screen platform is the default (JX_PLATFORM still
// chooses another).
int snapshotMain(int argc, char** argv);

} // namespace jx
