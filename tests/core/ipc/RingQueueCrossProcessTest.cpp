// Request queues across real processes; the other process is jx_ipc_peer in one of its
// queue roles. Every wait is bounded: line reads time out, loop spins run under a
// watchdog, and the suite's watchdog ends a hung run.
#include "core/ipc/RingQueue.h"

#include "IpcTestSupport.h"
#include "core/ipc/IpcNames.h"
#include "core/os/NamedEvent.h"
#include "core/os/ObjectNames.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestAccess.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxTestTime.h"
#include "support/JxStatusCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using jx::JxCoreApplication;
using jx::JxString;
namespace d = jx::ipc::detail;
using jx::ipc::ObjectAddress;
using jx::test::Child;
using namespace std::chrono_literals;

namespace {

using Queue = jx::ipc::RingQueue<100, std::uint64_t, std::uint32_t, JxString>;

// Both processes must build the same queue names, so address_ and the domain and object that
// args() hands to a peer have to stay equal. A peer given another pair would open other sections
// and the tests would wait in vain.
class RingQueueCrossProcessTest : public IpcChannelTest {
protected:
    // Returns once the peer has printed a first line with the expected start, so the peer is set
    // up by then. The push role is started with peer.start() instead, which leaves its first line
    // for the test to read.
    static ::testing::AssertionResult startPeer(Child& peer, const std::vector<std::string>& args,
                                                std::string_view first = "ready ")
    {
        return startIpcPeer(peer, args, {first});
    }
    // Every line up to EOF (the peer ended or was killed), or "done".
    static std::vector<std::string> linesUntilEnd(Child& peer, std::chrono::milliseconds timeout = 20s)
    {
        // The timeout applies to each line, not to the whole call, and running into it ends the
        // list just as the end of the output does. The word "done" is not part of the result.
        std::vector<std::string> out;
        for (std::string line; peer.readLine(line, timeout) && line != "done";) {
            out.push_back(line);
        }
        return out;
    }
    // Pushes with bounded retries while the ring is full; false when it stayed full.
    static bool pushPatiently(Queue& q, std::uint64_t a, std::uint32_t b)
    {
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(15s);
        // Whatever the reason a push fails, it is tried again, so a lasting failure of another
        // kind also comes back as false, but not before the deadline.
        while (!q.push(a, b, "")) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    // A peer's command line is the role, the domain, the object and then the role's own words:
    // with("echo", args({"echo.req", "echo.rep"})) gives echo, qxdom, /obj, echo.req, echo.rep.
    std::vector<std::string> args(std::initializer_list<std::string> rest) const
    {
        std::vector<std::string> out{"qxdom", "/obj"};
        out.insert(out.end(), rest);
        return out;
    }
    static std::vector<std::string> with(const std::string& role, std::vector<std::string> rest)
    {
        rest.insert(rest.begin(), role);
        return rest;
    }
    ObjectAddress address_{"qxdom", "/obj"};
};

// Four threads send 2500 requests each through a ring of 100, so the slots are reused many times.
// The reply handler runs on this thread, inside spinUntil, which is why its counters need no lock.
TEST_F(RingQueueCrossProcessTest, TwoProcessEchoAnswersEachRequestOnceInOrder)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Queue requests(&address_, "echo.req");
    Queue replies(&address_, "echo.rep");
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2500;
    std::vector<std::uint32_t> last(kThreads, 0);
    int answered = 0;
    bool inOrder = true;
    auto sub = replies.connect(
        [&](std::uint64_t a, std::uint32_t, JxString) {
            // The sender packs its thread into the upper 32 bits and its running number into the
            // lower ones: the fifth request of thread 2 is 2 * 2^32 + 5 = 8589934597, which splits
            // back into t = 2 and k = 5.
            const auto t = static_cast<std::size_t>(a >> 32);
            const auto k = static_cast<std::uint32_t>(a);
            // The range of t is tested before last[t] is read. last starts at 0, so the first
            // number must be 1; after 5 comes 6, and a repeated or skipped number turns inOrder
            // false for good.
            inOrder = inOrder && t < last.size() && k == last[t] + 1;
            if (t < last.size()) {
                last[t] = k;
            }
            ++answered;
        },
        false);
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(peer, with("echo", args({"echo.req", "echo.rep"}))));
    // The pushers report through a flag because a fatal assertion in a thread would leave just
    // that thread's function, not the test.
    std::atomic<bool> pushedAll{true};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([&, t] {
            for (int k = 1; k <= kPerThread; ++k) {
                const std::uint64_t a = (static_cast<std::uint64_t>(t) << 32) | static_cast<std::uint32_t>(k);
                if (!pushPatiently(requests, a, me())) {
                    pushedAll = false;
                    return;
                }
            }
        });
    }
    // The loop has to turn while the pushers work: the replies are drained on this thread, and
    // joining first would let the rings fill up with nobody emptying them.
    const bool done = spinUntil(app, [&] { return answered >= kThreads * kPerThread; }, 50000);
    // Joined before the first ASSERT, since returning from the test with a joinable std::thread
    // would end the process.
    for (auto& p : pushers) {
        p.join();
    }
    ASSERT_TRUE(pushedAll.load());
    EXPECT_TRUE(done) << answered;
    // The wait above stops at 10000 or more, so this also catches a surplus answer delivered by
    // then.
    EXPECT_EQ(answered, kThreads * kPerThread);
    EXPECT_TRUE(inOrder);
}

