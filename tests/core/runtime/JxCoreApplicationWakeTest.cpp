// Posts from another thread that land while the loop is on its way to sleep: every one
// wakes it, whichever way the loop sleeps.
#include "core/runtime/JxCoreApplication.h"

#include "core/os/DescriptorWatch.h"
#include "core/os/NamedEvent.h"
#include "core/runtime/JxIoDispatcher.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <future>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using jx::JxCoreApplication;

// How the idle loop sleeps: in its epoll set on the wake-up counter alone, on the words
// of a handle watch it took over (a futex wait), or in a set that also holds a socket.
enum class SleepKind { Counter, Words, Descriptors };

struct WakeCase {
    const char* name;
    SleepKind kind;
};

void PrintTo(const WakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class JxCoreApplicationWakeTest : public ::testing::TestWithParam<WakeCase> {};

// Voluntary context switches of the calling thread: one per sleep that really slept.
long voluntarySwitchesOfThisThread()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// Each round the loop runs out of work and heads for sleep; the poster posts once, at a
// moment that moves along that way a little each round (past the loop's short watch for
// posts, into the arming, the re-check and the sleep itself), then waits for the task.
// A lost wake-up leaves the task queued and the loop asleep: the round's deadline fails.
TEST_P(JxCoreApplicationWakeTest, APostWhileTheLoopFallsAsleepAlwaysWakesIt)
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    constexpr int kRounds = 1500;
#else
    constexpr int kRounds = 6000;
#endif
    constexpr int kSweepNs = 40'000; // beyond the loop's watch, its arming and its sleep
    std::atomic<JxCoreApplication*> loop{nullptr};
    std::atomic<int> ran{0};
    std::promise<void> up;
    std::atomic<long> slept{0};
    std::thread owner([&] {
        JxCoreApplication app;
        std::string error;
        jx::os::NamedEvent event;
        int pair[2] = {-1, -1};
        std::uint64_t watch = 0;
        if (GetParam().kind == SleepKind::Words) {
            // A handle watch of the loop's own that nothing sets: the loop takes its word
            // over and sleeps on words.
            const std::string name = "jx_rt_wake_" + std::to_string(::getpid());
            if (!event.createOrOpen(name, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled, error))
                ADD_FAILURE() << error;
            watch = app.ioDispatcher().watchHandle(event, app.ioDispatcher().loopPoster(), [](int) {});
        } else if (GetParam().kind == SleepKind::Descriptors) {
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
                ADD_FAILURE() << "socketpair failed";
            watch = app.ioDispatcher().watchDescriptor(pair[0], jx::os::DescriptorWatch::Bits::Readable,
                                                       app.ioDispatcher().loopPoster(), [](int) {});
        }
        EXPECT_TRUE(GetParam().kind == SleepKind::Counter || watch != 0);
        loop = &app;
        const long before = voluntarySwitchesOfThisThread();
        up.set_value();
        app.exec();
        slept = voluntarySwitchesOfThisThread() - before;
        if (GetParam().kind == SleepKind::Words) {
            EXPECT_TRUE(app.ioDispatcher().watchesOnWords_());
        }
        app.ioDispatcher().unwatch(watch);
        for (int fd : pair) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    up.get_future().wait();
    JxCoreApplication& app = *loop.load();
    const auto limit = jx::test::scaled(std::chrono::seconds(10));
    int round = 0;
    for (; round < kRounds; ++round) {
        // The sweep is a busy wait of a chosen length, not a sleep: it places the post.
        const auto at = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 7919L % kSweepNs);
        while (std::chrono::steady_clock::now() < at) {
        }
        app.post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (ran.load(std::memory_order_acquire) <= round && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (ran.load(std::memory_order_acquire) <= round) {
            ADD_FAILURE() << "the post of round " << round << " never woke the loop";
            break;
        }
    }
    app.quit();
    owner.join();
    EXPECT_EQ(round, kRounds);
    // The rounds did meet a sleeping loop, not only one that was still watching.
    EXPECT_GE(slept.load(), kRounds / 4);
}

INSTANTIATE_TEST_SUITE_P(Sleeps, JxCoreApplicationWakeTest,
                         ::testing::Values(WakeCase{"OnTheCounter", SleepKind::Counter},
                                           WakeCase{"OnWords", SleepKind::Words},
                                           WakeCase{"WithDescriptors", SleepKind::Descriptors}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
