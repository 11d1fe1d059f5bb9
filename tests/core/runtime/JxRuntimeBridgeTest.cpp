// The runtime bridge in a program that names no runtime class: thread records start,
// take posts and deferred deletions reach the fallback thread; and in a program linked by
// hand, where only its application brings the bridge.
#include "core/runtime/JxRuntimeBridge.h"

#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

TEST(JxRuntimeBridgeTest, ProgramUsingOnlyObjectCallsHasTheBridge)
{
    jx::test::Child child(JX_RUNTIME_OBJECT_PROGRAM);
    ASSERT_TRUE(child.start({}));
    EXPECT_TRUE(child.expectLine("started"));
    EXPECT_TRUE(child.expectLine("posted"));
    EXPECT_TRUE(child.expectLine("deleted"));
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without the runtime target's link options the bridge comes with the application's own
// object file: the thread has a record and a post to it runs.
TEST(JxRuntimeBridgeTest, HandLinkedProgramWithAnApplicationHasTheBridge)
{
    jx::test::Child child(JX_RUNTIME_HAND_LINKED_PROGRAM);
    ASSERT_TRUE(child.start({}));
    EXPECT_TRUE(child.expectLine("record"));
    EXPECT_TRUE(child.expectLine("posted"));
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
