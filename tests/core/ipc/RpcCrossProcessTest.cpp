// Remote calls across real processes; the other side is jx_ipc_peer in one of its RPC
// roles (RpcPeerRoles.h). Every wait is bounded: calls have deadlines, line reads time
// out, loop spins run under a watchdog.
#include "core/ipc/JxRpcEndpoint.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using jx::JxCoreApplication;
using jx::JxRpcEndpoint;
using jx::JxString;
using jx::test::Child;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCrossRpcDomain = "rpcx";

class RpcCrossProcessTest : public IpcTest {
protected:
    static ::testing::AssertionResult startPeer(Child& peer, const std::vector<std::string>& args)
    {
        if (!peer.start(args)) {
            return ::testing::AssertionFailure() << "cannot start the peer";
        }
        std::string line;
        if (!peer.readLine(line) || line.rfind("ready ", 0) != 0) {
            return ::testing::AssertionFailure() << "the peer said \"" << line << "\"";
        }
        return ::testing::AssertionSuccess();
    }
    // Runs fn on a pool fiber and spins the loop until it returned.
    template <class F>
    static void onFiber(JxCoreApplication& app, F fn, int limitMs = 20000)
    {
        bool done = false;
        app.post([&] {
            fn();
            done = true;
        });
        ASSERT_TRUE(spinUntil(app, [&] { return done; }, limitMs));
    }
    // Runs a blocking call on a thread of its own while this thread keeps the loop
    // turning, so fibers on it meet their deadlines meanwhile; the call's own limit
    // bounds it.
    template <class F>
    static void whileSpinning(JxCoreApplication& app, F blocking)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            blocking();
            done = true;
        });
        (void)spinUntil(app, [&] { return done.load(); }, 60000);
        worker.join();
    }
    static std::string ask(Child& peer, const std::string& command)
    {
        std::string line;
        return peer.writeLine(command) && peer.readLine(line) ? line : std::string("no answer");
    }
};

} // namespace

TEST_F(RpcCrossProcessTest, RemoteObjectAnswersWithItsValues)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain, "300"}));
    struct Case {
        const char* method;
        int timeoutMs;
        bool value;
        const char* error;
    };
    const Case cases[] = {
        {"yes", 2000, true, ""},
        {"no", 2000, false, ""},
        {"system/resetFactory", 2000, true, ""},
        {"boom", 200, false, "rpc: timeout"}, // a throwing handler answers nothing
        {"slow", 100, false, "rpc: timeout"},
        {"slow", 2000, true, ""},
        {"yes", 2000, true, ""}, // served after the throw and the late reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        JxRpcEndpoint<> ep(kCrossRpcDomain, "rpc", c.method, "tester");
        bool value = !c.value;
        onFiber(app, [&] { value = ep.call(c.timeoutMs); });
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ep.lastError(), c.error);
    }
    // A call from where it cannot wait reaches nobody.
    const std::string before = ask(server, "count");
    JxRpcEndpoint<> offFiber(kCrossRpcDomain, "rpc", "yes", "tester");
    EXPECT_FALSE(offFiber.call(2000));
    EXPECT_EQ(offFiber.lastError(), "rpc: cannot wait on this thread");
    JxRpcEndpoint<> yes(kCrossRpcDomain, "rpc", "yes", "tester");
    onFiber(app, [&] { EXPECT_TRUE(yes.call(2000)); });
    EXPECT_EQ(before, "count 6"); // system/resetFactory is not counted
    EXPECT_EQ(ask(server, "count"), "count 7");
}

TEST_F(RpcCrossProcessTest, RawServerSeesEveryRequestList)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"raw-server", kCrossRpcDomain}));
    const std::string pid = std::to_string(me());
    JxRpcEndpoint<> e0(kCrossRpcDomain, "raw", "echo0", "c0");
    JxRpcEndpoint<JxString> e1(kCrossRpcDomain, "raw", "echo1", "c1");
    JxRpcEndpoint<JxString, JxString> e2(kCrossRpcDomain, "raw", "echo2", "c2");
    JxRpcEndpoint<JxString, JxString, JxString> e3(kCrossRpcDomain, "raw", "echo3", "c3");
    JxRpcEndpoint<JxString, JxString, bool> e2b(kCrossRpcDomain, "raw", "echo2b", "c4");
    bool v[7] = {};
    onFiber(app, [&] {
        v[0] = e0.call(2000);
        v[1] = e1.call("one", 2000);
        v[2] = e2.call("a", "false", 2000);
        v[3] = e3.call("x", "y", "z", 2000);
        v[4] = e2b.call("p", "q", true, 2000);
        v[5] = e2b.call("p", "q", false, 2000);
        v[6] = e1.call("err:refused", 2000);
    });
    EXPECT_TRUE(v[0]);
    EXPECT_TRUE(v[1]);
    EXPECT_FALSE(v[2]);
    EXPECT_TRUE(v[3]);
    EXPECT_TRUE(v[4]);
    EXPECT_FALSE(v[5]);
    EXPECT_FALSE(v[6]);
    EXPECT_EQ(e1.lastError(), "refused");
    EXPECT_EQ(e2.lastError(), "");
    for (const std::string& expected :
         {"got echo0 " + pid + " c0", "got echo1 " + pid + " c1 one", "got echo2 " + pid + " c2 a false",
          "got echo3 " + pid + " c3 x y z", "got echo2b " + pid + " c4 p q true",
          "got echo2b " + pid + " c4 p q false", "got echo1 " + pid + " c1 err:refused"}) {
        EXPECT_TRUE(server.expectLine(expected));
    }
}

