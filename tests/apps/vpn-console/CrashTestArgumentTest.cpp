// The crash self-test switches: exact, case-sensitive, anywhere after the program name.
#include "vpn-console/ConsoleProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CrashTestArgumentTest, OnlyTheExactSwitchesAfterTheProgramName)
{
    // Near misses stand beside the exact switches: another case, a value after an equals sign, and
    // no leading dash must all give false.
    struct Case {
        std::vector<std::string> argv;
        bool expected;
    } cases[] = {
        {{}, false},
        {{"--crash-test"}, false}, // the program name is not an argument
        {{"console", "--crash-test"}, true},
        {{"console", "--background", "-crash_test"}, true},
        {{"console", "--crash-handler-smoke"}, true},
        {{"console", "--CRASH-TEST"}, false},
        {{"console", "--crash-test=1"}, false},
        {{"console", "crash_test"}, false},
        {{"console", "--background"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        // The char* array points into these strings, so they must stay unchanged until the call is
        // over.
        std::vector<std::string> copies = c.argv;
        std::vector<char*> argv;
        for (std::string& a : copies)
            argv.push_back(a.data());
        // As for a real main, a null pointer follows the last argument and is not counted. The
        // empty row thus passes a count of 0 and an array holding only the null.
        argv.push_back(nullptr);
        EXPECT_EQ(jx::hasCrashTestArgument(static_cast<int>(c.argv.size()), argv.data()), c.expected);
    }
}

} // namespace
