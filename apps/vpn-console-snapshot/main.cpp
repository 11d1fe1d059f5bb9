// TarnelSnapshotRenderer: the console's screens as PNG files, without running the console.
#include "core/gui/paint/JxLeakCheckRules.h"
#include "vpn-console-snapshot/SnapshotProgram.h"

int main(int argc, char** argv)
{
    return jx::snapshotMain(argc, argv);
}