TEST_F(RpcCrossProcessTest, ClientProcessesGetTheirOwnReplies)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain}));
    constexpr int kCalls = 200;
    std::vector<std::unique_ptr<Child>> clients;
    for (const char* method : {"yes", "no"}) {
        clients.push_back(std::make_unique<Child>(JX_IPC_PEER));
        ASSERT_TRUE(clients.back()->start({"rpc-client", kCrossRpcDomain, method, std::to_string(kCalls), "5000"}));
    }
    // Two endpoints of one method here too, called side by side.
    JxRpcEndpoint<> a(kCrossRpcDomain, "rpc", "yes", "a");
    JxRpcEndpoint<> b(kCrossRpcDomain, "rpc", "yes", "b");
    int good[2] = {0, 0};
    int finished = 0;
    for (int k = 0; k < 2; ++k) {
        app.post([&, k] {
            for (int i = 0; i < kCalls; ++i) {
                good[k] += (k == 0 ? a : b).call(5000) ? 1 : 0;
            }
            ++finished;
        });
    }
    ASSERT_TRUE(spinUntil(app, [&] { return finished == 2; }, 50000));
    EXPECT_EQ(good[0], kCalls) << a.lastError();
    EXPECT_EQ(good[1], kCalls) << b.lastError();
    for (std::size_t c = 0; c < clients.size(); ++c) {
        SCOPED_TRACE(c);
        int ok = 0;
        for (std::string line; clients[c]->readLine(line, 20s) && line != "done";) {
            std::istringstream in(line);
            std::string word, value;
            int i = 0;
            ok += in >> word >> i >> value && word == "ok" && value == (c == 0 ? "true" : "false") ? 1 : 0;
        }
        EXPECT_EQ(ok, kCalls);
    }
}

// A call out to a server that is SIGKILLed ends when the death is seen, not at its
// time-out: from a loop's fiber and from a thread that blocks.
TEST_F(RpcCrossProcessTest, CallToAKilledServerEndsAtTheDeath)
{
    for (const bool onLoop : {true, false}) {
        SCOPED_TRACE(onLoop ? "fiber" : "blocking thread");
        JxCoreApplication app;
        LoopWatchdog dog(app, 60000);
        Child server(JX_IPC_PEER);
        ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain, "30000"}));
        std::atomic<bool> done{false};
        std::string error;
        Clock::time_point ended;
        const auto call = [&] {
            JxRpcEndpoint<> slow(kCrossRpcDomain, "rpc", "slow", "tester");
            EXPECT_FALSE(slow.call(20000));
            error = std::string(slow.lastError());
            ended = Clock::now();
            done = true;
        };
        std::thread blocking;
        if (onLoop) {
            app.post(call);
        } else {
            blocking = std::thread(call);
        }
        // The server has the request once it counts it.
        const auto until = Clock::now() + jx::test::scaled(std::chrono::seconds(10));
        while (ask(server, "count") != "count 1" && Clock::now() < until) {
            (void)spinUntil(app, [] { return false; }, 10);
        }
        ASSERT_FALSE(done.load());
        const Clock::time_point killed = Clock::now();
        server.kill(SIGKILL);
        ASSERT_TRUE(spinUntil(app, [&] { return done.load(); }, 20000));
        if (blocking.joinable()) {
            blocking.join();
        }
        EXPECT_EQ(error, "rpc: server died");
        EXPECT_LT(ended - killed, jx::test::scaled(std::chrono::milliseconds(1000)));
        int status = 0;
        EXPECT_TRUE(server.wait(status));
    }
}

