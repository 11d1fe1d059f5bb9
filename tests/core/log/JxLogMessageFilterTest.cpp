#include "core/log/JxLogMessageFilter.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace {

constexpr std::size_t kFiberStack = 128 * 1024;

// Runs `work` on a thread whose stack is as small as a fiber's.
void runOnSmallStack(std::function<void()> work)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kFiberStack), 0);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attr, entry, &work);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(JxLogMessageFilterTest, LongBodySearchFitsFiberStack)
{
    // Repetitions over every character are what made a depth-first search recurse once
    // per byte; the body is far longer than the searched window.
    const char* const patterns[] = {".*z", "(a|b)*z", "(?:a+)+z"};
    const std::string body(1 << 20, 'a');
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        jx::detail::JxLogMessageFilter filter;
        ASSERT_TRUE(filter.setPattern(p));
        bool passed = true;
        runOnSmallStack([&] { passed = filter.passes(body); });
        EXPECT_FALSE(passed);
    }
}

TEST(JxLogMessageFilterTest, SearchesOnlyTheWindow)
{
    jx::detail::JxLogMessageFilter filter;
    ASSERT_TRUE(filter.setPattern("needle"));
    std::string body(jx::detail::JxLogMessageFilter::window - 6, '.');
    EXPECT_TRUE(filter.passes(body + "needle"));   // ends on the window's last byte
    EXPECT_FALSE(filter.passes(body + ".needle")); // one byte past it
    EXPECT_FALSE(filter.passes(""));
}

TEST(JxLogMessageFilterTest, PatternsTurnTheFilterOnOrOff)
{
    struct Case {
        const char* pattern;
        bool accepted;
        bool active;
        bool passesWarningLine;
    };
    const Case cases[] = {
        {"", true, false, true},
        {"jxfile|jxthread", true, true, true},
        {"\\[DEBUG\\]", true, true, false},
        {"^\\[WARNING\\] \\[jx\\.core", true, true, true},
        {"JXFILE", true, true, false},          // case-sensitive
        {"([a-z]+", false, false, true},        // does not compile: off
        {"(jx)\\1", false, false, true},        // back-reference: off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        jx::detail::JxLogMessageFilter filter;
        EXPECT_EQ(filter.setPattern(c.pattern), c.accepted);
        EXPECT_EQ(filter.isActive(), c.active);
        EXPECT_EQ(filter.passes("[WARNING] [jx.core.io.jxfile] cannot open"), c.passesWarningLine);
    }
}

} // namespace
