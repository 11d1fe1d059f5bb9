// JxProcess bounds with real children: a stream holds at most the output cap while its
// owner does not read, small reads take the bytes in order, standard input queues
// instead of blocking, and the graceful stop gives the child its SIGTERM and grace.
#include "core/io/JxProcess.h"
#include "core/io/ProcessTestSupport.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <chrono>
#include <unistd.h>

using jx::JxProcess;
using jx::JxString;

namespace {

// The child sits in write(2) on fd: what a full pipe does to it.
bool blockedWriting(int pid, int fd)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, first;
    file >> number >> first;
    std::ostringstream hex;
    hex << "0x" << std::hex << fd;
    return processState(pid) == 'S' && number == std::to_string(SYS_write) && first == hex.str();
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/jx-process-test-XXXXXX";
        path_ = ::mkdtemp(name) ? name : "";
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            (void)::unlink((path_ + "/flushed").c_str());
            (void)::rmdir(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

// A child printing far more than the owner takes: the stream stops at the cap and the
// child waits on its full pipe; once the owner reads, every byte arrives in order.
TEST(JxProcess, HoldsAChildBackAtTheOutputCap)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    constexpr std::uint64_t kSize = 16 * 1024 * 1024;
    JxProcess p;
    bool reading = false;
    bool exited = false;
    std::string got;
    jx::JxObject::connect(&p, &JxProcess::readyReadStdOut, [&] {
        if (reading) {
            got += p.read(0);
        }
    });
    jx::JxObject::connect(&p, &JxProcess::processTerminated, [&](int) { exited = true; });
    ASSERT_TRUE(p.start(JxString(JX_PROCESS_HELPER), {JxString("out=" + std::to_string(kSize)), JxString("exit=0")}));
    const int pid = p.processId();
    ASSERT_TRUE(spinUntil(app, [&] { return exited || blockedWriting(pid, 1); }, 30000));
    ASSERT_FALSE(exited) << "the whole output was buffered";
    got = p.read(0);
    EXPECT_LE(got.size(), JxProcess::kOutputCap);
    EXPECT_GT(got.size(), 0u);
    reading = true;
    ASSERT_TRUE(spinUntil(app, [&] { return exited; }, 60000));
    got += p.read(0);
    ASSERT_EQ(got.size(), kSize);
    EXPECT_TRUE(got == processPattern(0, kSize));
    p.close();
}

// Pieces smaller than a read, taken as fast as the loop turns: in order, none lost.
TEST(JxProcess, SmallReadsTakeTheStreamInOrder)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    constexpr std::uint64_t kSize = 5 * 1024 * 1024 + 123;
    JxProcess p;
    std::string got;
    ASSERT_TRUE(p.start(JxString(JX_PROCESS_HELPER), {JxString("out=" + std::to_string(kSize)), JxString("sleep=60000")}));
    ASSERT_TRUE(spinUntil(
        app,
        [&] {
            for (JxString piece = p.read(4093); !piece.empty(); piece = p.read(4093)) {
                EXPECT_LE(piece.size(), 4093u);
                got += piece;
            }
            return got.size() >= kSize;
        },
        60000));
    ASSERT_EQ(got.size(), kSize);
    EXPECT_TRUE(got == processPattern(0, kSize));
    p.close();
}

// A child that never reads its input: the write returns at once (before the child ends)
// and the stop drops what is queued.
TEST(JxProcess, DeliversAnExitAheadOfQueuedPosts)
{
    // A loop busy with ordinary posts (a supervisor's restarts) still handles an exit
    // within a few of them: until then the child waits as a zombie.
    constexpr int kQueued = 200;
    jx::JxCoreApplication app;
    LoopWatchdog dog(app);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"exit=1"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(jx::test::scaledMs(10000));
    while (processState(rec.pid) != 'Z' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield(); // another process: the loop must not turn yet
    }
    ASSERT_EQ(processState(rec.pid), 'Z');
    int ran = 0;
    int ranAtExit = -1;
    jx::JxObject::connect(&rec.process, &JxProcess::processTerminated, [&](int) { ranAtExit = ran; });
    for (int i = 0; i < kQueued; ++i) {
        app.postOnLane([&ran] { ++ran; }, 2);
    }
    ASSERT_TRUE(spinUntil(app, [&] { return rec.exited(); }));
    EXPECT_LE(ranAtExit, 16) << "the exit waited behind the queued posts";
    ASSERT_TRUE(spinUntil(app, [&] { return ran == kQueued; }));
    EXPECT_EQ(rec.events(), "O T1");
}