TEST_F(RpcCrossProcessTest, ServerKilledDuringAStreamOfCalls)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 80000);
    JxRpcEndpoint<JxString> echo(kCrossRpcDomain, "raw", "echo1", "stream");
    std::mt19937 random(15);
    constexpr int kTimeoutMs = 300;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto server = std::make_unique<Child>(JX_IPC_PEER);
        ASSERT_TRUE(startPeer(*server, {"raw-server", kCrossRpcDomain}));
        int calls = 0, answered = 0, timedOut = 0, wrong = 0, late = 0;
        bool stop = false, stopped = false;
        app.post([&] {
            // The test body sets stop between this fiber's calls.
            for (int i = 0;; ++i) {
                if (stop) break;
                const bool want = i % 2 == 0;
                const auto start = Clock::now();
                const bool value = echo.call(want ? "true" : "false", kTimeoutMs);
                ++calls;
                late += Clock::now() - start > std::chrono::milliseconds(kTimeoutMs + jx::test::scaledMs(700)) ? 1 : 0;
                if (echo.lastError().empty()) {
                    ++answered;
                    wrong += value != want ? 1 : 0;
                } else {
                    // A call out when the server died ends then; one sent after may time out.
                    timedOut += echo.lastError() == "rpc: timeout" || echo.lastError() == "rpc: server died" ? 1 : 0;
                }
            }
            stopped = true;
        });
        const auto killAt = Clock::now() + std::chrono::milliseconds(20 + random() % 150);
        (void)spinUntil(app, [&] { return Clock::now() >= killAt; });
        server->kill(SIGKILL);
        // The calls under way are timed: reaping the server and starting the next one
        // (slow on a busy machine) must not stall the loop they run on.
        int status = 0;
        bool reaped = false;
        whileSpinning(app, [&] { reaped = server->wait(status); });
        ASSERT_TRUE(reaped);
        const auto after = Clock::now() + std::chrono::milliseconds(kTimeoutMs * 2);
        (void)spinUntil(app, [&] { return Clock::now() >= after; });
        const int answeredBefore = answered;
        auto next = std::make_unique<Child>(JX_IPC_PEER);
        ::testing::AssertionResult started = ::testing::AssertionFailure();
        whileSpinning(app, [&] { started = startPeer(*next, {"raw-server", kCrossRpcDomain}); });
        ASSERT_TRUE(started);
        ASSERT_TRUE(spinUntil(app, [&] { return answered >= answeredBefore + 20; }, 20000));
        stop = true;
        ASSERT_TRUE(spinUntil(app, [&] { return stopped; }, 5000));
        EXPECT_EQ(answered + timedOut, calls);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(late, 0);
        EXPECT_EQ(jx::ipc::detail::RpcEndpointCoreTestAccess::pendingCalls(echo), 0u);
    }
}

TEST_F(RpcCrossProcessTest, ClientsKilledWhileTheServerGoesOn)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain}));
    JxRpcEndpoint<> yes(kCrossRpcDomain, "rpc", "yes", "survivor");
    std::mt19937 random(16);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Child client(JX_IPC_PEER);
        ASSERT_TRUE(client.start({"rpc-client", kCrossRpcDomain, round % 2 ? "yes" : "no", "100000", "2000"}));
        std::string line;
        ASSERT_TRUE(client.readLine(line)); // it has called once
        const auto killAt = Clock::now() + std::chrono::milliseconds(5 + random() % 60);
        (void)spinUntil(app, [&] { return Clock::now() >= killAt; });
        client.kill(SIGKILL);
        int status = 0;
        ASSERT_TRUE(client.wait(status));
        bool ok = false;
        onFiber(app, [&] { ok = yes.call(2000); });
        EXPECT_TRUE(ok) << yes.lastError();
    }
    // A new caller of "no" adds its queue and the dead clients' queues go: ours remain.
    JxRpcEndpoint<> no(kCrossRpcDomain, "rpc", "no", "newcomer");
    onFiber(app, [&] { EXPECT_FALSE(no.call(2000)); });
    EXPECT_EQ(no.lastError(), "");
    EXPECT_EQ(ask(server, "cache"), "cache 2");
}

