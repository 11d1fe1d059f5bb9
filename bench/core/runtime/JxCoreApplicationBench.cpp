// Post-to-run throughput of the application's lanes, side by side with Boost.Asio's
// io_context::post: on one thread, in batches from another thread, and as a stream from
// another thread that keeps a window of posted tasks in flight.
#include "core/runtime/JxCoreApplication.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Times how fast posted tasks get run, each pattern once for JxCoreApplication and once for
// Boost.Asio. In the batch pair a producer thread waits for go to rise and posts kBatch tasks,
// while the timed loop runs tasks until ran reaches target. The window pair replaces that
// handshake with WindowProducer, which watches ran itself. Both ran and target are running totals,
// so a task run early counts towards the next iteration. The producer has to be stopped and joined
// while the loop object and the counters still exist.
constexpr int kBatch = 256; // below the pool's admission limit of 500

void BM_JxCoreApplication_PostRunOneThread(benchmark::State& state)
{
    jx::JxCoreApplication app;
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            app.post([&ran] { ++ran; });
        }
        while (app.processNextEvent(false) == 0) {
        }
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_JxCoreApplication_PostRunOneThread);

void BM_AsioIoContext_PostRunOneThread(benchmark::State& state)
{
    boost::asio::io_context io(1);
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            boost::asio::post(io, [&ran] { ++ran; });
        }
        io.run();
        // run returns once no work is left and leaves the context stopped; without restart the
        // next run would return at once and execute nothing.
        io.restart();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioIoContext_PostRunOneThread);

// Another thread posts a batch; the loop thread (the benchmark's) runs it.
void BM_JxCoreApplication_PostFromAnotherThread(benchmark::State& state)
{
    jx::JxCoreApplication app;
    std::atomic<int> ran{0};
    std::atomic<int> go{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        int seen = 0;
        while (!stop.load(std::memory_order_acquire)) {
            // seen counts the rounds already served. It starts equal to go, so nothing is posted
            // before the first iteration, and since it rises by one at a time no round is skipped.
            if (go.load(std::memory_order_acquire) == seen) {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            for (int i = 0; i < kBatch; ++i) {
                app.post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            }
        }
    });
    int target = 0;
    for (auto _ : state) {
        target += kBatch;
        go.fetch_add(1, std::memory_order_release);
        // The third iteration waits for a total of 768, not for 256 new tasks. Relaxed order is
        // enough because the count alone matters; no other data is read on the strength of it.
        while (ran.load(std::memory_order_relaxed) < target) {
            (void)app.processNextEvent(true); // sleeps until a post wakes it
        }
    }
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_JxCoreApplication_PostFromAnotherThread)->UseRealTime();

void BM_AsioIoContext_PostFromAnotherThread(benchmark::State& state)
{
    boost::asio::io_context io(1);
    // Without the guard, run_one could find no work before the producer's first post, stop the
    // context and from then on return 0 at once, leaving the timed loop spinning.
    auto guard = boost::asio::make_work_guard(io);
    std::atomic<int> ran{0};
    std::atomic<int> go{0};
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        int seen = 0;
        while (!stop.load(std::memory_order_acquire)) {
            if (go.load(std::memory_order_acquire) == seen) {
                std::this_thread::yield();
                continue;
            }
            ++seen;
            for (int i = 0; i < kBatch; ++i) {
                boost::asio::post(io, [&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            }
        }
    });
    int target = 0;
    for (auto _ : state) {
        target += kBatch;
        go.fetch_add(1, std::memory_order_release);
        while (ran.load(std::memory_order_relaxed) < target) {
            io.run_one();
        }
    }
    stop = true;
    producer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioIoContext_PostFromAnotherThread)->UseRealTime();

// Another thread posts without pause while fewer than kBatch of its tasks wait to run, so
// the loop meets a steady stream rather than bursts; one iteration is kBatch tasks run.
class WindowProducer {
public:
    // ran is kept by reference and must outlive this object; post is copied into the thread.
    template <class Post>
    WindowProducer(const std::atomic<std::int64_t>& ran, Post post)
        : thread_([this, &ran, post] {
              std::int64_t posted = 0;
              while (!stop_.load(std::memory_order_acquire)) {
                  // With 300 posted and 44 run, 256 are waiting and the thread yields; one more
                  // task run lets one more post through. A stale ran can only make the gap look
                  // larger, so the window is not exceeded.
                  if (posted - ran.load(std::memory_order_acquire) >= kBatch) {
                      std::this_thread::yield();
                      continue;
                  }
                  post();
                  ++posted;
              }
          })
    {
    }
    ~WindowProducer()
    {
        stop_.store(true, std::memory_order_release);
        thread_.join();
    }
    // The thread captures this and reads stop_ through it, so the object must stay where it was
    // built.
    WindowProducer(const WindowProducer&) = delete;
    WindowProducer& operator=(const WindowProducer&) = delete;

private:
    // Declared before thread_ so that it is initialised by the time the thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_JxCoreApplication_PostWindowFromAnotherThread(benchmark::State& state)
{
    jx::JxCoreApplication app;
    std::atomic<std::int64_t> ran{0};
    {
        // Lives in an inner block so that its destructor joins the thread while app and ran still
        // exist.
        WindowProducer producer(ran, [&app, &ran] {
            app.post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        });
        std::int64_t target = 0;
        for (auto _ : state) {
            target += kBatch;
            while (ran.load(std::memory_order_relaxed) < target) {
                (void)app.processNextEvent(true);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_JxCoreApplication_PostWindowFromAnotherThread)->UseRealTime();

void BM_AsioIoContext_PostWindowFromAnotherThread(benchmark::State& state)
{
    boost::asio::io_context io(1);
    auto guard = boost::asio::make_work_guard(io);
    std::atomic<std::int64_t> ran{0};
    {
        WindowProducer producer(ran, [&io, &ran] {
            boost::asio::post(io, [&ran] { ran.fetch_add(1, std::memory_order_release); });
        });
        std::int64_t target = 0;
        for (auto _ : state) {
            target += kBatch;
            while (ran.load(std::memory_order_relaxed) < target) {
                io.run_one();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioIoContext_PostWindowFromAnotherThread)->UseRealTime();

} // namespace