TEST(JxProcess, QueuesInputForAChildThatDoesNotRead)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 30000);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"sleep=20000"}));
    ASSERT_TRUE(rec.process.write(JxString(processPattern(0, 8 * 1024 * 1024))));
    ASSERT_TRUE(rec.process.write(JxString("more")));
    EXPECT_TRUE(processLives(rec.pid)) << "the write waited for the child's end";
    rec.process.close();
    EXPECT_EQ(rec.events(), "O C F");
    EXPECT_FALSE(processLives(rec.pid));
}

// Input past the bound is refused, not queued: writeSome takes exactly what fits and
// write takes all or nothing. The pipe's own share is whatever the kernel took at once.
TEST(JxProcess, StopsTheInputQueueAtItsBound)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 30000);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"sleep=20000"}));
    const JxString big(processPattern(0, 2 * JxProcess::kInputCap));
    EXPECT_FALSE(rec.process.write(big)) << "a write past the bound must be refused whole";
    EXPECT_EQ(rec.process.bytesToWrite(), 0u);
    EXPECT_EQ(rec.process.writeSome(big), JxProcess::kInputCap);
    const std::uint64_t queued = rec.process.bytesToWrite();
    EXPECT_LE(queued, JxProcess::kInputCap);
    EXPECT_EQ(rec.process.writeSome(big), JxProcess::kInputCap - queued) << "the room the pipe made";
    EXPECT_EQ(rec.process.bytesToWrite(), JxProcess::kInputCap);
    EXPECT_EQ(rec.process.writeSome(JxString("x")), 0u);
    EXPECT_FALSE(rec.process.write(JxString("x")));
    EXPECT_TRUE(rec.process.write(JxString(""))); // nothing to take: success
    rec.process.close();
    EXPECT_EQ(rec.process.bytesToWrite(), 0u);
    EXPECT_EQ(rec.process.writeSome(JxString("x")), 0u);
}

