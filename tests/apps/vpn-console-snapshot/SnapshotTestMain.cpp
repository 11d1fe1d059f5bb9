// The renderer's tests' main: the GUI tests' fonts.conf ("Segoe UI" is DejaVu Sans, the
// lock glyphs come from the colour emoji font), and the off-screen integration is the
// platform of every application made here.
#include "support/JxTestMain.h"

int main(int argc, char** argv)
{
    return jx::test::runTestMain(argc, argv,
                                 {.fontsConf = JX_GUI_TEST_FONTS_CONF,
                                  .variables = {{"JX_PLATFORM", "offscreen"}},
                                  .threadName = "SnapshotTest"});
}
