/*
 * Checks that a JxPointer stops giving out its object once that object is destroyed, in copies too
 * and even if a new object takes the same address. The tests delete the object and read the
 * pointer again, or read it from a destroyed slot, where it must already be null.
 */
#include "core/object/JxPointer.h"

#include "core/object/JxObject.h"

#include <gtest/gtest.h>

using jx::JxObject;
using jx::JxPointer;

TEST(JxPointerTest, ReadsNullAfterDestructionThroughEveryCopy)
{
    auto* o = new JxObject;
    JxPointer<JxObject> a(o);
    JxPointer<JxObject> b = a;
    JxPointer<JxObject> c(o);
    EXPECT_EQ(a.data(), o);
    EXPECT_EQ(c.data(), o);
    delete o;
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(c.data(), nullptr);
}

TEST(JxPointerTest, ANewObjectAtTheSameAddressIsNotTheOldOne)
{
    auto* o = new JxObject;
    JxPointer<JxObject> old(o);
    delete o;
    auto* n = new JxObject; // glibc hands the freed block straight back
    // If n sits at the old address, comparing addresses alone would make old valid again.
    EXPECT_EQ(old.data(), nullptr);
    JxPointer<JxObject> fresh(n);
    EXPECT_EQ(fresh.data(), n);
    delete n;
    EXPECT_EQ(fresh.data(), nullptr);
}

TEST(JxPointerTest, NullAndDyingObjectsGiveNull)
{
    JxPointer<JxObject> none(nullptr);
    EXPECT_TRUE(none.isNull());
    auto* o = new JxObject;
    JxPointer<JxObject> madeWhileDying;
    // The slot runs during the delete, so the pointer is made from an object that is already dying
    // and must start out null instead of dangling afterwards.
    JxObject::connect(o, &JxObject::destroyed, [&] { madeWhileDying = o; });
    delete o;
    EXPECT_TRUE(madeWhileDying.isNull());
}

TEST(JxPointerTest, SurvivesDisconnectingTheObjectsFunctionSlots)
{
    auto* o = new JxObject;
    JxPointer<JxObject> p(o);
    JxObject::disconnect(o, nullptr); // must not unhook the guard
    delete o;
    EXPECT_TRUE(p.isNull());
}

TEST(JxPointerTest, NullBeforeDestroyedSlotsRun)
{
    auto* o = new JxObject;
    JxPointer<JxObject> p(o);
    bool nullInSlot = false;
    JxObject::connect(o, &JxObject::destroyed, [&] { nullInSlot = p.isNull(); });
    delete o;
    EXPECT_TRUE(nullInSlot);
}

TEST(JxPointerTest, ReassignmentTakesTheNewObject)
{
    JxObject a, b;
    JxPointer<JxObject> p(&a);
    p = &b;
    EXPECT_EQ(p.data(), &b);
    p = nullptr;
    EXPECT_TRUE(p.isNull());
}
