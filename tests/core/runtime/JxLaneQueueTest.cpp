/*
 * Checks the order in which a lane queue serves its lanes, and that tasks in one lane stay first
 * in, first out. The picking tests push nothing: a predicate tells pickLane which lanes have work,
 * so credits are seen apart from stored tasks.
 */
#include "core/runtime/JxLaneQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using jx::JxLaneQueue;

TEST(JxLaneQueueTest, PicksCycleOfCreditsWithLaneZeroPreempting)
{
    JxLaneQueue q;
    bool laneZero = false;
    auto all = [&](int lane) { return lane == 0 ? laneZero : true; };
    std::vector<int> picks;
    for (int i = 0; i < 13; ++i) {
        picks.push_back(q.pickLane(all));
    }
    // One cycle is 8 + 4 + 1 = 13 picks, hence the loop's bound.
    EXPECT_EQ(picks, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3}));
    // The next cycle starts over, and lane 0 wins whenever it has work.
    EXPECT_EQ(q.pickLane(all), 1);
    laneZero = true;
    EXPECT_EQ(q.pickLane(all), 0);
    EXPECT_EQ(q.pickLane(all), 0);
    laneZero = false;
    EXPECT_EQ(q.pickLane(all), 1); // lane 0 spent no credit: seven lane-1 picks remain
}

TEST(JxLaneQueueTest, LaneWithoutWorkPassesItsTurnWithoutLosingCredit)
{
    JxLaneQueue q;
    auto onlyThree = [](int lane) { return lane == 3; };
    for (int i = 0; i < 5; ++i) {
        // Lane 3 has one credit a cycle, so repeated picks need a refill even though lanes 1 and 2
        // have spent nothing.
        EXPECT_EQ(q.pickLane(onlyThree), 3);
    }
    JxLaneQueue fresh;
    auto twoAndThree = [](int lane) { return lane == 2 || lane == 3; };
    std::vector<int> picks;
    for (int i = 0; i < 10; ++i) {
        picks.push_back(fresh.pickLane(twoAndThree));
    }
    // Two cycles of 4 + 1; lane 1's unspent credits don't delay the refill.
    EXPECT_EQ(picks, (std::vector<int>{2, 2, 2, 2, 3, 2, 2, 2, 2, 3}));
    EXPECT_EQ(q.pickLane([](int) { return false; }), -1);
}

TEST(JxLaneQueueTest, OutOfRangeLanesQueueOnLaneThreeInOrder)
{
    JxLaneQueue q;
    std::vector<int> ran;
    ASSERT_TRUE(q.push([&] { ran.push_back(9); }, 9));
    // A negative lane must not land on lane 0, where it would preempt the others.
    ASSERT_TRUE(q.push([&] { ran.push_back(-1); }, -1));
    ASSERT_TRUE(q.push([&] { ran.push_back(3); }, 3));
    EXPECT_EQ(q.size(3), 3u);
    EXPECT_EQ(q.total(), 3u);
    while (q.size(3) > 0) {
        q.takeFront(3)();
    }
    EXPECT_EQ(ran, (std::vector<int>{9, -1, 3}));
    EXPECT_EQ(q.total(), 0u);
}

} // namespace
