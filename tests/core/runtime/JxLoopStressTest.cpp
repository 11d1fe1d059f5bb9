// One loop under every kind of news at once: readiness of 64 sockets, posts from four
// threads, timers added from another thread and an IPC event, about a million events in
// all. Each is seen exactly once, and the loop sleeps when idle. A lost wake-up stalls a
// feeder here, which the watchdog reports.
#include "RuntimeTestSupport.h"
#include "core/os/DescriptorWatch.h"
#include "core/os/NamedEvent.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using jx::JxCoreApplication;
using Bits = jx::os::DescriptorWatch::Bits;

#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
constexpr int kScale = 10; // instrumented code is several times slower
#else
constexpr int kScale = 1;
#endif
constexpr int kSockets = 64;
constexpr int kRecordsPerSocket = 5500 / kScale; // 352,000
constexpr int kPosters = 4;
constexpr int kPostsPerThread = 150'000 / kScale; // 600,000
constexpr int kTimers = 8000 / kScale;
constexpr int kIpcSignals = 40'000 / kScale;
constexpr int kOutstandingPosts = 64; // a poster waits for the loop beyond this

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct SocketFeed {
    int fd[2] = {-1, -1};
    std::uint64_t next = 0;   // the next record the loop expects
    std::string partial;      // bytes of a record cut by the stream
    int errors = 0;
    std::uint64_t watch = 0;
};

