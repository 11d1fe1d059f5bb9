// The GUI tests' main: the test fonts.conf is set before fontconfig first starts.
#include "support/JxTestMain.h"

int main(int argc, char** argv)
{
    return jx::test::runTestMain(argc, argv, {.fontsConf = JX_GUI_TEST_FONTS_CONF});
}
