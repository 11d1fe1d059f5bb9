// The console views' tests' main: the GUI tests' fonts.conf is set before fontconfig
// first starts, so "Segoe UI" is DejaVu Sans and the lock glyphs come from the colour
// emoji font where it is installed. The settings tests write into a private config
// folder, made here before any thread starts (setenv is not thread-safe) and removed
// at the end. The main thread gets a thread record, as an application's GUI thread has,
// so that connections with a receiver deliver at once here rather than on the runtime's
// fallback thread, racing the test.
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/jx-console-views-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return 2;
    const std::string config = pattern + "/config";
    std::filesystem::create_directory(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        jx::atomic::Thread record("ConsoleViewsTest");
        jx::test::JxThreadRecordScope attached(record);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return result;
}
