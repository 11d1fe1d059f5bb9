// The console views' tests' main: the GUI tests' fonts.conf, so "Segoe UI" is DejaVu Sans
// and the lock glyphs come from the colour emoji font where it is installed; the settings
// tests write into the run's private config folder.
#include "support/JxTestMain.h"

int main(int argc, char** argv)
{
    return jx::test::runTestMain(argc, argv,
                                 {.fontsConf = JX_GUI_TEST_FONTS_CONF,
                                  .folderPrefix = "jx-console-views",
                                  .folderVariables = {{"XDG_CONFIG_HOME", "config"}},
                                  .threadName = "ConsoleViewsTest"});
}
