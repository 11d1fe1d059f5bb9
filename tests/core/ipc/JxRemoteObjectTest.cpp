// The remote object and its RPC server in one process: requests are pushed straight into
// the request queues (or sent by an endpoint) and replies read from the reply queues.
#include "core/ipc/JxRemoteObject.h"

#include "IpcTestSupport.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

using jx::JxCoreApplication;
using jx::JxRemoteObject;
using jx::JxString;
namespace d = jx::ipc::detail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDomain = "rodom";

struct Reply {
    std::uint64_t id;
    bool ok;
    JxString error;
    bool value;
};

// Pushes requests for one method of (kDomain, path) and collects our replies.
class RawCaller {
public:
    RawCaller(const JxString& path, const JxString& method)
        : address_{kDomain, path}, requests_(&address_, d::rpcRequestQueueName(method)),
          replies_(&address_, d::rpcReplyQueueName(method, jx::os::currentProcessId()))
    {
    }
    void listen()
    {
        sub_ = replies_.connect(
            [this](std::uint64_t id, bool ok, JxString error, bool value) { got.push_back({id, ok, error, value}); },
            true);
    }
    bool send(std::uint64_t id) { return requests_.push(id, jx::os::currentProcessId(), "raw"); }
    bool drained() const { return requests_.view().header->readSeq == requests_.view().header->writeSeq; }
    std::uint64_t repliesWritten() const { return replies_.view().header->writeSeq; }
    std::vector<Reply> got;

private:
    jx::ipc::ObjectAddress address_;
    d::RpcRequestQueue<100> requests_;
    d::RpcReplyQueue<100> replies_;
    jx::ipc::QueueSubscription sub_;
};

class JxRemoteObjectTest : public IpcTest {
protected:
    static void settle(JxCoreApplication& app, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        (void)spinUntil(app, [&] { return Clock::now() >= until; });
    }
};

// Blocks the worker's loop until released.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

} // namespace

TEST_F(JxRemoteObjectTest, ObjectPathRule)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "gui", "gui"},           {"vadazo", "gui", "vadazo/gui"}, {"/a\\b/", "gui", "a/b/gui"},
        {"///", "gui", "gui"},        {"/a//b/", "gui", "a//b/gui"},   {"ns", "x\\y/z", "ns/x\\y/z"},
        {"\\\\ns\\", " n ", "ns/ n "},
    };
    for (const auto& [ns, name, path] : cases) {
        SCOPED_TRACE(ns);
        EXPECT_EQ(JxRemoteObject::makeObjectPath_(ns, name), path);
    }
}

TEST_F(JxRemoteObjectTest, ConstructionExposesTheSystemMethods)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject a(kDomain, "ns", "a");
    JxRemoteObject b(kDomain, "ns", "b");
    EXPECT_EQ(a.subscriptionIds_(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(a.objectPath(), "ns/a");
    EXPECT_EQ(a.objectName(), "a");
    EXPECT_EQ(a.className(), "JxRemoteObject");
    EXPECT_EQ(a.classHierarchy(), (std::vector<JxString>{"JxObject", "JxRemoteObject"}));
    EXPECT_NE(a.senderId(), b.senderId());
    a.setObjectName("renamed");
    EXPECT_EQ(a.objectPath(), "ns/a");

    jx::JxRpcEndpoint<> reset(kDomain, "ns/a", "system/resetFactory", "tester");
    jx::JxRpcEndpoint<> save(kDomain, "ns/a", "system/saveAsFactory", "tester");
    int results[2] = {-1, -1};
    app.post([&] {
        results[0] = reset.call(2000) ? 1 : 0;
        results[1] = save.call(2000) ? 1 : 0;
    });
    ASSERT_TRUE(spinUntil(app, [&] { return results[1] != -1; }));
    EXPECT_EQ(results[0], 1) << reset.lastError();
    EXPECT_EQ(results[1], 1) << save.lastError();
    EXPECT_EQ(a.replyQueueNames_(), (std::vector<JxString>{d::rpcReplyQueueName("system/resetFactory", me()),
                                                            d::rpcReplyQueueName("system/saveAsFactory", me())}));
}

TEST_F(JxRemoteObjectTest, RequestPushedBeforeTheObjectIsAnsweredAfterConstruction)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    RawCaller caller("early", "system/resetFactory");
    caller.listen();
    ASSERT_TRUE(caller.send(41));
    JxRemoteObject object(kDomain, "", "early");
    ASSERT_TRUE(spinUntil(app, [&] { return !caller.got.empty(); }));
    EXPECT_EQ(caller.got[0].id, 41u);
    EXPECT_TRUE(caller.got[0].ok);
    EXPECT_EQ(caller.got[0].error, "");
    EXPECT_TRUE(caller.got[0].value);
}

