// The logger to the end of the process: a line logged after the thread's own destructors
// have run (a static destructor at exit, a thread_local one at a thread's end) is written
// and the process ends normally. Each case runs in a child process.
#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

namespace {

TEST(JxLoggerExitTest, LinesAfterTheThreadsDestructorsAreWritten)
{
    struct Case {
        const char* mode;
        const char* late;
    };
    for (const Case& c : {Case{"static", "late line from a static destructor 42"},
                          Case{"thread", "late line from a thread_local destructor 42"}}) {
        SCOPED_TRACE(c.mode);
        jx::test::Child child(JX_LOG_LATE_CHILD);
        ASSERT_TRUE(child.start({c.mode}));
        std::string line;
        ASSERT_TRUE(child.readLine(line));
        EXPECT_NE(line.find("[WARNING] [jx.test.late] first line"), std::string::npos) << line;
        ASSERT_TRUE(child.readLine(line)) << "no late line";
        EXPECT_NE(line.find(std::string("[WARNING] [jx.test.late] ") + c.late), std::string::npos) << line;
        int status = 0;
        ASSERT_TRUE(child.wait(status));
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
}

} // namespace