TEST_F(RpcCrossProcessTest, EndpointDestroyedWhileTheServerIsStillWorking)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain, "300"}));
    auto slow = std::make_unique<JxRpcEndpoint<>>(kCrossRpcDomain, "rpc", "slow", "tester");
    int result = -1;
    Clock::duration took{};
    app.post([&, ep = slow.get()] {
        const auto start = Clock::now();
        result = ep->call(5000) ? 1 : 0;
        took = Clock::now() - start;
    });
    const auto at = Clock::now() + 50ms;
    (void)spinUntil(app, [&] { return Clock::now() >= at; });
    slow.reset();
    ASSERT_TRUE(spinUntil(app, [&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    EXPECT_LT(took, jx::test::scaled(250ms)); // against the 5 s the call would wait
    // The reply lands later in a queue nobody waits on; a new endpoint still works.
    JxRpcEndpoint<> again(kCrossRpcDomain, "rpc", "slow", "tester");
    bool value = false;
    onFiber(app, [&] { value = again.call(3000); });
    EXPECT_TRUE(value) << again.lastError();
}

namespace {

// A thread with its own endpoint of the server's "yes", with or without an application:
// it calls when told and ends when told, so a test can end callers in any order.
class CallerThread {
public:
    explicit CallerThread(bool withApp) : thread_([this, withApp] { run_(withApp); })
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~CallerThread() { end(); }
    CallerThread(const CallerThread&) = delete;
    CallerThread& operator=(const CallerThread&) = delete;

    // One call on the thread: "" when it answered true, else what went wrong.
    std::string call()
    {
        std::unique_lock lock(mutex_);
        command_ = Command::Call;
        cv_.notify_all();
        cv_.wait(lock, [this] { return command_ == Command::None; });
        return result_;
    }
    void end()
    {
        {
            std::lock_guard lock(mutex_);
            command_ = Command::End;
        }
        cv_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    enum class Command { None, Call, End };

    void run_(bool withApp)
    {
        std::unique_ptr<JxCoreApplication> app = withApp ? std::make_unique<JxCoreApplication>() : nullptr;
        JxRpcEndpoint<> ep(kCrossRpcDomain, "rpc", "yes", "order");
        std::unique_lock lock(mutex_);
        ready_ = true;
        cv_.notify_all();
        for (;;) {
            cv_.wait(lock, [this] { return command_ != Command::None; });
            if (command_ == Command::End) {
                return;
            }
            lock.unlock();
            const int timeoutMs = jx::test::scaledMs(3000);
            bool value = false;
            if (app) {
                bool done = false;
                app->post([&] {
                    value = ep.call(timeoutMs);
                    done = true;
                });
                while (!done) {
                    (void)app->processNextEvent(true); // the call's own timer bounds it
                }
            } else {
                value = ep.call(timeoutMs);
            }
            const std::string result = value ? std::string() : "false: " + std::string(ep.lastError());
            lock.lock();
            result_ = result;
            command_ = Command::None;
            cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
    Command command_ = Command::None;
    std::string result_;
    std::thread thread_;
};

} // namespace

// Endpoints of one method on several threads share one reply queue. Whichever thread made
// it, and in whatever order the threads (and their applications) end, the others' calls
// are answered.
TEST_F(RpcCrossProcessTest, CallersOfOneMethodEndInAnyOrder)
{
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain}));
    struct Case {
        bool withApp[3]; // made in this order: the first makes the reply queue
        int endOrder[3];
    };
    const Case cases[] = {
        {{true, true, false}, {0, 1, 2}}, {{true, true, false}, {0, 2, 1}}, {{true, true, false}, {1, 0, 2}},
        {{true, true, false}, {1, 2, 0}}, {{true, true, false}, {2, 0, 1}}, {{true, true, false}, {2, 1, 0}},
        {{false, true, true}, {0, 1, 2}}, {{false, true, true}, {1, 0, 2}}, {{false, true, true}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "apps " << c.withApp[0] << c.withApp[1] << c.withApp[2] << ", ending "
                                          << c.endOrder[0] << c.endOrder[1] << c.endOrder[2]);
        std::unique_ptr<CallerThread> callers[3];
        for (int i = 0; i < 3; ++i) {
            callers[i] = std::make_unique<CallerThread>(c.withApp[i]);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(callers[i]->call(), "") << "caller " << i << " before any ended";
        }
        for (int ended = 0; ended < 3; ++ended) {
            callers[c.endOrder[ended]].reset();
            for (int i = 0; i < 3; ++i) {
                if (callers[i]) {
                    EXPECT_EQ(callers[i]->call(), "") << "caller " << i << " after " << ended + 1 << " ended";
                }
            }
        }
        EXPECT_EQ(jx::ipc::detail::RpcReplyHubTestAccess::liveCount(), 0u);
    }
}

// A handler that suspends (a fiber sleep here) holds up no later request of its method:
// calls that would each wait behind all the earlier ones are answered side by side.
TEST_F(RpcCrossProcessTest, SuspendedHandlersDoNotHoldTheirMethodsQueue)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 60000);
    constexpr int kSlowMs = 300;
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain, std::to_string(kSlowMs)}));
    // One after the other the last would need calls * 300 ms, twice the time-out.
    const int timeoutMs = jx::test::scaledMs(1500);
    const int calls = 2 * timeoutMs / kSlowMs;
    JxRpcEndpoint<> slow(kCrossRpcDomain, "rpc", "slow", "tester");
    int answered = 0;
    int finished = 0;
    std::string error;
    for (int i = 0; i < calls; ++i) {
        app.post([&] {
            if (slow.call(timeoutMs)) {
                ++answered;
            } else {
                error = slow.lastError();
            }
            ++finished;
        });
    }
    ASSERT_TRUE(spinUntil(app, [&] { return finished == calls; }, 50000));
    EXPECT_EQ(answered, calls) << error;
}

