// JxProcess output and lifetime with real children: byte-exact streams, the last output
// of an exiting child, standard input, a grandchild holding the pipes, the launcher side
// killed, and starts while other threads allocate.
#include "core/io/JxProcess.h"
#include "core/io/ProcessTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxTestChild.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using jx::JxProcess;
using jx::JxString;

TEST(JxProcess, DeliversTenMiBOnBothStreamsByteExact)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    constexpr std::uint64_t kSize = 10 * 1024 * 1024;
    ProcessRecorder rec;
    rec.closeOnExit = true;
    ASSERT_TRUE(rec.startHelper({"out=" + std::to_string(kSize), "err=" + std::to_string(kSize), "exit=0"}));
    ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }, 60000));
    EXPECT_EQ(rec.events(), "O T0 C F");
    ASSERT_EQ(rec.out.size(), kSize);
    ASSERT_EQ(rec.err.size(), kSize);
    EXPECT_TRUE(rec.out == processPattern(0, kSize));
    EXPECT_TRUE(rec.err == processPattern(0, kSize));
}

// The exit report waits for the readers, so a handler that closes on it loses nothing;
// 60000 bytes fit the pipe, so the child exits while all of them still wait there.
TEST(JxProcess, KeepsTheLastOutputOfAnExitingChild)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    constexpr std::uint64_t kSize = 1024 * 1024;
    for (const char* last : {"exit=0", "segv"}) {
        for (int round = 0; round < 40; ++round) { // the race is narrow: many rounds
            SCOPED_TRACE(std::string(last) + " round " + std::to_string(round));
            ProcessRecorder rec;
            rec.closeOnExit = true;
            ASSERT_TRUE(rec.startHelper({"err=1000", "out=" + std::to_string(round % 2 ? kSize : 60000), last}));
            ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
            EXPECT_EQ(rec.events(), std::string(last) == "segv" ? "O T-11 C F" : "O T0 C F");
            const std::uint64_t size = round % 2 ? kSize : 60000;
            EXPECT_EQ(rec.out.size(), size);
            EXPECT_TRUE(rec.out == processPattern(0, size));
            EXPECT_TRUE(rec.err == processPattern(0, 1000));
        }
    }
}

// Many times what a pipe holds goes in, in pieces, while the child echoes it back: the
// queue keeps their order.
TEST(JxProcess, QueuesStandardInputWhileThePipeIsFull)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"echo"}));
    constexpr std::uint64_t kPiece = 512 * 1024;
    const std::string sent = processPattern(7, 16 * kPiece);
    EXPECT_TRUE(rec.process.write(JxString(""))); // nothing to write: success
    for (std::uint64_t at = 0; at < sent.size(); at += kPiece) {
        ASSERT_TRUE(rec.process.write(JxString(sent.substr(at, kPiece))));
    }
    ASSERT_TRUE(spinUntil(app, [&] { return rec.out.size() >= sent.size(); }, 30000));
    EXPECT_TRUE(rec.out == sent);
    rec.process.close();
    EXPECT_EQ(rec.events(), "O C F");
    EXPECT_FALSE(processLives(rec.pid));
}

// The readers wait on a cancel event too, so a grandchild that holds the pipes open
// cannot hold up the stop; the group kill takes the grandchild with it.
TEST(JxProcess, StopsAtOnceWhileAGrandchildHoldsThePipes)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"grandchild=60000", "sleep=60000"}));
    ASSERT_TRUE(spinUntil(app, [&] { return saidGrandchild(rec.out) > 0; }));
    const int grandchild = saidGrandchild(rec.out);
    const auto before = std::chrono::steady_clock::now();
    rec.process.close();
    // Not a speed check: without the cancel the stop would never return.
    EXPECT_LT(std::chrono::steady_clock::now() - before, jx::test::scaled(std::chrono::seconds(5)));
    EXPECT_EQ(rec.events(), "O C F");
    EXPECT_FALSE(processLives(rec.pid));
    EXPECT_TRUE(spinUntil(app, [grandchild] { return !processLives(grandchild); }));
}

// kill -9 of the program that owns the JxProcess: an attached child dies with it, a
// detached one lives on and is nobody's zombie.
TEST(JxProcess, LauncherKilledTakesOnlyAttachedChildren)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "attached");
        jx::test::Child middle(JX_PROCESS_HELPER);
        ASSERT_TRUE(middle.start({"middle=" + std::to_string(detached ? JxProcess::kDetachedProcess : 0)}));
        std::string line;
        ASSERT_TRUE(middle.readLine(line));
        ASSERT_EQ(line.rfind("child ", 0), 0u) << line;
        const int child = std::stoi(line.substr(6));
        ASSERT_TRUE(processLives(child));
        middle.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(middle.wait(status));
        if (detached) {
            (void)spinUntil(app, [] { return false; }, 50);
            EXPECT_TRUE(processLives(child));
            ::kill(child, SIGKILL);
        } else {
            EXPECT_TRUE(spinUntil(app, [child] { return !processLives(child); }));
        }
    }
}

