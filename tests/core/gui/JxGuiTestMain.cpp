// The GUI tests' main: the test fonts.conf is set before fontconfig first starts.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(JX_SANITIZE_ADDRESS)
// Fontconfig 2.14 loses a few blocks while it scans fonts without a cache (first runs, and
// processes racing to build it); none of it is ours. Cairo 1.16's Xlib compositor keeps
// two 32-byte blocks of a partial copy onto a window it never frees.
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
