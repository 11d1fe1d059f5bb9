// The client endpoint in one process, against a stand-in server that serves the request
// queue directly and answers as each test needs.
#include "core/ipc/JxRpcEndpoint.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/os/Time.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using jx::JxCoreApplication;
using jx::JxRpcEndpoint;
using jx::JxString;
namespace d = jx::ipc::detail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kEndpointDomain = "epdom";
constexpr const char* kObject = "svc/obj";

struct Request {
    std::uint64_t id;
    std::uint32_t pid;
    JxString who;
    JxString arg;
    d::RpcDeadline deadline;
};

// Serves "<method>" with one string argument; answers only when told.
class StandInServer {
public:
    explicit StandInServer(const JxString& method)
        : requests_(&address_, d::rpcRequestQueueName(method)),
          replies_(&address_, d::rpcReplyQueueName(method, jx::os::currentProcessId()))
    {
        sub_ = d::connectRpcRequests(
            requests_,
            [this](d::RpcDeadline deadline, std::uint64_t id, std::uint32_t pid, JxString who, JxString arg) {
                got.push_back({id, pid, who, arg, deadline});
                if (answerAtOnce) {
                    answer(got.back(), true, "", true);
                }
            },
            true);
    }
    void answer(const Request& r, bool ok, const JxString& error, bool value)
    {
        ASSERT_TRUE(replies_.push(r.id, ok, error, value));
    }
    std::uint64_t pushed() const { return requests_.view().header->writeSeq; }
    std::vector<Request> got;
    bool answerAtOnce = false; // true, "", true

private:
    jx::ipc::ObjectAddress address_{kEndpointDomain, kObject};
    d::RpcRequestQueue<100, JxString> requests_;
    d::RpcReplyQueue<100> replies_;
    jx::ipc::QueueSubscription sub_;
};

using Endpoint = JxRpcEndpoint<JxString>;

class JxRpcEndpointTest : public IpcTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(d::RpcReplyHubTestAccess::liveCount(), 0u);
        IpcTest::TearDown();
    }
    // Runs fn on a pool fiber of app and spins until it returned.
    template <class F>
    void onFiber(JxCoreApplication& app, F fn, int limitMs = 30000)
    {
        bool done = false;
        app.post([&] {
            fn();
            done = true;
        });
        ASSERT_TRUE(spinUntil(app, [&] { return done; }, limitMs));
    }
};

} // namespace