// Four times the bound streamed through a child that echoes it: the writer refills on
// writeFinished, the queue never passes the bound, and every byte comes back in order.
TEST(JxProcess, StreamsInputUnderItsBoundWithoutLoss)
{
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper({"echo"}));
    const std::string sent = processPattern(3, 4 * JxProcess::kInputCap + 777);
    constexpr std::size_t kPiece = 3 * 1024 * 1024 + 11;
    std::size_t at = 0;
    std::uint64_t mostQueued = 0;
    int finishes = 0;
    auto pump = [&] {
        while (at < sent.size()) {
            const std::uint64_t n = rec.process.writeSome(JxString(sent.substr(at, kPiece)));
            mostQueued = std::max(mostQueued, rec.process.bytesToWrite());
            if (n == 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
    };
    jx::JxObject::connect(&rec.process, &JxProcess::writeFinished, [&] {
        ++finishes;
        EXPECT_EQ(rec.process.bytesToWrite(), 0u);
        pump();
    });
    pump();
    EXPECT_LT(at, sent.size()) << "the first fill should have met the bound";
    ASSERT_TRUE(spinUntil(app, [&] { return rec.out.size() >= sent.size(); }, 60000));
    EXPECT_EQ(at, sent.size());
    EXPECT_LE(mostQueued, JxProcess::kInputCap);
    EXPECT_GE(finishes, 1);
    EXPECT_TRUE(rec.out == sent);
    rec.process.close();
}

namespace {

enum class Stop { Graceful, AskFirst, AtOnce, AfterExit, Keep };

struct StopCase {
    const char* name;
    std::vector<std::string> steps;
    Stop stop;
    JxProcess::StopOutcome outcome;
    int exitCode;
    bool flushed;
};

class JxProcessStop : public ::testing::TestWithParam<StopCase> {};

} // namespace

TEST_P(JxProcessStop, EndsTheChildAsTheModeSays)
{
    const StopCase& c = GetParam();
    jx::JxCoreApplication app;
    LoopWatchdog dog(app, 30000);
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string flushFile = folder.path() + "/flushed";
    std::vector<std::string> steps;
    for (const std::string& step : c.steps) {
        steps.push_back(step == "onterm" ? "onterm=" + flushFile : step);
    }
    ProcessRecorder rec;
    ASSERT_TRUE(rec.startHelper(steps));
    ASSERT_TRUE(spinUntil(app, [&] { return rec.out.find("ready") != std::string::npos || rec.exited(); }));
    switch (c.stop) {
    case Stop::Graceful:
        jx::JxProcessTestAccess::shutdown(rec.process, 1, false);
        break;
    case Stop::AskFirst:
        rec.process.requestStop();
        EXPECT_LE(rec.process.stopGraceLeftMs(), JxProcess::kStopGraceMs);
        ASSERT_TRUE(spinUntil(app, [&] { return rec.process.waitForExit(0); }));
        jx::JxProcessTestAccess::shutdown(rec.process, 1, false);
        break;
    case Stop::AtOnce:
        jx::JxProcessTestAccess::shutdown(rec.process, 0, false);
        break;
    case Stop::AfterExit:
        ASSERT_TRUE(spinUntil(app, [&] { return rec.exited(); }));
        jx::JxProcessTestAccess::shutdown(rec.process, 1, false);
        break;
    case Stop::Keep:
        jx::JxProcessTestAccess::shutdown(rec.process, 1, true);
        break;
    }
    EXPECT_FALSE(rec.process.isOpen());
    EXPECT_EQ(static_cast<int>(rec.process.lastStop().outcome), static_cast<int>(c.outcome));
    if (c.outcome != JxProcess::StopOutcome::Kept) {
        EXPECT_EQ(rec.process.lastStop().exitCode, c.exitCode);
        EXPECT_FALSE(processLives(rec.pid));
    } else {
        EXPECT_TRUE(processLives(rec.pid));
        ::kill(rec.pid, SIGKILL);
    }
    EXPECT_EQ(readFile(flushFile), c.flushed ? "flushed" : "");
}

INSTANTIATE_TEST_SUITE_P(
    JxProcess, JxProcessStop,
    ::testing::Values(
        StopCase{"FlushesOnSigterm", {"onterm", "say=ready", "sleep=60000"}, Stop::Graceful,
                 JxProcess::StopOutcome::Terminated, 0, true},
        StopCase{"AskedFirstSharesTheGrace", {"onterm", "say=ready", "sleep=60000"}, Stop::AskFirst,
                 JxProcess::StopOutcome::Terminated, 0, true},
        StopCase{"DiesOfSigterm", {"say=ready", "sleep=60000"}, Stop::Graceful, JxProcess::StopOutcome::Terminated,
                 -15, false},
        StopCase{"IgnoresSigtermAndIsKilled", {"ignoreterm", "say=ready", "sleep=60000"}, Stop::Graceful,
                 JxProcess::StopOutcome::Killed, -9, false},
        StopCase{"ModeZeroKillsAtOnce", {"onterm", "say=ready", "sleep=60000"}, Stop::AtOnce,
                 JxProcess::StopOutcome::Killed, -9, false},
        StopCase{"AlreadyExited", {"onterm", "say=ready", "exit=3"}, Stop::AfterExit,
                 JxProcess::StopOutcome::AlreadyExited, 3, false},
        StopCase{"KeptRunning", {"onterm", "say=ready", "sleep=60000"}, Stop::Keep, JxProcess::StopOutcome::Kept, 0,
                 false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });
