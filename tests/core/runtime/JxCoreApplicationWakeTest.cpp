// Posts and bare wake-ups from other threads that land while the loop is on its way to
// sleep: every one wakes it, whichever way the loop sleeps, also when two land at once
// and only one of them ends the sleep.
#include "core/runtime/JxCoreApplication.h"

#include "core/os/DescriptorWatch.h"
#include "core/os/NamedEvent.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "support/JxTestTime.h"
#include "support/JxStatusText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using jx::JxCoreApplication;

// How the idle loop sleeps: in its epoll set on the wake-up counter alone, on the words
// of a handle watch it took over (a futex wait), or in a set that also holds a socket.
enum class SleepKind { Counter, Words, Descriptors };
// How the work reaches the loop: a post (notify, then wake while armed), or work the
// loop finds by itself plus wakeUp() (as a repaint asked for from another thread).
enum class WakeKind { Post, WakeUp };

struct WakeCase {
    const char* name;
    SleepKind kind;
    WakeKind wake = WakeKind::Post;
    int wakers = 1; // threads that wake the loop in the same round
};

// The GUI loop's shape for the bare wake-ups: look at the work, then sleep until woken.
class WakeLoop : public JxCoreApplication {
public:
    void sleepUntilWoken() { waitForWork_(-1); }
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

// Each round the loop runs out of work and heads for sleep; each waker wakes it once, at a
// moment that moves along that way a little each round (past the loop's short watch for
// posts, into the arming, the re-check and the sleep itself), then waits for its work to
// be seen. A second waker lands at another moment of the same round: one of the two ends
// the sleep, the other's wake must still be seen. A lost wake-up leaves work unseen and
// the loop asleep: the round's deadline fails.
TEST_P(JxCoreApplicationWakeTest, AWakeWhileTheLoopFallsAsleepIsNeverLost)
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    constexpr int kRounds = 1500;
#else
    constexpr int kRounds = 6000;
#endif
    constexpr int kSweepNs = 40'000; // beyond the loop's watch, its arming and its sleep
    const WakeCase param = GetParam();
    std::atomic<WakeLoop*> loop{nullptr};
    std::atomic<int> ran{0};
    // Bare wake-ups: each waker's round number, and the last one the loop has seen.
    std::vector<std::atomic<int>> published(param.wakers);
    std::vector<std::atomic<int>> seen(param.wakers);
    std::promise<void> up;
    std::atomic<long> slept{0};
    std::thread owner([&] {
        WakeLoop app;
        std::string error;
        jx::os::NamedEvent event;
        int pair[2] = {-1, -1};
        std::uint64_t watch = 0;
        if (param.kind == SleepKind::Words) {
            // A handle watch of the loop's own that nothing sets: the loop takes its word
            // over and sleeps on words.
            const std::string name = "jx_rt_wake_" + std::to_string(::getpid());
            if (!jx::test::keepText(event.createOrOpen(name, jx::os::EventReset::Auto, jx::os::EventState::NotSignalled), error))
                ADD_FAILURE() << error;
            watch = app.ioDispatcher().watchHandle(event, app.ioDispatcher().loopPoster(), [](int) {});
        } else if (param.kind == SleepKind::Descriptors) {
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
                ADD_FAILURE() << "socketpair failed";
            watch = app.ioDispatcher().watchDescriptor(pair[0], jx::os::DescriptorWatch::Bits::Readable,
                                                       app.ioDispatcher().loopPoster(), [](int) {});
        }
        EXPECT_TRUE(param.kind == SleepKind::Counter || watch != 0);
        loop = &app;
        const long before = voluntarySwitchesOfThisThread();
        up.set_value();
        if (param.wake == WakeKind::Post) {
            app.exec();
        } else {
            while (app.isRunning()) {
                while (app.processNextEvent(false) == 0) {
                }
                for (int i = 0; i < param.wakers; ++i)
                    seen[i].store(published[i].load(std::memory_order_acquire), std::memory_order_release);
                app.sleepUntilWoken();
            }
        }
        slept = voluntarySwitchesOfThisThread() - before;
        if (param.kind == SleepKind::Words) {
            EXPECT_TRUE(jx::JxIoDispatcherTestAccess::watchesOnWords(app.ioDispatcher()));
        }
        app.ioDispatcher().unwatch(watch);
        for (int fd : pair) {
            if (fd >= 0)
                ::close(fd);
        }
    });
    up.get_future().wait();
    WakeLoop& app = *loop.load();
    const auto limit = jx::test::scaled(std::chrono::seconds(10));
    // Waker i of a round: places its wake by a busy wait of a chosen length (not a sleep),
    // then posts, or publishes the round and wakes the loop.
    const auto wakeOnce = [&](int i, int round) {
        const auto at = std::chrono::steady_clock::now() +
                        std::chrono::nanoseconds((round * 7919L + i * 17'389L) % kSweepNs);
        while (std::chrono::steady_clock::now() < at) {
        }
        if (param.wake == WakeKind::Post) {
            app.post([&ran] { ran.fetch_add(1, std::memory_order_release); });
        } else {
            published[i].store(round + 1, std::memory_order_release);
            app.wakeUp();
        }
    };
    const auto roundSeen = [&](int round) {
        if (param.wake == WakeKind::Post)
            return ran.load(std::memory_order_acquire) >= (round + 1) * param.wakers;
        for (int i = 0; i < param.wakers; ++i) {
            if (seen[i].load(std::memory_order_acquire) <= round)
                return false;
        }
        return true;
    };
    // The other wakers start each round when this thread does, and stop at the first
    // negative one.
    std::atomic<int> go{-1};
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    for (int i = 1; i < param.wakers; ++i) {
        others.emplace_back([&, i] {
            for (int next = 0;; ++next) {
                while (go.load(std::memory_order_acquire) < next && !stop.load(std::memory_order_acquire))
                    std::this_thread::yield();
                if (stop.load(std::memory_order_acquire))
                    return;
                wakeOnce(i, next);
            }
        });
    }
    int round = 0;
    for (; round < kRounds; ++round) {
        go.store(round, std::memory_order_release);
        wakeOnce(0, round);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!roundSeen(round) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (!roundSeen(round)) {
            ADD_FAILURE() << "a wake of round " << round << " was lost";
            break;
        }
    }
    stop.store(true, std::memory_order_release);
    for (std::thread& t : others)
        t.join();
    app.quit();
    owner.join();
    EXPECT_EQ(round, kRounds);
    // The rounds did meet a sleeping loop, not only one that was still watching.
    EXPECT_GE(slept.load(), kRounds / 4);
}

INSTANTIATE_TEST_SUITE_P(Sleeps, JxCoreApplicationWakeTest,
                         ::testing::Values(WakeCase{"OnTheCounter", SleepKind::Counter},
                                           WakeCase{"OnWords", SleepKind::Words},
                                           WakeCase{"WithDescriptors", SleepKind::Descriptors},
                                           WakeCase{"OnTheCounterTwoPosters", SleepKind::Counter, WakeKind::Post, 2},
                                           WakeCase{"OnWordsTwoPosters", SleepKind::Words, WakeKind::Post, 2},
                                           WakeCase{"OnTheCounterWokenUp", SleepKind::Counter, WakeKind::WakeUp},
                                           WakeCase{"OnWordsWokenUp", SleepKind::Words, WakeKind::WakeUp},
                                           WakeCase{"WithDescriptorsWokenUp", SleepKind::Descriptors, WakeKind::WakeUp},
                                           WakeCase{"OnTheCounterTwoWakeUps", SleepKind::Counter, WakeKind::WakeUp, 2},
                                           WakeCase{"OnWordsTwoWakeUps", SleepKind::Words, WakeKind::WakeUp, 2},
                                           WakeCase{"WithDescriptorsTwoWakeUps", SleepKind::Descriptors,
                                                    WakeKind::WakeUp, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