// A call nobody answers ends at its deadline and takes its request back: a server that
// comes later must not run it for nobody.
TEST_F(JxRpcEndpointTest, NoServerTimesOutAtTheDeadlineAndTakesItsRequestBack)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Endpoint ep(kEndpointDomain, kObject, "late", "tester");
    d::RpcRequestQueue<100, JxString> requests(&ep.address(), d::rpcRequestQueueName("late"));
    bool result = true;
    Clock::duration took{};
    onFiber(app, [&] {
        const auto start = Clock::now();
        result = ep.call("x", 150);
        took = Clock::now() - start;
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(ep.lastError(), "rpc: timeout");
    EXPECT_GE(took, std::chrono::milliseconds(140));
    EXPECT_LT(took, jx::test::scaled(std::chrono::milliseconds(2000)));
    const d::QueueSlot& slot = requests.view().slot(requests.view().header->writeSeq);
    EXPECT_EQ(slot.seq, 0u) << "the slot still holds the request";
    EXPECT_EQ(slot.len, 0u);
    // A server that comes now finds only what was pushed after it.
    StandInServer server("late");
    ASSERT_TRUE(requests.push(7, me(), "marker", "m"));
    ASSERT_TRUE(spinUntil(app, [&] { return !server.got.empty(); }));
    ASSERT_EQ(server.got.size(), 1u) << "one drain takes the ring in push order";
    EXPECT_EQ(server.got[0].who, "marker");
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

// A request the server took in time but answered late: the reply reaches no pending call.
TEST_F(JxRpcEndpointTest, AReplyAfterTheTimeOutIsDropped)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("late");
    Endpoint ep(kEndpointDomain, kObject, "late", "tester");
    bool result = true;
    // The server's drain runs on this loop a few milliseconds into the wait.
    onFiber(app, [&] { result = ep.call("x", static_cast<int>(jx::test::scaledMs(300))); });
    EXPECT_FALSE(result);
    EXPECT_EQ(ep.lastError(), "rpc: timeout");
    ASSERT_EQ(server.got.size(), 1u) << "the server never took the request";
    EXPECT_TRUE(server.got[0].deadline.passed());
    server.answer(server.got[0], true, "", true);
    ASSERT_TRUE(spinUntil(app, [&] {
        auto q = d::RpcReplyQueue<100>(&ep.address(), d::rpcReplyQueueName("late", me()));
        return q.view().header->readSeq == q.view().header->writeSeq;
    }));
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

// Each request says when its caller stops waiting, on the machine's monotonic clock; a
// call without a limit says nothing.
TEST_F(JxRpcEndpointTest, RequestsCarryTheCallersDeadline)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("deadline");
    server.answerAtOnce = true;
    Endpoint ep(kEndpointDomain, kObject, "deadline", "tester");
    for (const int timeoutMs : {2000, 0}) {
        SCOPED_TRACE(timeoutMs);
        std::uint64_t sentFrom = 0;
        bool result = false;
        onFiber(app, [&] {
            sentFrom = jx::os::counterNs();
            result = ep.call("x", timeoutMs);
        });
        const std::uint64_t sentTo = jx::os::counterNs();
        ASSERT_TRUE(result);
        const d::RpcDeadline deadline = server.got.back().deadline;
        if (timeoutMs == 0) {
            EXPECT_EQ(deadline.atNs, 0u);
            continue;
        }
        EXPECT_GE(deadline.atNs, sentFrom + 2000'000'000ull);
        EXPECT_LE(deadline.atNs, sentTo + 2000'000'000ull);
    }
}

TEST_F(JxRpcEndpointTest, ReplyDecidesResultAndLastError)
{
    struct Case {
        bool ok;
        const char* error;
        bool value;
        bool result;
        const char* lastError;
    };
    const Case cases[] = {
        {true, "", true, true, ""},
        {true, "", false, false, ""},
        {false, "denied", true, false, "denied"},
        {false, "", false, false, ""},
    };
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("decide");
    Endpoint ep(kEndpointDomain, kObject, "decide", "tester");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        bool result = !c.result;
        bool done = false;
        app.post([&] {
            result = ep.call("a", 5000);
            done = true;
        });
        ASSERT_TRUE(spinUntil(app, [&] { return !server.got.empty(); }));
        server.answer(server.got.back(), c.ok, c.error, c.value);
        server.got.clear();
        ASSERT_TRUE(spinUntil(app, [&] { return done; }));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ep.lastError(), c.lastError);
    }
}

TEST_F(JxRpcEndpointTest, LongAndUnlimitedTimeoutsWaitForTheReply)
{
    // 0 waits without limit; 3,000,000 ms is 3e9 µs, which wraps negative in 32 bits.
    for (int timeoutMs : {0, 3'000'000}) {
        SCOPED_TRACE(timeoutMs);
        JxCoreApplication app;
        LoopWatchdog dog(app);
        StandInServer server("wait" + std::to_string(timeoutMs));
        Endpoint ep(kEndpointDomain, kObject, "wait" + std::to_string(timeoutMs), "tester");
        bool result = false;
        bool done = false;
        app.post([&] {
            result = ep.call("a", timeoutMs);
            done = true;
        });
        ASSERT_TRUE(spinUntil(app, [&] { return !server.got.empty(); }));
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        (void)spinUntil(app, [&] { return Clock::now() >= until; });
        EXPECT_FALSE(done) << ep.lastError();
        server.answer(server.got[0], true, "", true);
        ASSERT_TRUE(spinUntil(app, [&] { return done; }));
        EXPECT_TRUE(result);
    }
}

