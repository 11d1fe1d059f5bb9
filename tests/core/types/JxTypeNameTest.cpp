/*
 * Checks that typeName gives comparable names for types and that demangledTypeName turns them into
 * readable ones.
 */
#include "core/types/JxTypeName.h"

#include <gtest/gtest.h>

namespace jx::test {
struct Probe {};
template <class T> struct Box {};
} // namespace jx::test

TEST(JxTypeNameTest, ComparesMangledAndDemanglesForMessages)
{
    // const and the reference do not count towards the name.
    EXPECT_EQ(jx::detail::typeName<jx::test::Probe>(), jx::detail::typeName<const jx::test::Probe&>());
    EXPECT_NE(jx::detail::typeName<int>(), jx::detail::typeName<long>());
    EXPECT_EQ(jx::detail::demangledTypeName(jx::detail::typeName<jx::test::Probe>()), "jx::test::Probe");
    EXPECT_EQ(jx::detail::demangledTypeName(jx::detail::typeName<jx::test::Box<int>>()), "jx::test::Box<int>");
    // Text that cannot be demangled comes back unchanged.
    EXPECT_EQ(jx::detail::demangledTypeName("not a mangled name"), "not a mangled name");
}
