/*
 * Checks that keys made from the same signal's member pointer are equal even across translation
 * units, and that different signals give keys with a usable order.
 */
#include "core/object/JxSignalKey.h"

#include "core/object/JxObject.h"

#include <gtest/gtest.h>

using jx::JxObject;
using jx::JxSignalKey;

// Defined in another translation unit, so that the keys compared are built separately.
jx::JxSignalKey destroyedKeyFromOtherUnit();
jx::JxSignalKey childAddedKeyFromOtherUnit();

TEST(JxSignalKeyTest, KeysFromTwoUnitsAreEqual)
{
    EXPECT_EQ(JxSignalKey(&JxObject::destroyed), destroyedKeyFromOtherUnit());
    EXPECT_EQ(JxSignalKey(&JxObject::childAdded), childAddedKeyFromOtherUnit());
    EXPECT_EQ(JxSignalKey::Size, 16u);
}

TEST(JxSignalKeyTest, SameTypeSignalsShareTypeAndOrderByBytes)
{
    JxSignalKey added(&JxObject::childAdded);
    JxSignalKey removed(&JxObject::childRemoved);
    JxSignalKey destroyed(&JxObject::destroyed);
    EXPECT_EQ(added.type(), removed.type());
    EXPECT_FALSE(added == removed);
    // Exactly one direction must hold; which one is left open.
    EXPECT_NE(added < removed, removed < added);
    EXPECT_NE(added.type(), destroyed.type());
    EXPECT_NE(added < destroyed, destroyed < added);
    EXPECT_FALSE(added < added);
    EXPECT_EQ(added.bytes().size(), 16u);
}