TEST_F(JxRpcEndpointTest, WithoutAnApplication)
{
    // No server: gives up after about 50 ms.
    std::thread([] {
        Endpoint ep(kEndpointDomain, kObject, "noapp", "tester");
        const auto start = Clock::now();
        EXPECT_FALSE(ep.call("a", 50));
        const auto took = Clock::now() - start;
        EXPECT_EQ(ep.lastError(), "rpc: timeout");
        EXPECT_GE(took, std::chrono::milliseconds(45));
        EXPECT_LT(took, jx::test::scaled(std::chrono::milliseconds(1000)));
    }).join();
    // A server on our loop: the blocked caller polls its own drain and gets the value.
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("noapp2");
    bool result = false;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        Endpoint ep(kEndpointDomain, kObject, "noapp2", "tester");
        result = ep.call("a", 0);
        done = true;
    });
    ASSERT_TRUE(spinUntil(app, [&] { return !server.got.empty(); }));
    server.answer(server.got[0], true, "", true);
    ASSERT_TRUE(spinUntil(app, [&] { return done.load(); }));
    caller.join();
    EXPECT_TRUE(result);
}

TEST_F(JxRpcEndpointTest, OverlappingCallsEachGetTheirOwnReply)
{
    // One endpoint called from two fibers, then two endpoints of one method (which share
    // one reply queue): replies come back in the reverse order.
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("pair");
    auto ep1 = std::make_unique<Endpoint>(kEndpointDomain, kObject, "pair", "first");
    auto ep2 = std::make_unique<Endpoint>(kEndpointDomain, kObject, "pair", "second");
    EXPECT_EQ(d::RpcReplyHubTestAccess::liveCount(), 1u);
    for (bool twoEndpoints : {false, true}) {
        SCOPED_TRACE(twoEndpoints);
        Endpoint& a = *ep1;
        Endpoint& b = twoEndpoints ? *ep2 : *ep1;
        int results[2] = {-1, -1};
        app.post([&] { results[0] = a.call("yes", 5000) ? 1 : 0; });
        app.post([&] { results[1] = b.call("no", 5000) ? 1 : 0; });
        ASSERT_TRUE(spinUntil(app, [&] { return server.got.size() == 2; }));
        for (auto it = server.got.rbegin(); it != server.got.rend(); ++it) {
            server.answer(*it, true, "", it->arg == "yes");
        }
        server.got.clear();
        ASSERT_TRUE(spinUntil(app, [&] { return results[0] != -1 && results[1] != -1; }));
        EXPECT_EQ(results[0], 1) << a.lastError();
        EXPECT_EQ(results[1], 0) << b.lastError();
        EXPECT_EQ(b.lastError(), "");
    }
}

// Calls keep their deadlines in one timer of the loop: a run of calls adds no timer of
// its own per call.
TEST_F(JxRpcEndpointTest, CallsShareOneDeadlineTimer)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("many");
    server.answerAtOnce = true;
    Endpoint ep(kEndpointDomain, kObject, "many", "tester");
    // Timer ids count up: the ids of two markers tell how many timers came between.
    const auto marker = [&] {
        const int id = app.addTimer([] {}, 60'000'000, true, 2);
        app.removeTimer(id);
        return id;
    };
    constexpr int kCalls = 200;
    int answered = 0;
    const int before = marker();
    onFiber(app, [&] {
        for (int i = 0; i < kCalls; ++i) {
            answered += ep.call("x", 5000) ? 1 : 0;
        }
    });
    const int after = marker();
    EXPECT_EQ(answered, kCalls) << ep.lastError();
    // The deadline timer, and a few of the loop's own (heartbeat, drain retries).
    EXPECT_LE(after - before - 1, kCalls / 20) << "timers added by " << kCalls << " calls";
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

