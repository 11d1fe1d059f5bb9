#include "core/runtime/JxPostInbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using jx::JxPostInbox;

// Takes what is there and runs it, counting; returns how many were taken.
int takeAndRun(JxPostInbox& inbox, std::vector<int>* lanes = nullptr)
{
    int taken = 0;
    std::function<void()> task;
    int lane = -1;
    while (inbox.take(task, lane)) {
        task();
        if (lanes != nullptr)
            lanes->push_back(lane);
        ++taken;
    }
    return taken;
}

// Across many blocks, with the taker sometimes ahead and sometimes far behind: every task
// comes out once, in order, with its lane.
TEST(JxPostInboxTest, KeepsOrderAndLanesAcrossBlocks)
{
    JxPostInbox inbox;
    std::vector<int> ran;
    std::vector<int> lanes;
    int next = 0;
    for (int burst : {1, 126, 127, 128, 1, 500, 3, 1000}) {
        for (int i = 0; i < burst; ++i, ++next) {
            ASSERT_TRUE(inbox.put([&ran, n = next] { ran.push_back(n); }, next % 5));
        }
        EXPECT_TRUE(inbox.hasItems());
        EXPECT_EQ(takeAndRun(inbox, &lanes), burst);
        EXPECT_FALSE(inbox.hasItems());
    }
    ASSERT_EQ(static_cast<int>(ran.size()), next);
    for (int i = 0; i < next; ++i) {
        ASSERT_EQ(ran[i], i);
        ASSERT_EQ(lanes[i], i % 5);
    }
}

// Four posters and a taker at once: nothing lost or doubled, each poster's order kept.
TEST(JxPostInboxTest, ManyPostersOneTakerLoseNothing)
{
    constexpr int kPosters = 4;
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    constexpr int kEach = 20'000;
#else
    constexpr int kEach = 200'000;
#endif
    JxPostInbox inbox;
    std::vector<int> lastSeen(kPosters, -1);
    int outOfOrder = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                // Only the taker runs the task, so the captures need no lock.
                ASSERT_TRUE(inbox.put(
                    [&lastSeen, &outOfOrder, p, i] {
                        if (lastSeen[p] + 1 != i)
                            ++outOfOrder;
                        lastSeen[p] = i;
                    },
                    p));
            }
            done.fetch_add(1, std::memory_order_release);
        });
    }
    long taken = 0;
    while (done.load(std::memory_order_acquire) < kPosters || inbox.hasItems() ||
           taken < static_cast<long>(kPosters) * kEach) {
        const int n = takeAndRun(inbox);
        taken += n;
        if (n == 0)
            std::this_thread::yield();
    }
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(taken, static_cast<long>(kPosters) * kEach);
    EXPECT_EQ(outOfOrder, 0);
    for (int p = 0; p < kPosters; ++p)
        EXPECT_EQ(lastSeen[p], kEach - 1) << p;
}

// A closed inbox refuses puts and leaves the refused task with its caller; what was put
// before is still taken, and what nobody took dies unrun with the inbox.
TEST(JxPostInboxTest, CloseRefusesAndLeftoversDieUnrun)
{
    auto witness = std::make_shared<int>(0);
    {
        JxPostInbox inbox;
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(inbox.put([witness] { ++*witness; }, 2));
        std::function<void()> task;
        int lane = 0;
        ASSERT_TRUE(inbox.take(task, lane));
        task();
        EXPECT_EQ(*witness, 1);
        inbox.close();
        EXPECT_TRUE(inbox.closed());
        std::function<void()> refused = [witness] { ++*witness; };
        EXPECT_FALSE(inbox.put(std::move(refused), 2));
        ASSERT_TRUE(refused) << "a refused task stays with its caller";
        EXPECT_EQ(witness.use_count(), 1 + 299 + 1 + 1); // ours, those inside, taken, refused
        ASSERT_TRUE(inbox.take(task, lane)); // taken before close: still there
        task = nullptr;
    }
    EXPECT_EQ(witness.use_count(), 1);
    EXPECT_EQ(*witness, 1);
}

} // namespace
