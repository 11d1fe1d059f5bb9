// The cost of one loop turn's timer scan while many timers wait and one is due: the
// loop's position under overload, where most ticks are queued or far off. Per scan, for
// 100 to 20,000 waiting timers; a scan that grows with them shows as a rising time.
#include "core/runtime/JxTimerQueue.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

void BM_JxTimerQueue_ScanOneDueAmongWaiting(benchmark::State& state)
{
    std::int64_t clock = 0;
    jx::JxTimerQueue timers([&clock] { return clock; });
    const int waiting = static_cast<int>(state.range(0));
    for (int i = 0; i < waiting; ++i)
        (void)timers.add([] {}, 3'600'000'000LL + i, jx::JxTimerQueue::Repeat::Yes, 2);
    std::int64_t fired = 0;
    (void)timers.add([&fired] { ++fired; }, 0, jx::JxTimerQueue::Repeat::Yes, 2);
    // The tick runs at once, as a free fiber would run it.
    const jx::JxTimerQueue::Poster post = [](std::function<void()>&& task, int) {
        task();
        return true;
    };
    for (auto _ : state) {
        clock += 1000;
        benchmark::DoNotOptimize(timers.scan(post));
    }
    state.counters["fired"] = static_cast<double>(fired);
}
BENCHMARK(BM_JxTimerQueue_ScanOneDueAmongWaiting)->Arg(100)->Arg(1000)->Arg(20000);

} // namespace
