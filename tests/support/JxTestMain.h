// JxTestMain.h: the main of the test binaries that paint, keep settings or start children.
//   int main(int argc, char** argv)
//   { return jx::test::runTestMain(argc, argv, {.fontsConf = JX_GUI_TEST_FONTS_CONF, .threadName = "GuiTest"}); }
// Before any thread starts (setenv is not thread-safe) it sets the environment and makes
// the run's private folder, so parallel runs never meet and the children they start
// (which inherit it) meet this run only; the folder goes at the end. With a thread name
// the main thread gets a thread record, as an application's GUI thread has, so that
// connections with a receiver deliver at once rather than on the runtime's fallback
// thread, racing the test. Header-only, like JxThreadRecordScope.h. Main thread only.
#pragma once
#include "support/JxTestEnvironment.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

namespace jx::test {

// Prepares the run, then runs every test; 2 when the folders cannot be made.
inline int runTestMain(int argc, char** argv, const JxTestMainOptions& options)
{
    JxTestEnvironment environment;
    if (!environment.prepare(options))
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    if (options.threadName == nullptr)
        return RUN_ALL_TESTS();
    jx::atomic::Thread record(options.threadName);
    JxThreadRecordScope attached(record);
    return RUN_ALL_TESTS();
}

} // namespace jx::test