TEST(JxLoopStressTest, EveryEventOnceAndNoSpinWhenIdle)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 240000);
    std::atomic<bool> stop{false};

    // Sockets: a feeder thread writes numbered records, the loop reads them in order.
    std::vector<SocketFeed> feeds(kSockets);
    std::atomic<long> recordsSeen{0};
    for (SocketFeed& f : feeds) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, f.fd), 0);
    }
    for (SocketFeed& f : feeds) {
        f.watch = app.ioDispatcher().watchDescriptor(f.fd[0], Bits::Readable, app.ioDispatcher().loopPoster(),
                                                     [&f, &recordsSeen](int) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(f.fd[0], buffer, sizeof buffer)) > 0) {
                f.partial.append(buffer, static_cast<std::size_t>(n));
                std::size_t at = 0;
                for (; at + 8 <= f.partial.size(); at += 8) {
                    std::uint64_t record = 0;
                    std::memcpy(&record, f.partial.data() + at, 8);
                    if (record != f.next)
                        ++f.errors;
                    f.next = record + 1;
                    recordsSeen.fetch_add(1, std::memory_order_relaxed);
                }
                f.partial.erase(0, at);
            }
        });
        ASSERT_NE(f.watch, 0u);
    }
    std::thread socketFeeder([&] {
        std::vector<std::uint64_t> sent(kSockets, 0);
        int done = 0;
        while (done < kSockets && !stop.load()) {
            done = 0;
            bool progress = false;
            for (int i = 0; i < kSockets; ++i) {
                if (sent[i] == static_cast<std::uint64_t>(kRecordsPerSocket)) {
                    ++done;
                    continue;
                }
                // A few records at a time, so that readiness keeps coming in small bursts.
                for (int k = 0; k < 4 && sent[i] < static_cast<std::uint64_t>(kRecordsPerSocket); ++k) {
                    const std::uint64_t record = sent[i];
                    // A record is 8 bytes: a stream socket takes all of it or nothing.
                    if (::write(feeds[i].fd[1], &record, sizeof record) != 8)
                        break;
                    ++sent[i];
                    progress = true;
                }
            }
            if (!progress)
                std::this_thread::yield();
        }
    });

    // Posts: four threads, each in order on lane 2, never far ahead of the loop.
    std::array<std::atomic<int>, kPosters> postsSeen{};
    std::array<int, kPosters> postErrors{};
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
        posters.emplace_back([&, t] {
            for (int seq = 0; seq < kPostsPerThread && !stop.load(); ++seq) {
                while (seq - postsSeen[t].load(std::memory_order_acquire) >= kOutstandingPosts && !stop.load())
                    std::this_thread::yield();
                app.post([&, t, seq] {
                    if (postsSeen[t].load(std::memory_order_relaxed) != seq)
                        ++postErrors[t];
                    postsSeen[t].store(seq + 1, std::memory_order_release);
                });
            }
        });
    }

    // Timers: single shots added from another thread, each ticks once.
    std::vector<int> timerTicks(kTimers, 0);
    std::atomic<int> timersSeen{0};
    std::thread timerFeeder([&] {
        for (int i = 0; i < kTimers && !stop.load(); ++i) {
            while (i - timersSeen.load(std::memory_order_acquire) >= kOutstandingPosts && !stop.load())
                std::this_thread::yield();
            (void)app.addTimer(
                [&, i] {
                    ++timerTicks[i];
                    timersSeen.fetch_add(1, std::memory_order_release);
                },
                (i % 4) * 100, true, 1);
        }
    });

    // IPC: an auto-reset event set once per acknowledged drain, so every set is one call.
    jx::os::NamedEvent event;
    ASSERT_TRUE(jx::test::succeeded(event.createOrOpen("jx_rt_stress_" + std::to_string(::getpid()), jx::os::EventReset::Auto,
                                   jx::os::EventState::NotSignalled)));
    std::atomic<int> ipcSeen{0};
    const std::uint64_t ipcWatch =
        app.ioDispatcher().watchHandle(event, app.ioDispatcher().loopPoster(), [&](int) { ipcSeen.fetch_add(1); });
    ASSERT_NE(ipcWatch, 0u);
    std::thread ipcFeeder([&] {
        for (int i = 0; i < kIpcSignals && !stop.load(); ++i) {
            event.set();
            while (ipcSeen.load() <= i && !stop.load())
                std::this_thread::yield();
        }
    });

    auto allSeen = [&] {
        if (recordsSeen.load() < static_cast<long>(kSockets) * kRecordsPerSocket || ipcSeen.load() < kIpcSignals ||
            timersSeen.load() < kTimers)
            return false;
        for (const auto& n : postsSeen)
            if (n.load() < kPostsPerThread)
                return false;
        return true;
    };
    const bool finished = spinUntil(app, allSeen, 200000);
    stop = true;
    socketFeeder.join();
    for (std::thread& p : posters)
        p.join();
    timerFeeder.join();
    ipcFeeder.join();
    ASSERT_TRUE(finished) << "records " << recordsSeen.load() << ", ipc " << ipcSeen.load() << ", timers "
                          << timersSeen.load() << ", posts " << postsSeen[0].load() << "/" << postsSeen[1].load()
                          << "/" << postsSeen[2].load() << "/" << postsSeen[3].load();

    long events = 0;
    for (const SocketFeed& f : feeds) {
        EXPECT_EQ(f.errors, 0);
        EXPECT_EQ(f.next, static_cast<std::uint64_t>(kRecordsPerSocket));
        events += static_cast<long>(f.next);
    }
    for (int t = 0; t < kPosters; ++t) {
        EXPECT_EQ(postErrors[t], 0);
        events += postsSeen[t].load();
    }
    for (int i = 0; i < kTimers; ++i)
        ASSERT_EQ(timerTicks[i], 1) << "timer " << i;
    events += kTimers;
    EXPECT_EQ(ipcSeen.load(), kIpcSignals);
    events += ipcSeen.load();
    EXPECT_EQ(events, 1'000'000 / kScale);

    // Idle, with every watch still in place: the loop sleeps, the process spends next to
    // no CPU time.
    const double cpuBefore = processCpuSeconds();
    (void)app.exec(5'000'000);
    const double idleCpu = processCpuSeconds() - cpuBefore;
    EXPECT_LT(idleCpu, 0.1) << "CPU seconds over a 5 s idle loop";
    // Nothing more came in while idle.
    EXPECT_EQ(ipcSeen.load(), kIpcSignals);
    EXPECT_EQ(recordsSeen.load(), static_cast<long>(kSockets) * kRecordsPerSocket);

    app.ioDispatcher().unwatch(ipcWatch);
    for (SocketFeed& f : feeds) {
        app.ioDispatcher().unwatch(f.watch);
        ::close(f.fd[0]);
        ::close(f.fd[1]);
    }
}

} // namespace
