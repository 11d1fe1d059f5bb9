// Jitter of a 10 ms periodic timer on the loop, against a bare clock_nanosleep loop with
// the same period, in one run. Reported as counters (microseconds): p50, p99, max of
// |interval - 10 ms|.
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>

#include <sys/prctl.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// Takes a timestamp at each tick of a 10 ms period, once from an application timer and once from
// plain sleeps, and reduces the gaps to jitter figures. Each benchmark fills stamps within its
// single iteration and hands them to report, which publishes the counters. Sixty stamps give 59
// gaps.
constexpr int kTicks = 60;
constexpr std::int64_t kPeriodNs = 10'000'000;

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Needs at least two stamps, as the percentiles index into the gaps between them.
void report(benchmark::State& state, std::vector<std::int64_t> stamps)
{
    std::vector<double> jitter;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const std::int64_t d = stamps[i] - stamps[i - 1] - kPeriodNs;
        jitter.push_back(static_cast<double>(d < 0 ? -d : d) / 1000.0);
    }
    std::sort(jitter.begin(), jitter.end());
    // With 59 gaps, q = 0.50 picks index 29, and q = 0.99 gives 57.42, cut to 57, the second
    // largest; max_us takes index 58.
    auto at = [&](double q) { return jitter[static_cast<std::size_t>(q * static_cast<double>(jitter.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = jitter.back();
}

void BM_JxTimer_PeriodicJitter10ms(benchmark::State& state)
{
    std::vector<std::int64_t> stamps;
    for (auto _ : state) {
        jx::JxCoreApplication app;
        stamps.clear();
        app.addTimer(
            [&] {
                stamps.push_back(nowNs());
                if (stamps.size() == kTicks) {
                    app.quit();
                }
            },
            kPeriodNs / 1000, false, 2);
        app.exec();
    }
    report(state, stamps);
}
BENCHMARK(BM_JxTimer_PeriodicJitter10ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ClockNanosleep_PeriodicJitter10ms(benchmark::State& state)
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // the same slack the loop thread gets
    std::vector<std::int64_t> stamps;
    for (auto _ : state) {
        stamps.clear();
        const timespec period{0, kPeriodNs};
        for (int i = 0; i < kTicks; ++i) {
            // Flag 0 makes this a relative sleep, so a late wake-up or the time spent storing the
            // stamp lengthens the gap and is not made up in the next one.
            clock_nanosleep(CLOCK_MONOTONIC, 0, &period, nullptr);
            stamps.push_back(nowNs());
        }
    }
    report(state, stamps);
}
BENCHMARK(BM_ClockNanosleep_PeriodicJitter10ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
