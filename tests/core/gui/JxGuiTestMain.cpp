// The GUI tests' main: the test fonts.conf is set before fontconfig first starts.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("FONTCONFIG_FILE", JX_GUI_TEST_FONTS_CONF, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
