// The GUI tests' main: the test fonts.conf is set before fontconfig first starts, and
// ::testing::TempDir() is a folder of this run's own, so the pictures two runs write at
// the same time never meet.
#include "support/JxTestMain.h"

int main(int argc, char** argv)
{
    return jx::test::runTestMain(argc, argv,
                                 {.fontsConf = JX_GUI_TEST_FONTS_CONF,
                                  .folderPrefix = "jx-gui-test",
                                  .folderVariables = {{"TEST_TMPDIR", "tmp"}}});
}
