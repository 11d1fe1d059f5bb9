// The console tests' main. Before any thread starts (setenv is not thread-safe) it makes
// one private folder and points the IPC objects (JX_OS_OBJECT_DIR), the settings
// (XDG_CONFIG_HOME) and temporary files (TMPDIR) at a subfolder each, so parallel runs
// never meet and the children they start (which inherit them) meet this run only; the
// folder goes at the end. The main thread gets a thread record, as an application's GUI
// thread has, so connections with a receiver deliver at once here. The GUI tests' fonts
// are used for whatever is painted.
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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
    // A write to a killed child's stdin must not end the run.
    ::signal(SIGPIPE, SIG_IGN);
    std::string root = "/dev/shm/jx-test-console-XXXXXX";
    if (::mkdtemp(root.data()) == nullptr)
        return 2;
    for (const char* sub : {"objects", "config", "tmp"}) {
        if (::mkdir((root + "/" + sub).c_str(), 0700) != 0)
            return 2;
    }
    setenv("JX_OS_OBJECT_DIR", (root + "/objects").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        jx::atomic::Thread record("ConsoleTest");
        jx::test::JxThreadRecordScope attached(record);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
