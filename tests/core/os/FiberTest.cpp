/*
 * Runs fibers from the test's own thread: resume() enters the body, which keeps the thread until
 * it yields or returns, and control then comes back to the line after resume(). Bodies report
 * through variables captured by reference, which need no lock because the fiber and its test never
 * run at the same moment.
 */
#include "core/os/Fiber.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using jx::os::Fiber;

// A failed create is reported but does not stop the test, because gtest's ASSERT macros work only
// in functions that return void.
Fiber makeFiber(std::function<void()> body)
{
    Fiber f;
    EXPECT_TRUE(jx::test::succeeded(f.create(128 * 1024, std::move(body))));
    return f;
}

TEST(FiberTest, ResumeRunsUntilYieldThenContinues)
{
    std::vector<int> trace;
    Fiber f = makeFiber([&] {
        trace.push_back(1);
        Fiber::yield();
        trace.push_back(3);
    });
    EXPECT_FALSE(f.started());
    f.resume();
    trace.push_back(2);
    EXPECT_TRUE(f.started());
    EXPECT_FALSE(f.finished());
    f.resume();
    EXPECT_TRUE(f.finished());
    // The 2 is pushed by the test between the two resumes, so this order shows that yield really
    // left the body halfway.
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
    f.resume(); // a finished fiber is left alone
}

TEST(FiberTest, CurrentNamesTheRunningFiber)
{
    Fiber* seen = nullptr;
    Fiber f = makeFiber([&] { seen = Fiber::current(); });
    EXPECT_EQ(Fiber::current(), nullptr);
    f.resume();
    // current() has to give the address of the object held here, even if returning from makeFiber
    // moved the fiber.
    EXPECT_EQ(seen, &f);
    EXPECT_EQ(Fiber::current(), nullptr);
}

// On the thread's own stack yield returns at once: it switches to no fiber, not even
// one that is suspended and waiting to be resumed.
TEST(FiberTest, YieldOnThreadStackDoesNothing)
{
    int steps = 0;
    Fiber parked = makeFiber([&] {
        ++steps;
        Fiber::yield();
        ++steps;
    });
    parked.resume();
    ASSERT_EQ(steps, 1);
    Fiber::yield();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(Fiber::current(), nullptr);
    EXPECT_FALSE(parked.finished());
    parked.resume();
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(parked.finished());
}

TEST(FiberTest, DestroyingSuspendedFiberUnwindsItsStack)
{
    struct Guard {
        bool* flag;
        ~Guard() { *flag = true; }
    };
    // Declared outside the inner block because ~Guard writes through this pointer while the fiber
    // is being destroyed.
    bool unwound = false;
    bool pastYield = false;
    {
        Fiber f = makeFiber([&] {
            Guard g{&unwound};
            Fiber::yield();
            pastYield = true;
        });
        f.resume();
        EXPECT_FALSE(unwound);
    }
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(pastYield);
}

TEST(FiberTest, ExceptionsStayInsideTheFiber)
{
    std::string caught;
    Fiber f = makeFiber([&] {
        try {
            Fiber::yield();
            throw std::runtime_error("inside");
        } catch (const std::exception& e) {
            caught = e.what();
        }
        // Keeps the fiber suspended after the catch, so the second resume ends here and finished()
        // is still false.
        Fiber::yield();
    });
    f.resume();
    f.resume();
    EXPECT_EQ(caught, "inside");
    EXPECT_FALSE(f.finished());
}

TEST(FiberTest, StackIsUsableToItsSizeAndMoveKeepsIdentity)
{
    std::size_t depthBytes = 0;
    Fiber f = makeFiber([&] {
        // Takes 96 of the 128 KiB and leaves the rest for call frames; volatile keeps the compiler
        // from dropping the writes, one for every 4096 bytes.
        volatile char buffer[96 * 1024];
        for (std::size_t i = 0; i < sizeof buffer; i += 4096) {
            buffer[i] = 1;
        }
        depthBytes = sizeof buffer;
        Fiber::yield();
    });
    EXPECT_GE(f.stackSize(), 128u * 1024);
    f.resume();
    EXPECT_EQ(depthBytes, 96u * 1024);
    // The fiber is moved while suspended with live frames on its stack, and must still resume from
    // its yield.
    Fiber moved = std::move(f);
    EXPECT_FALSE(f.valid());
    Fiber* seen = nullptr;
    Fiber g = makeFiber([&] { seen = Fiber::current(); });
    g.resume();
    EXPECT_EQ(seen, &g);
    moved.resume();
    EXPECT_TRUE(moved.finished());
}

TEST(FiberTest, ManyFibersInterleave)
{
    std::vector<Fiber> fibers;
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        fibers.push_back(makeFiber([&sum, i] {
            for (int k = 0; k < 3; ++k) {
                sum += i;
                Fiber::yield();
            }
        }));
    }
    // Three rounds add i and stop at the yield; the fourth lets each loop end. The sum is 3 * 2016
    // = 6048.
    for (int round = 0; round < 4; ++round) {
        for (auto& f : fibers) {
            f.resume();
        }
    }
    EXPECT_EQ(sum, 3 * (63 * 64 / 2));
    for (auto& f : fibers) {
        EXPECT_TRUE(f.finished());
    }
}

} // namespace
