// The console views' tests' main: the GUI tests' fonts.conf is set before fontconfig
// first starts, so "Segoe UI" is DejaVu Sans and the lock glyphs come from the colour
// emoji font where it is installed.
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
