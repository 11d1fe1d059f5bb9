// OsTestSupport.h: the platform tests' object folder and their helper child.
//   class NamedEventTest : public jx::os::test::ObjectFolderTest {};
//   jx::os::test::Child child; ASSERT_TRUE(child.start({"event-wait", name, "auto"}));
// Test thread only.
#pragma once
#include "support/JxTestChild.h"

namespace jx::os::test {

using namespace std::chrono_literals;
using jx::test::ObjectFolderTest;

// The platform tests' helper program (JX_OS_HELPER) as a child.
class Child : public jx::test::Child {
public:
    Child() : jx::test::Child(JX_OS_HELPER) {}
};

} // namespace jx::os::test