// A call with a short time-out, made while one with a long time-out waits, times out at
// its own deadline, not at the other's; the long one is still answered.
TEST_F(JxRpcEndpointTest, AnEarlierDeadlineIsNotHeldUpByALaterOne)
{
    JxCoreApplication app;
    LoopWatchdog dog(app, 120000);
    StandInServer server("twodeadlines");
    Endpoint ep(kEndpointDomain, kObject, "twodeadlines", "tester");
    int longResult = -1;
    int shortResult = -1;
    JxString shortError;
    app.post([&] { longResult = ep.call("long", 100000) ? 1 : 0; });
    ASSERT_TRUE(spinUntil(app, [&] { return server.got.size() == 1; }));
    app.post([&] {
        shortResult = ep.call("short", 100) ? 1 : 0;
        shortError = ep.lastError();
    });
    ASSERT_TRUE(spinUntil(app, [&] { return shortResult != -1; }, 20000));
    EXPECT_EQ(shortResult, 0);
    EXPECT_EQ(shortError, "rpc: timeout");
    EXPECT_EQ(longResult, -1) << "the long call still waits";
    server.answer(server.got[0], true, "", true);
    ASSERT_TRUE(spinUntil(app, [&] { return longResult != -1; }));
    EXPECT_EQ(longResult, 1);
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

TEST_F(JxRpcEndpointTest, CallOffAPoolFiberSendsNothing)
{
    JxCoreApplication app;
    StandInServer server("offfiber");
    Endpoint ep(kEndpointDomain, kObject, "offfiber", "tester");
    EXPECT_FALSE(ep.call("a", 1000)); // the thread's own stack cannot park
    EXPECT_EQ(ep.lastError(), "rpc: cannot wait on this thread");
    EXPECT_EQ(server.pushed(), 0u);
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

TEST_F(JxRpcEndpointTest, OversizedRequestFailsAtOnceAndLeavesNoEntry)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    Endpoint ep(kEndpointDomain, kObject, "big", "tester");
    bool result = true;
    onFiber(app, [&] { result = ep.call(JxString(5000, 'x'), 1000); });
    EXPECT_FALSE(result);
    EXPECT_EQ(ep.lastError(), "rpc: payload too large");
    EXPECT_EQ(d::RpcEndpointCoreTestAccess::pendingCalls(ep), 0u);
}

TEST_F(JxRpcEndpointTest, EndpointDestroyedDuringACallEndsTheCall)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("drop");
    auto ep = std::make_unique<Endpoint>(kEndpointDomain, kObject, "drop", "tester");
    int result = -1;
    Clock::duration took{};
    app.post([&, raw = ep.get()] {
        const auto start = Clock::now();
        result = raw->call("a", 5000) ? 1 : 0;
        took = Clock::now() - start;
    });
    ASSERT_TRUE(spinUntil(app, [&] { return !server.got.empty(); }));
    app.post([&] { ep.reset(); });
    ASSERT_TRUE(spinUntil(app, [&] { return result != -1; }));
    EXPECT_EQ(result, 0);
    EXPECT_LT(took, std::chrono::milliseconds(jx::test::scaledMs(4000)));
    // The answer comes after the endpoint is gone: dropped.
    server.answer(server.got[0], true, "", true);
    const auto until = Clock::now() + std::chrono::milliseconds(50);
    (void)spinUntil(app, [&] { return Clock::now() >= until; });
}

// The reply ring holds 100: a process with 100 calls of one method waiting refuses the
// next one at once (whichever endpoint makes it), so no reply can meet a full ring; the
// 100 are then answered, and a call after them goes through.
TEST_F(JxRpcEndpointTest, CallsBeyondTheReplyRingAreRefusedAtOnce)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    StandInServer server("many");
    Endpoint ep(kEndpointDomain, kObject, "many", "first");
    Endpoint other(kEndpointDomain, kObject, "many", "second");
    constexpr int kRing = 100;
    int answered = 0;
    for (int i = 0; i < kRing; ++i) {
        app.post([&] { answered += ep.call("x", 20000) ? 1 : 0; });
    }
    ASSERT_TRUE(spinUntil(app, [&] { return server.got.size() == kRing; }));
    bool extra = true;
    const auto started = Clock::now();
    onFiber(app, [&] { extra = other.call("y", 20000); });
    EXPECT_FALSE(extra);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)); // refused, not timed out
    EXPECT_EQ(other.lastError(), "rpc: too many outstanding calls (the reply queue holds 100)");
    EXPECT_EQ(server.got.size(), static_cast<std::size_t>(kRing)); // nothing was sent
    for (const Request& r : server.got) {
        server.answer(r, true, "", true);
    }
    server.got.clear();
    ASSERT_TRUE(spinUntil(app, [&] { return answered == kRing; }));
    server.answerAtOnce = true;
    onFiber(app, [&] { extra = other.call("z", 20000); });
    EXPECT_TRUE(extra) << other.lastError();
}