// Between fork and exec the child may only make async-signal-safe calls: a child that
// took a lock of malloc held by another thread at the fork would hang and never exit.
TEST(JxProcess, StartsWhileOtherThreadsAllocate)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    // Stopped and joined also when a failed assertion ends the test early.
    struct Churn {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Churn()
        {
            stop = true;
            for (auto& t : threads) {
                t.join();
            }
        }
    } churn;
    for (int i = 0; i < 3; ++i) {
        churn.threads.emplace_back([&stop = churn.stop] {
            while (!stop.load()) {
                auto block = std::make_unique<std::string>(1000, 'x');
                block->append("y");
            }
        });
    }
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ProcessRecorder rec;
        rec.closeOnExit = true;
        ASSERT_TRUE(rec.startHelper({"say=" + std::to_string(round), "exit=1"}));
        ASSERT_TRUE(spinUntil(app, [&] { return rec.finished(); }));
        EXPECT_EQ(rec.events(), "O T1 C F");
        EXPECT_EQ(rec.out, std::to_string(round) + "\n");
    }
    EXPECT_EQ(zombieChildren(), 0);
}

// A device destroyed while its child runs stops it and says so first; notifications
// still queued meet a dead token.
TEST(JxProcess, DestroyingARunningDeviceStopsTheChild)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    auto process = std::make_unique<JxProcess>();
    JxProcess* p = process.get();
    std::string events;
    bool seen = false;
    jx::JxObject::connect(p, &JxProcess::readyReadStdOut, [&seen, p] { seen = !p->read(0).empty(); });
    jx::JxObject::connect(p, &JxProcess::processTerminated, [&events](int) { events += "T"; });
    jx::JxObject::connect(p, &JxProcess::deviceClosed, [&events] { events += "C"; });
    jx::JxObject::connect(p, &JxProcess::processFinished, [&events] { events += "F"; });
    ASSERT_TRUE(p->start(JxString(JX_PROCESS_HELPER), {JxString("burst")}));
    const int pid = p->processId();
    ASSERT_TRUE(spinUntil(app, [&] { return seen; }));
    process.reset();
    (void)spinUntil(app, [] { return false; }, 50);
    EXPECT_EQ(events, "CF");
    EXPECT_FALSE(processLives(pid));
}

// A handler may destroy the device, also while the exit report announces the last output.
TEST(JxProcess, AHandlerMayDestroyTheDevice)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto process = std::make_unique<JxProcess>();
        JxProcess* p = process.get();
        std::string got;
        jx::JxObject::connect(p, &JxProcess::readyReadStdOut, [&] {
            got += p->read(0);
            process.reset();
        });
        ASSERT_TRUE(p->start(JxString(JX_PROCESS_HELPER), {JxString("say=x"), JxString("exit=0")}));
        ASSERT_TRUE(spinUntil(app, [&] { return !process; }));
        (void)spinUntil(app, [] { return false; }, 5); // the exit report meets a dead token
        EXPECT_EQ(got, "x\n");
    }
}

// The children are watched on the loop that started them: twenty running children add
// no thread to the process, and neither does stopping them.
TEST(JxProcess, StartsNoThreadPerChild)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    {
        ProcessRecorder warmUp; // what a process makes once (the waiter thread) is made here
        warmUp.closeOnExit = true;
        ASSERT_TRUE(warmUp.startHelper({"say=up", "exit=0"}));
        ASSERT_TRUE(spinUntil(app, [&] { return warmUp.finished(); }));
    }
    const int threads = countEntries("/proc/self/task");
    std::vector<std::unique_ptr<ProcessRecorder>> children;
    for (int i = 0; i < 20; ++i) {
        children.push_back(std::make_unique<ProcessRecorder>());
        ASSERT_TRUE(children.back()->startHelper({"say=up", "sleep=60000"}));
    }
    ASSERT_TRUE(spinUntil(app, [&] {
        for (const auto& child : children) {
            if (child->out != "up\n") {
                return false;
            }
        }
        return true;
    }));
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    for (const auto& child : children) {
        child->process.close();
        EXPECT_EQ(child->events(), "O C F");
        EXPECT_FALSE(processLives(child->pid));
    }
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_EQ(zombieChildren(), 0);
}

// A thread without an application still gets the output and the exit: its children are
// watched on the process's waiter thread and the signals come on the fallback thread.
TEST(JxProcess, ReportsToAThreadWithoutALoop)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string out;
    int exitCode = 0;
    bool exited = false;
    bool closed = false;
    std::thread starter([&] {
        JxProcess p;
        jx::JxObject::connect(&p, &JxProcess::readyReadStdOut, [&] {
            const std::string piece = p.read(0);
            std::lock_guard lock(mutex);
            out += piece;
        });
        jx::JxObject::connect(&p, &JxProcess::processTerminated, [&](int code) {
            std::lock_guard lock(mutex);
            exitCode = code;
            exited = true;
            changed.notify_all();
        });
        if (!p.start(JxString(JX_PROCESS_HELPER), {JxString("say=hi"), JxString("exit=7")})) {
            return;
        }
        std::unique_lock lock(mutex);
        changed.wait_for(lock, jx::test::scaled(std::chrono::seconds(30)), [&] { return exited; });
        lock.unlock();
        p.close();
        closed = !p.isOpen();
    });
    starter.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(exitCode, 7);
    EXPECT_EQ(out, "hi\n");
    EXPECT_TRUE(closed);
    EXPECT_EQ(zombieChildren(), 0);
}
