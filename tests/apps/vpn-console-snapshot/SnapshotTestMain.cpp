// The renderer's tests' main: the GUI tests' fonts.conf is set before fontconfig first
// starts ("Segoe UI" is DejaVu Sans, the lock glyphs come from the colour emoji font),
// and the off-screen integration is the platform of every application made here. The main
// thread gets a thread record, as an application's GUI thread has.
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(JX_SANITIZE_ADDRESS)
// Fontconfig 2.14 loses a few blocks while it scans fonts without a cache; none of it is
// ours (as in the GUI tests).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libcairo.so\n";
}
#endif

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", JX_GUI_TEST_FONTS_CONF, 1);
    setenv("JX_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    jx::atomic::Thread record("SnapshotTest");
    jx::test::JxThreadRecordScope attached(record);
    return RUN_ALL_TESTS();
}
