// One fiber switch there and back: our fiber against a raw Boost.Context switch, and a
// whole pooled dispatch (pick, switch in, park, switch out) for scale.
#include "core/os/Fiber.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "core/runtime/JxFiberPool.h"

#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <string>

namespace {

namespace ctx = boost::context::detail;

// Times three ways of entering a parked fiber and coming back: through jx::os::Fiber, through a
// bare jump_fcontext, and through a suspend and resume in JxFiberPool. Each fiber body is a loop
// that parks again soon after it wakes, so one iteration is one entry and one exit.
void BM_JxFiber_SwitchRoundTrip(benchmark::State& state)
{
    jx::os::Fiber fiber;
    std::int64_t count = 0;
    if (const jx::os::Status made = fiber.create(128 * 1024, [&count] { for (;;) { ++count; jx::os::Fiber::yield(); } });
        !made) {
        state.SkipWithError(made.text().c_str());
        return;
    }
    for (auto _ : state) {
        fiber.resume();
    }
    benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_JxFiber_SwitchRoundTrip);

void rawEntry(ctx::transfer_t t)
{
    auto* count = static_cast<std::int64_t*>(t.data);
    for (;;) {
        ++*count;
        // A context is good for one jump, so t has to be replaced with the one each jump hands
        // back. Later jumps pass no data, which is why count is read before the loop.
        t = ctx::jump_fcontext(t.fctx, nullptr);
    }
}

void BM_BoostContext_RawSwitchRoundTrip(benchmark::State& state)
{
    boost::context::protected_fixedsize_stack alloc(128 * 1024);
    boost::context::stack_context stack = alloc.allocate();
    std::int64_t count = 0;
    ctx::fcontext_t target = ctx::make_fcontext(stack.sp, stack.size, &rawEntry);
    ctx::transfer_t t = ctx::jump_fcontext(target, &count); // first entry
    for (auto _ : state) {
        t = ctx::jump_fcontext(t.fctx, nullptr);
    }
    benchmark::DoNotOptimize(count);
    alloc.deallocate(stack); // the fiber is parked; its stack holds nothing to unwind
}
BENCHMARK(BM_BoostContext_RawSwitchRoundTrip);

void BM_JxFiberPool_SuspendResumeDispatch(benchmark::State& state)
{
    jx::JxFiberPool pool;
    const int token = jx::JxFiberPool::newToken();
    bool stop = false;
    (void)pool.submit([&] { while (!stop) { jx::JxFiberPoolTestAccess::suspendCurrent(pool, token); } }, 2);
    // Runs the task up to its first suspend; before that nothing is parked under token to resume.
    pool.runNextWorkItem();
    for (auto _ : state) {
        (void)pool.resume(token, 0);
        pool.runNextWorkItem();
    }
    // Lets the body return while pool, token and stop, which it uses by reference, still exist.
    stop = true;
    (void)pool.resume(token, 0);
    pool.runNextWorkItem();
}
BENCHMARK(BM_JxFiberPool_SuspendResumeDispatch);

} // namespace
