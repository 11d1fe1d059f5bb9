/*
 * Tests that removeAt shifts later elements and rejects bad indexes, and that a copied list is
 * independent of its source.
 */
#include "core/types/JxList.h"
#include "core/types/JxString.h"

#include <gtest/gtest.h>

namespace jx {
namespace {

TEST(JxVectorTest, RemoveAtShiftsTheRestAndChecksTheIndex)
{
    JxVector<int> v{1, 2, 3};
    v.removeAt(1);
    EXPECT_EQ(v, (std::vector<int>{1, 3}));
    // Two elements remain, so 2 is the first index past the end; a refused call must leave the
    // size alone.
    for (int bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        try {
            v.removeAt(bad);
            FAIL();
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "JxVector::removeAt index out of range");
        }
    }
    EXPECT_EQ(v.size(), 2u);
}

TEST(JxListTest, BuiltFromTextsAndCopiedByValue)
{
    const std::vector<JxString> pieces = JxString("a,b").split(',');
    JxList<JxString> list(pieces.begin(), pieces.end());
    JxList<JxString> copy = list;
    // Must not reach list, which keeps both pieces.
    copy.removeAt(0);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(copy, (JxList<JxString>{JxString("b")}));
}

} // namespace
} // namespace jx