TEST_F(RingQueueCrossProcessTest, SeveralPushingPeersOneConsumer)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Queue q(&address_, "many");
    // The peers number their threads and messages independently, so the process id is part of the
    // key. A missing key reads as 0, which makes 1 the first number expected.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> last; // (pid, thread) -> k
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, int> seen;
    bool inOrder = true;
    auto sub = q.connect(
        [&](std::uint64_t a, std::uint32_t pid, JxString) {
            const auto key = std::make_pair(pid, static_cast<std::uint32_t>(a >> 32));
            inOrder = inOrder && static_cast<std::uint32_t>(a) == last[key] + 1;
            last[key] = static_cast<std::uint32_t>(a);
            ++seen[{pid, key.second, static_cast<std::uint32_t>(a)}];
        },
        false);
    constexpr int kPeers = 3;
    std::vector<std::unique_ptr<Child>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Child>(JX_IPC_PEER));
        // The numbers ask for 400 messages on each of 2 threads, 800 per peer and 2400 from the
        // three together.
        ASSERT_TRUE(peers.back()->start(with("push", args({"many", "400", "2", "1"}))));
    }
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> accepted;
    // A second thread reads the peers' lines because this one must turn the loop to empty the
    // ring. It alone touches accepted until the join, so the set needs no lock.
    std::thread reader([&] {
        for (auto& p : peers) {
            for (const std::string& line : linesUntilEnd(*p)) {
                std::istringstream in(line);
                std::string word;
                std::uint32_t t = 0, k = 0;
                if (in >> word >> t >> k && word == "ok") {
                    accepted.insert({static_cast<std::uint32_t>(p->pid()), t, k});
                }
            }
        }
    });
    ASSERT_TRUE(spinUntil(app, [&] { return seen.size() >= kPeers * 800u; }, 50000)) << seen.size();
    reader.join();
    EXPECT_EQ(accepted.size(), kPeers * 800u);
    for (const auto& key : accepted) {
        // For a lost message seen[key] inserts a 0, which fails here and also makes seen larger
        // than it was. With the equal sizes checked below, nothing may arrive that no peer
        // reported as accepted.
        EXPECT_EQ(seen[key], 1);
    }
    EXPECT_EQ(seen.size(), accepted.size());
    EXPECT_TRUE(inOrder);
}

TEST_F(RingQueueCrossProcessTest, KilledPusherLosesNoAcceptedMessage)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Queue q(&address_, "killed");
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> seen; // (pid, k) -> deliveries
    auto sub = q.connect(
        [&](std::uint64_t a, std::uint32_t pid, JxString) { ++seen[{pid, static_cast<std::uint32_t>(a)}]; }, false);
    // The fixed seed gives the same sequence of delays on every run.
    std::mt19937 random(14);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Child peer(JX_IPC_PEER);
        ASSERT_TRUE(peer.start(with("push", args({"killed", "1000000", "1", "1"}))));
        std::string line;
        // Waiting for one line puts the kill after the peer has begun its output. The line is put
        // back in front of the others below, so that it is checked as well.
        ASSERT_TRUE(peer.readLine(line));
        const auto pid = static_cast<std::uint32_t>(peer.pid()); // wait() forgets it
        // 5 plus 0 to 39 gives 5 to 44 ms. The loop turns meanwhile, so the ring is emptied and
        // the peer can keep pushing until it is killed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + random() % 40);
        (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; });
        peer.kill(SIGKILL);
        std::vector<std::string> lines = linesUntilEnd(peer);
        lines.insert(lines.begin(), line);
        int status = 0;
        ASSERT_TRUE(peer.wait(status));
        // One more message of ours: it passes a mutex the peer may have died holding.
        ASSERT_TRUE(spinUntil(app, [&] { return q.push(round, me(), "").ok(); }));
        // Delivery follows push order and this message was pushed after the peer had died, so once
        // it is here, whatever the peer got accepted has been handled and the checks below need no
        // further wait.
        ASSERT_TRUE(spinUntil(app, [&] { return seen.count({me(), static_cast<std::uint32_t>(round)}) == 1; }));
        for (const std::string& l : lines) {
            std::istringstream in(l);
            std::string word;
            std::uint32_t t = 0, k = 0;
            if (in >> word >> t >> k && word == "ok") {
                ASSERT_EQ((seen[{pid, k}]), 1) << l;
            }
        }
    }
    // Covers the messages the peer had pushed but not yet reported when it died: they may arrive,
    // but not twice.
    for (const auto& [key, count] : seen) {
        EXPECT_EQ(count, 1);
    }
}