// A caller whose clock runs up to 500 s behind (its deadlines would read as long past) and a
// server whose clock runs 500 s ahead (it would find every deadline passed), each in a
// time namespace of its own: every call is answered. Needs root for the namespaces.
TEST_F(RpcCrossProcessTest, CallsAcrossTimeNamespacesAreAnswered)
{
    {
        Child probe("/usr/bin/unshare");
        int status = -1;
        if (::geteuid() != 0 || !probe.start({"--time", "--monotonic", "1", "/bin/true"}) || !probe.wait(status) ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            GTEST_SKIP() << "no time namespaces here (they need root and unshare --time)";
        }
    }
    // A namespace's monotonic clock cannot start below zero: on a machine up for less than
    // 500 s the caller runs behind by as much as its clock allows.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long behind = std::min<long>(500, now.tv_sec - 5);
    if (behind < 60) {
        GTEST_SKIP() << "the machine has been up for " << now.tv_sec << " s, too short for a clock behind";
    }
    const std::string callerBehind = std::to_string(-behind);
    struct Case {
        const char* serverOffset;
        const char* callerOffset;
    } cases[] = {{"0", callerBehind.c_str()}, {"500", "0"}};
    constexpr int kCalls = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("server ") + c.serverOffset + " s, caller " + c.callerOffset + " s");
        Child server("/usr/bin/unshare");
        ASSERT_TRUE(startPeer(server, {"--time", "--monotonic", c.serverOffset, JX_IPC_PEER, "rpc-server",
                                       kCrossRpcDomain}));
        Child caller("/usr/bin/unshare");
        ASSERT_TRUE(caller.start({"--time", "--monotonic", c.callerOffset, JX_IPC_PEER, "rpc-client", kCrossRpcDomain,
                                  "yes", std::to_string(kCalls), "5000"}));
        int ok = 0;
        for (std::string line; caller.readLine(line, 30s) && line != "done";) {
            ok += line.rfind("ok ", 0) == 0 && line.find(" true") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(ok, kCalls);
    }
}

// Two callers, each pid 1 of a pid namespace of its own, against one server: each gets
// its own reply queue and every one of its answers. Needs root for the namespaces.
TEST_F(RpcCrossProcessTest, CallersWithOnePidInTwoPidNamespacesGetTheirAnswers)
{
    {
        Child probe("/usr/bin/unshare");
        int status = -1;
        if (::geteuid() != 0 || !probe.start({"--pid", "--fork", "/bin/true"}) || !probe.wait(status) ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            GTEST_SKIP() << "no pid namespaces here (they need root and unshare --pid)";
        }
    }
    Child server(JX_IPC_PEER);
    ASSERT_TRUE(startPeer(server, {"rpc-server", kCrossRpcDomain}));
    constexpr int kCalls = 200;
    std::vector<std::unique_ptr<Child>> callers;
    for (const char* method : {"yes", "yes"}) {
        callers.push_back(std::make_unique<Child>("/usr/bin/unshare"));
        // --kill-child: the caller inside goes with unshare, whatever ends the test.
        ASSERT_TRUE(callers.back()->start({"--pid", "--fork", "--kill-child", JX_IPC_PEER, "rpc-client",
                                           kCrossRpcDomain, method, std::to_string(kCalls), "5000"}));
    }
    for (std::size_t c = 0; c < callers.size(); ++c) {
        SCOPED_TRACE(c);
        int ok = 0;
        for (std::string line; callers[c]->readLine(line, 30s) && line != "done";) {
            ok += line.rfind("ok ", 0) == 0 && line.find(" true") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(ok, kCalls);
        // Ended by itself before the folder goes: a caller still ending would leave its
        // files in a folder made again.
        int status = -1;
        EXPECT_TRUE(callers[c]->wait(status));
    }
}