TEST_F(JxRemoteObjectTest, ThrowingHandlerAnswersNothingAndTheNextRequestIsServed)
{
    // Inline: the object's own thread drains. Posted: the object lives on a worker.
    for (bool posted : {false, true}) {
        SCOPED_TRACE(posted);
        JxCoreApplication app;
        LoopWatchdog dog(app);
        WorkerLoop worker;
        const JxString name = posted ? "boomp" : "boomi";
        JxRemoteObject* object = posted ? worker.call([&] { return new JxRemoteObject(kDomain, "", name); })
                                        : new JxRemoteObject(kDomain, "", name);
        int calls = 0;
        (void)object->exposeRpc("boom", [&calls]() -> bool {
            if (++calls == 1) {
                throw std::runtime_error("boom");
            }
            return true;
        });
        RawCaller caller(name, "boom");
        caller.listen();
        ASSERT_TRUE(caller.send(1));
        ASSERT_TRUE(caller.send(2));
        ASSERT_TRUE(spinUntil(app, [&] { return !caller.got.empty(); }));
        settle(app, 30);
        ASSERT_EQ(caller.got.size(), 1u);
        EXPECT_EQ(caller.got[0].id, 2u);
        ASSERT_TRUE(caller.send(3));
        ASSERT_TRUE(spinUntil(app, [&] { return caller.got.size() == 2; }));
        EXPECT_EQ(caller.got[1].id, 3u);
        if (posted) {
            worker.call([&] { delete object; });
        } else {
            delete object;
        }
    }
}

TEST_F(JxRemoteObjectTest, ObjectDestroyedWithARequestQueuedAnswersNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop worker;
    JxRemoteObject* object = worker.call([] { return new JxRemoteObject(kDomain, "", "gone"); });
    // Exposed from our thread: our loop drains, and each request is posted to the worker.
    (void)object->exposeRpc("m", [] { return true; });
    RawCaller caller("gone", "m");
    caller.listen();
    Gate gate;
    worker.app().post([object, opened = gate.opened] {
        opened.wait();
        delete object;
    });
    ASSERT_TRUE(caller.send(5));
    ASSERT_TRUE(spinUntil(app, [&] { return caller.drained(); }));
    gate.open.set_value(); // the object goes before its queued request runs
    settle(app, 100);
    EXPECT_EQ(caller.repliesWritten(), 0u);
    EXPECT_TRUE(caller.got.empty());
}

TEST_F(JxRemoteObjectTest, RequestRefusedByASaturatedThreadIsOfferedAgain)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    WorkerLoop worker;
    JxRemoteObject* object = worker.call([] { return new JxRemoteObject(kDomain, "", "busy"); });
    (void)object->exposeRpc("m", [] { return true; });
    RawCaller caller("busy", "m");
    caller.listen();
    Gate gate;
    worker.app().post([opened = gate.opened] { opened.wait(); });
    while (worker.app().postEventOnLaneImpl_([] {}, 2, true)) {
    }
    ASSERT_TRUE(caller.send(9));
    ASSERT_TRUE(spinUntil(app, [&] { return caller.drained(); }));
    settle(app, 20);
    gate.open.set_value();
    ASSERT_TRUE(spinUntil(app, [&] { return !caller.got.empty(); }));
    EXPECT_EQ(caller.got[0].id, 9u);
    EXPECT_TRUE(caller.got[0].value);
    worker.call([&] { delete object; });
}

TEST_F(JxRemoteObjectTest, ReplyQueuesOfDeadCallersAreNotKept)
{
    JxCoreApplication app;
    JxRemoteObject object(kDomain, "", "cache");
    object.pushRpcReply_("m", 1, kNoSuchPid, true, "", true);
    EXPECT_TRUE(object.replyQueueNames_().empty());

    jx::test::Child child(JX_IPC_PEER);
    ASSERT_TRUE(child.start({"dump", kDomain}));
    std::string line;
    ASSERT_TRUE(child.readLine(line));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    object.pushRpcReply_("m", 1, pid, true, "", true);
    EXPECT_EQ(object.replyQueueNames_(), std::vector<JxString>{d::rpcReplyQueueName("m", pid)});
    object.pushRpcReply_("m", 2, pid, true, "", true); // reused while the caller lives
    EXPECT_EQ(object.replyQueueNames_().size(), 1u);
    child.kill(SIGKILL);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    object.pushRpcReply_("m", 3, me(), true, "", true);
    EXPECT_EQ(object.replyQueueNames_(), std::vector<JxString>{d::rpcReplyQueueName("m", me())});
}

TEST_F(JxRemoteObjectTest, UndrainedRepliesAreDroppedThenCallsRecover)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject object(kDomain, "", "flood");
    (void)object.exposeRpc("m", [] { return true; });
    RawCaller caller("flood", "m"); // nobody drains our reply queue yet
    for (std::uint64_t id = 1; id <= 101; ++id) {
        ASSERT_TRUE(spinUntil(app, [&] { return caller.send(id); }));
    }
    ASSERT_TRUE(spinUntil(app, [&] { return caller.drained(); }));
    EXPECT_EQ(caller.repliesWritten(), 100u); // the 101st found the ring full
    jx::JxRpcEndpoint<> ep(kDomain, "flood", "m", "tester"); // its first drain drops the 100
    int result = -1;
    app.post([&] { result = ep.call(2000) ? 1 : 0; });
    ASSERT_TRUE(spinUntil(app, [&] { return result != -1; }));
    EXPECT_EQ(result, 1) << ep.lastError();
}