TEST_F(RingQueueCrossProcessTest, StalledMutexIsTakenAsAbandoned)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Queue q(&address_, "stalled");
    int got = 0;
    auto sub = q.connect([&](std::uint64_t, std::uint32_t, JxString) { ++got; }, false);
    Child staller(JX_IPC_PEER);
    // Pushed before the loop turns: the drains are posted, not yet run.
    for (int i = 1; i <= 5; ++i) {
        // Pushed before the staller starts, because a push needs the same mutex and would be held
        // up once the staller has it.
        ASSERT_TRUE(q.push(i, me(), "pending"));
    }
    ASSERT_TRUE(startPeer(staller, with("stall", args({"stalled"})), "held"));
    const auto until = std::chrono::steady_clock::now() + 30ms;
    (void)spinUntil(app, [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(got, 0); // every drain lost its try-lock
    staller.kill(SIGKILL);
    int status = 0;
    // kill() just sends the signal; after wait() the owner of the mutex is really gone.
    ASSERT_TRUE(staller.wait(status));
    // No new push: the retries find the mutex abandoned and deliver.
    ASSERT_TRUE(spinUntil(app, [&] { return got == 5; }));
}

// The pusher numbers its messages from 1 in a fresh ring, so message k also has sequence number k.
// That is what lets the test compare the numbers the consumers print with readSeq from the shared
// header.
TEST_F(RingQueueCrossProcessTest, NewConsumerTakesOverFromAKilledOne)
{
    Queue q(&address_, "takeover");
    const d::QueueView view = q.view();
    std::mt19937 random(14);
    constexpr std::uint64_t kTotal = 3000;
    Child first(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(first, with("consume", args({"takeover", "dispatcher", "1"}))));
    std::atomic<bool> pushedAll{true};
    // 3000 messages do not fit into 100 slots, so the pusher runs beside the test and waits in
    // pushPatiently while no consumer is alive.
    std::thread pusher([&] {
        for (std::uint64_t k = 1; k <= kTotal; ++k) {
            if (!pushPatiently(q, k, me())) {
                pushedAll = false;
                return;
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 30)); // a random moment
    first.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(first.wait(status));
    // Read after the first consumer has ended and before the second starts, so the value stands
    // still. At 1200, say, messages 1 to 1200 belong to the first and 1201 to 3000 to the second.
    const std::uint64_t deadReadSeq = d::loadReadSeq(*view.header);
    // A multiset, so that a message delivered twice is counted twice.
    std::multiset<std::uint64_t> got;
    auto collect = [&got](Child& c, std::uint64_t want) {
        std::string line;
        while (got.size() < want && c.readLine(line, 10s)) {
            std::istringstream in(line);
            std::string word;
            std::uint64_t a = 0;
            if (in >> word >> a && word == "got") {
                got.insert(a);
            }
        }
    };
    for (std::string line; first.readLine(line, 2s);) {
        std::istringstream in(line);
        std::string word;
        std::uint64_t a = 0;
        if (in >> word >> a && word == "got") {
            got.insert(a);
        }
    }
    const std::size_t byFirst = got.size();
    // A killed consumer may have taken messages it had no time to print, so fewer lines than
    // readSeq are fine, but more would mean a message printed without being taken.
    EXPECT_LE(byFirst, deadReadSeq);
    Child second(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(second, with("consume", args({"takeover", "dispatcher", "1"}))));
    // If the first printed 1190 of its 1200 messages, the second has 1800 to add and collect stops
    // at 2990.
    collect(second, byFirst + (kTotal - deadReadSeq));
    pusher.join();
    ASSERT_TRUE(pushedAll.load());
    for (std::uint64_t k = deadReadSeq + 1; k <= kTotal; ++k) {
        ASSERT_EQ(got.count(k), 1u) << k;
    }
    for (std::uint64_t k : got) {
        EXPECT_EQ(got.count(k), 1u) << k;
    }
}

TEST_F(RingQueueCrossProcessTest, PollerFormOnAThreadWithoutAnApplication)
{
    Queue q(&address_, "poller");
    std::atomic<int> got{0};
    std::atomic<bool> ready{false};
    std::thread consumer([&] {
        auto sub = q.connect([&](std::uint64_t, std::uint32_t, JxString) { ++got; }, false);
        EXPECT_NE(sub.pollerTaskId(), 0u);
        ready = true;
        const auto deadline = std::chrono::steady_clock::now() + jx::test::scaled(20s);
        // The peer sends 100 messages on each of 3 threads. The wait returns on the event or after
        // 50 ms and the poll follows in both cases, so a missed signal costs time but no message.
        while (got.load() < 300 && std::chrono::steady_clock::now() < deadline) {
            (void)q.eventHandle().wait(50).status;
            d::LoopPollerTestAccess::pollAll();
        }
    });
    while (!ready.load()) {
        std::this_thread::yield();
    }
    Child peer(JX_IPC_PEER);
    ASSERT_TRUE(peer.start(with("push", args({"poller", "100", "3", "1"}))));
    (void)linesUntilEnd(peer);
    consumer.join();
    EXPECT_EQ(got.load(), 300);
}

} // namespace

// A process of the user that cuts a queue's file short (ftruncate) must kill neither the
// pusher nor the consumer (SIGBUS on the lost pages): the first to touch the cut gives
// the file its size and header back, the push that finds it fails with the reason, the
// consumer that finds it logs it, and the queue goes on for them and for a new opener.
TEST_F(RingQueueCrossProcessTest, ACutSectionKillsNeitherPusherNorConsumer)
{
    const JxString section = d::signalShmName(address_.domain, address_.object, "cut");
    std::string file, error;
    ASSERT_TRUE(jx::test::succeeded(jx::os::objectFileName(section, file)));
    const std::string path = folder_ + "/" + file;
    Child consumer(JX_IPC_PEER);
    Child pusher(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(consumer, with("watch", args({"cut"}))));
    ASSERT_TRUE(startPeer(pusher, with("push-lines", args({"cut"}))));
    struct stat whole {};
    ASSERT_EQ(::stat(path.c_str(), &whole), 0);
    // The next line of child that starts with prefix, skipping others.
    auto lineFrom = [](Child& child, const std::string& prefix) {
        for (std::string line; child.readLine(line, 10s);) {
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
        // A text that names the prefix instead of an empty one, so that the failed check shows
        // which line was missing.
        return std::string("(nothing starting with \"" + prefix + "\")");
    };
    // One round trip through both peers. The blank after the number keeps "got 10" from passing
    // for "got 1", and lines that lineFrom skips on the way are lost to later checks.
    auto pushOk = [&](int a) {
        SCOPED_TRACE(a);
        ASSERT_TRUE(pusher.writeLine("push " + std::to_string(a)));
        ASSERT_TRUE(pusher.expectLine("ok " + std::to_string(a)));
        EXPECT_EQ(lineFrom(consumer, "got ").rfind("got " + std::to_string(a) + " ", 0), 0u);
    };
    pushOk(1);

    // The whole view gone: the pusher meets it first.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    // This message is given up, not sent again by the peer: the push that finds the cut reports
    // failure, and the next one, 3, goes through.
    ASSERT_TRUE(pusher.writeLine("push 2"));
    const std::string failed = lineFrom(pusher, "fail 2 ");
    EXPECT_NE(failed.find("push: " + file + " was cut short by another process"), std::string::npos) << failed;
    struct stat mended {};
    ASSERT_EQ(::stat(path.c_str(), &mended), 0);
    EXPECT_EQ(mended.st_size, whole.st_size);
    pushOk(3);

    // Header page and view gone, and the consumer woken first.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // The event is opened by its name and set without a push, so that the consumer touches the
    // missing pages before the pusher does.
    jx::os::NamedEvent wake;
    ASSERT_TRUE(jx::test::succeeded(wake.createOrOpen(section + "_evt", jx::os::EventReset::Auto, jx::os::EventState::NotSignalled)));
    wake.set();
    const std::string warned = lineFrom(consumer, "warn ");
    EXPECT_NE(warned.find(file + " was cut short by another process"), std::string::npos) << warned;
    pushOk(4);
    // The header came back too: a new opener is not refused.
    EXPECT_NO_THROW(Queue(&address_, "cut"));

    for (Child* child : {&pusher, &consumer}) {
        child->closeInput();
        int status = 0;
        ASSERT_TRUE(child->wait(status));
        // A process ended by SIGBUS would not count as exited, so this shows that both peers ran
        // to their normal end.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
