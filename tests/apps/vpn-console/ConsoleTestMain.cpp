// The console tests' main. The run's private folder is in /dev/shm, with the IPC objects
// (JX_OS_OBJECT_DIR), the settings (XDG_CONFIG_HOME) and temporary files (TMPDIR) in a
// subfolder each. A write to a killed child's stdin must not end the run. The GUI tests'
// fonts are used for whatever is painted.
#include "support/JxTestMain.h"

int main(int argc, char** argv)
{
    return jx::test::runTestMain(argc, argv,
                                 {.fontsConf = JX_GUI_TEST_FONTS_CONF,
                                  .folderParent = "/dev/shm",
                                  .folderPrefix = "jx-test-console",
                                  .folderVariables = {{"JX_OS_OBJECT_DIR", "objects"},
                                                      {"XDG_CONFIG_HOME", "config"},
                                                      {"TMPDIR", "tmp"}},
                                  .ignoreSigpipe = jx::test::JxIgnoreSigpipe::Yes,
                                  .threadName = "ConsoleTest"});
}
