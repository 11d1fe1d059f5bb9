// The remote object and its RPC server in one process: requests are pushed straight into
// the request queues (or sent by an endpoint) and replies read from the reply queues.
#include "core/ipc/JxRemoteObject.h"

#include "IpcTestAccess.h"
#include "IpcTestSupport.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/RegistryLayout.h"
#include "core/ipc/RpcWire.h"
#include "core/os/SharedSection.h"
#include "core/os/Time.h"
#include "core/runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

using jx::JxCoreApplication;
using jx::JxRemoteObject;
using RemoteObjectAccess = jx::JxRemoteObjectTestAccess;
using jx::JxString;
namespace d = jx::ipc::detail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kObjectDomain = "rodom";

// One answer as it came off the reply ring. The id is the one the request carried, and value is
// the bool the handler returned.
struct Reply {
    std::uint64_t id;
    bool ok;
    JxString error;
    bool value;
};

// Pushes requests for one method of (kObjectDomain, path) and collects our replies.
class RawCaller {
public:
    // Both queues are given a pointer to address_, so address_ has to stay declared before them.
    // The reply queue's name is built from this process's pid, the same pid send() puts in each
    // request, which is how the answers find their way back here.
    RawCaller(const JxString& path, const JxString& method)
        : address_{kObjectDomain, path}, requests_(&address_, d::rpcRequestQueueName(method)),
          replies_(&address_, d::rpcReplyQueueName(method, jx::os::currentProcessId()))
    {
    }
    // Kept apart from construction so that a test can leave replies lying in the ring. The handler
    // captures this, so a listening caller must stay where it is. sub_ is declared last and so is
    // destroyed first, before the queue it reads and the vector it fills.
    void listen()
    {
        sub_ = replies_.connect(
            [this](std::uint64_t id, bool ok, JxString error, bool value) { got.push_back({id, ok, error, value}); },
            true);
    }
    bool send(std::uint64_t id) { return requests_.push(id, jx::os::currentProcessId(), "raw").ok(); }
    // With a caller's deadline after the arguments, as endpoints send it.
    bool send(std::uint64_t id, d::RpcDeadline deadline)
    {
        return d::pushRpcRequest(requests_, deadline, id, jx::os::currentProcessId(), "raw").ok();
    }
    // Equal sequence numbers mean that every request pushed so far has been taken out of the ring.
    // They don't mean that a handler has run.
    bool drained() const { return requests_.view().header->readSeq == requests_.view().header->writeSeq; }
    // Counts replies as they are written to the ring, so it also sees those that nobody has read.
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
    // Keeps the loop turning for a fixed time. Tests use it before checking that something did not
    // happen, so that a late reply has a chance to show up.
    static void settle(JxCoreApplication& app, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        (void)spinUntil(app, [&] { return Clock::now() >= until; });
    }
};

// Blocks the worker's loop until released.
struct Gate {
    std::promise<void> open;
    // A shared_future can be copied into a posted lambda by value. If a failed assertion leaves a
    // test early, destroying the promise also makes the future ready, so a worker declared before
    // its Gate is unblocked before the worker itself is torn down.
    std::shared_future<void> opened = open.get_future().share();
};

} // namespace

TEST_F(JxRemoteObjectTest, ObjectPathRule)
{
    // Columns are namespace, name and expected path. Only the namespace is normalised: its
    // backslashes become slashes and its outer slashes are trimmed, so /a\b/ with gui gives
    // a/b/gui. Inner double slashes stay, the name is taken as it is, blanks and backslashes
    // included, and a namespace of slashes alone adds no separator.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "gui", "gui"},           {"vadazo", "gui", "vadazo/gui"}, {"/a\\b/", "gui", "a/b/gui"},
        {"///", "gui", "gui"},        {"/a//b/", "gui", "a//b/gui"},   {"ns", "x\\y/z", "ns/x\\y/z"},
        {"\\\\ns\\", " n ", "ns/ n "},
    };
    for (const auto& [ns, name, path] : cases) {
        SCOPED_TRACE(ns);
        EXPECT_EQ(RemoteObjectAccess::makeObjectPath(ns, name), path);
    }
}

TEST_F(JxRemoteObjectTest, ConstructionExposesTheSystemMethods)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject a(kObjectDomain, "ns", "a");
    JxRemoteObject b(kObjectDomain, "ns", "b");
    // The two system methods called further down already hold these subscription ids before the
    // test exposes anything.
    EXPECT_EQ(RemoteObjectAccess::subscriptionIds(a), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(a.objectPath(), "ns/a");
    EXPECT_EQ(a.objectName(), "a");
    EXPECT_EQ(a.className(), "JxRemoteObject");
    EXPECT_EQ(a.classHierarchy(), (std::vector<JxString>{"JxObject", "JxRemoteObject"}));
    EXPECT_NE(a.senderId(), b.senderId());
    // The path is fixed at construction. Renaming must not move it, because peers reach the
    // object's queues by that path, as the endpoints below do with ns/a.
    a.setObjectName("renamed");
    EXPECT_EQ(a.objectPath(), "ns/a");

    jx::JxRpcEndpoint<> reset(kObjectDomain, "ns/a", "system/resetFactory", "tester");
    jx::JxRpcEndpoint<> save(kObjectDomain, "ns/a", "system/saveAsFactory", "tester");
    // -1 stands for a call that has not returned yet, 0 for a failed one and 1 for success.
    int results[2] = {-1, -1};
    // The object is served by this same loop, so the calls are made from a posted task while
    // spinUntil keeps the loop running. They run one after the other, so a set results[1] means
    // both are done.
    app.post([&] {
        results[0] = reset.call(2000) ? 1 : 0;
        results[1] = save.call(2000) ? 1 : 0;
    });
    ASSERT_TRUE(spinUntil(app, [&] { return results[1] != -1; }));
    EXPECT_EQ(results[0], 1) << reset.lastError();
    EXPECT_EQ(results[1], 1) << save.lastError();
    EXPECT_EQ(RemoteObjectAccess::replyQueueNames(a),
              (std::vector<JxString>{d::rpcReplyQueueName("system/resetFactory", me()),
                                     d::rpcReplyQueueName("system/saveAsFactory", me())}));
}

TEST_F(JxRemoteObjectTest, RequestPushedBeforeTheObjectIsAnsweredAfterConstruction)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    RawCaller caller("early", "system/resetFactory");
    caller.listen();
    // No object exists yet, so the request waits in the shared queue until the constructor below
    // attaches to it.
    ASSERT_TRUE(caller.send(41));
    JxRemoteObject object(kObjectDomain, "", "early");
    ASSERT_TRUE(spinUntil(app, [&] { return !caller.got.empty(); }));
    EXPECT_EQ(caller.got[0].id, 41u);
    EXPECT_TRUE(caller.got[0].ok);
    EXPECT_EQ(caller.got[0].error, "");
    EXPECT_TRUE(caller.got[0].value);
}

// A request whose caller has stopped waiting is dropped before the handler runs, and
// gets no reply; one still in time, or one that names no deadline (an older peer's), runs.
TEST_F(JxRemoteObjectTest, ARequestPastItsCallersDeadlineIsNotRun)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject object(kObjectDomain, "", "deadlines");
    int ran = 0;
    object.exposeRpc("count", [&] {
        ++ran;
        return true;
    });
    RawCaller caller("deadlines", "count");
    caller.listen();
    // Deadlines are points on the counterNs clock. now - 1 has already passed, while
    // 60'000'000'000 ns puts the second one a minute ahead, so a slow machine can't expire it by
    // accident.
    const std::uint64_t now = jx::os::counterNs();
    ASSERT_TRUE(caller.send(1, d::RpcDeadline{now - 1}));
    ASSERT_TRUE(caller.send(2, d::RpcDeadline{now + 60'000'000'000ull}));
    ASSERT_TRUE(caller.send(3));
    ASSERT_TRUE(spinUntil(app, [&] { return caller.got.size() == 2; }));
    EXPECT_EQ(caller.got[0].id, 2u);
    EXPECT_EQ(caller.got[1].id, 3u);
    EXPECT_EQ(ran, 2);
    // The expired request must still be consumed: dropped without a reply, but not left in the
    // ring.
    EXPECT_TRUE(caller.drained());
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
        JxRemoteObject* object = posted ? worker.call([&] { return new JxRemoteObject(kObjectDomain, "", name); })
                                        : new JxRemoteObject(kObjectDomain, "", name);
        // The handler holds this counter by reference, so it has to outlive the object, which is
        // deleted at the end of each round.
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
        // The reply to request 2 is in. The extra time would let a wrong answer to request 1
        // arrive before the count is checked.
        settle(app, 30);
        ASSERT_EQ(caller.got.size(), 1u);
        EXPECT_EQ(caller.got[0].id, 2u);
        // A third request shows that the method stays subscribed after the exception, and that
        // request 2 was not merely left over from the same batch.
        ASSERT_TRUE(caller.send(3));
        ASSERT_TRUE(spinUntil(app, [&] { return caller.got.size() == 2; }));
        EXPECT_EQ(caller.got[1].id, 3u);
        // The object is deleted on the thread it was created on.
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
    JxRemoteObject* object = worker.call([] { return new JxRemoteObject(kObjectDomain, "", "gone"); });
    // Exposed from our thread: our loop drains, and each request is posted to the worker.
    (void)object->exposeRpc("m", [] { return true; });
    RawCaller caller("gone", "m");
    caller.listen();
    Gate gate;
    // Posted before the request is sent, so this task holds the worker's loop and the request can
    // only queue up behind it. Once released it deletes the object first, and the queued request
    // then finds its target gone.
    worker.app().post([object, opened = gate.opened] {
        opened.wait();
        delete object;
    });
    ASSERT_TRUE(caller.send(5));
    // Waits until our loop has taken the request out of the ring. Opening the gate sooner could
    // delete the object with the request still unread, which is a different case.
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
    JxRemoteObject* object = worker.call([] { return new JxRemoteObject(kObjectDomain, "", "busy"); });
    (void)object->exposeRpc("m", [] { return true; });
    RawCaller caller("busy", "m");
    caller.listen();
    Gate gate;
    worker.app().post([opened = gate.opened] { opened.wait(); });
    // With the worker blocked nothing leaves its lane, so posting empty tasks until one is refused
    // leaves it full.
    while (jx::JxCoreApplicationTestAccess::postOnLane(worker.app(), [] {}, 2, true)) {
    }
    ASSERT_TRUE(caller.send(9));
    ASSERT_TRUE(spinUntil(app, [&] { return caller.drained(); }));
    // The request has left the ring but the worker can't accept it. These turns of the loop keep
    // it in that state for a while, so the answer below has to come from a later offer.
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
    JxRemoteObject object(kObjectDomain, "", "cache");
    // The arguments after the method are request id, caller pid, ok, error and value. A pid with
    // no process behind it must leave nothing in the cache.
    RemoteObjectAccess::pushRpcReply(object, "m", 1, kNoSuchPid, true, "", true);
    EXPECT_TRUE(RemoteObjectAccess::replyQueueNames(object).empty());

    // A real second process supplies a pid that is alive now and can be made dead later.
    jx::test::Child child(JX_IPC_PEER);
    ASSERT_TRUE(child.start({"dump", kObjectDomain}));
    std::string line;
    // The first line of output shows that the child is up and running.
    ASSERT_TRUE(child.readLine(line));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    // The callers' reply queues, as their endpoints would have made them.
    jx::ipc::ObjectAddress address{kObjectDomain, "cache"};
    d::RpcReplyQueue<100> theirs(&address, d::rpcReplyQueueName("m", pid));
    d::RpcReplyQueue<100> ours(&address, d::rpcReplyQueueName("m", me()));
    RemoteObjectAccess::pushRpcReply(object, "m", 1, pid, true, "", true);
    EXPECT_EQ(RemoteObjectAccess::replyQueueNames(object), std::vector<JxString>{d::rpcReplyQueueName("m", pid)});
    RemoteObjectAccess::pushRpcReply(object, "m", 2, pid, true, "", true); // reused while the caller lives
    EXPECT_EQ(RemoteObjectAccess::replyQueueNames(object).size(), 1u);
    // Both replies went into the same ring, so the cached queue was used again.
    EXPECT_EQ(theirs.view().header->writeSeq, 2u);
    child.kill(SIGKILL);
    int status = 0;
    // Reaping matters: a killed child that nobody has waited for still occupies its pid and could
    // pass for alive.
    ASSERT_TRUE(child.wait(status));
    // A reply to another caller is what clears out the dead one's queue, leaving only ours.
    RemoteObjectAccess::pushRpcReply(object, "m", 3, me(), true, "", true);
    EXPECT_EQ(RemoteObjectAccess::replyQueueNames(object), std::vector<JxString>{d::rpcReplyQueueName("m", me())});
}

// A request may name any pid. For a live process that has no reply queue (it never made
// an endpoint of the method) the server answers into nothing: it makes no section and no
// registry entry, which hand-made requests could otherwise pile up without limit.
TEST_F(JxRemoteObjectTest, RequestNamingALivePidWithoutAReplyQueueCreatesNothing)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject object(kObjectDomain, "", "forged");
    int served = 0;
    (void)object.exposeRpc("m", [&served] { return ++served, true; });
    jx::test::Child child(JX_IPC_PEER);
    ASSERT_TRUE(child.start({"dump", kObjectDomain}));
    std::string line;
    ASSERT_TRUE(child.readLine(line));
    const auto pid = static_cast<std::uint32_t>(child.pid());
    jx::ipc::ObjectAddress address{kObjectDomain, "forged"};
    d::RpcRequestQueue<100> requests(&address, d::rpcRequestQueueName("m"));
    // Pushed by this process but carrying the child's pid, which is why RawCaller, which sends its
    // own, is not used.
    ASSERT_TRUE(requests.push(7, pid, "forger"));
    ASSERT_TRUE(spinUntil(app, [&] { return served == 1; }));
    // The handler has run by now. This leaves time for the reply step to finish before the test
    // looks for traces of it.
    settle(app, 20);

    const JxString replyName = d::rpcReplyQueueName("m", pid);
    EXPECT_TRUE(RemoteObjectAccess::replyQueueNames(object).empty());
    jx::os::SharedSection section;
    EXPECT_FALSE(section.openExisting(d::signalShmName(kObjectDomain, "forged", replyName)))
        << "a reply queue was made for a caller that has none";
    auto table = d::Registry::open(kObjectDomain);
    ASSERT_TRUE(table);
    // Held while the entries are scanned, so that the table can't change underneath.
    d::TableLock lock(table, d::LockMode::Wait);
    const auto* l = static_cast<const d::RegistryLayout*>(table->data());
    const std::uint64_t key = d::hash64(d::channelKeyText(kObjectDomain, "forged", replyName));
    for (std::uint32_t i = 0; i < l->header.count; ++i) {
        EXPECT_NE(l->entries[i].hash, key) << "the reply queue was registered";
    }
}

// Live callers' queues stay cached up to the cap; the least recently used goes first.
TEST_F(JxRemoteObjectTest, ReplyQueueCacheKeepsItsCap)
{
    JxCoreApplication app;
    JxRemoteObject object(kObjectDomain, "", "capped");
    RemoteObjectAccess::setReplyQueueCacheCap(object, 2);
    jx::ipc::ObjectAddress address{kObjectDomain, "capped"};
    std::vector<std::unique_ptr<jx::test::Child>> callers;
    std::vector<std::unique_ptr<d::RpcReplyQueue<100>>> queues;
    std::vector<std::uint32_t> pids;
    for (int i = 0; i < 3; ++i) {
        callers.push_back(std::make_unique<jx::test::Child>(JX_IPC_PEER));
        ASSERT_TRUE(callers.back()->start({"dump", kObjectDomain}));
        std::string line;
        ASSERT_TRUE(callers.back()->readLine(line));
        pids.push_back(static_cast<std::uint32_t>(callers.back()->pid()));
        queues.push_back(std::make_unique<d::RpcReplyQueue<100>>(&address, d::rpcReplyQueueName("m", pids.back())));
    }
    // Builds the expected names in sorted order, because the test checks which queues are cached
    // and not how the cache orders them.
    auto cached = [&](const std::vector<int>& which) {
        std::vector<JxString> names;
        for (int i : which) {
            names.push_back(d::rpcReplyQueueName("m", pids[static_cast<std::size_t>(i)]));
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    // With a cap of 2, the second use of caller 0 makes caller 1 the oldest. Adding caller 2
    // therefore evicts 1 and leaves {0, 2}, and when 1 returns it evicts 0, leaving {1, 2}.
    // Evicting by age of insertion would have dropped 0 at the fourth step instead.
    const int order[] = {0, 1, 0, 2, 1};
    const std::vector<int> after[] = {{0}, {0, 1}, {0, 1}, {0, 2}, {1, 2}};
    for (std::size_t step = 0; step < std::size(order); ++step) {
        SCOPED_TRACE(step);
        const std::uint32_t caller = pids[static_cast<std::size_t>(order[step])];
        RemoteObjectAccess::pushRpcReply(object, "m", step + 1, caller, true, "", true);
        std::vector<JxString> names = RemoteObjectAccess::replyQueueNames(object);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, cached(after[step]));
    }
    // Every reply reached its queue, evicted or not.
    EXPECT_EQ(queues[0]->view().header->writeSeq, 2u);
    // Callers 0 and 1 each appear twice in order and caller 2 once. Caller 1's second reply came
    // after its eviction, so its queue was opened again and not replaced by a new one.
    EXPECT_EQ(queues[1]->view().header->writeSeq, 2u);
    EXPECT_EQ(queues[2]->view().header->writeSeq, 1u);
}

TEST_F(JxRemoteObjectTest, UndrainedRepliesAreDroppedThenCallsRecover)
{
    JxCoreApplication app;
    LoopWatchdog dog(app);
    JxRemoteObject object(kObjectDomain, "", "flood");
    int served = 0;
    (void)object.exposeRpc("m", [&served] { return ++served, true; });
    RawCaller caller("flood", "m"); // nobody drains our reply queue yet
    // One request more than the reply ring holds. A push that finds the request ring full is
    // retried while spinUntil runs the loop, which lets the object drain it.
    for (std::uint64_t id = 1; id <= 101; ++id) {
        ASSERT_TRUE(spinUntil(app, [&] { return caller.send(id); }));
    }
    // Each request runs on a fiber of its own after the drain took it; its reply is
    // pushed in the same run.
    ASSERT_TRUE(spinUntil(app, [&] { return served == 101; }));
    EXPECT_EQ(caller.repliesWritten(), 100u); // the 101st found the ring full
    jx::JxRpcEndpoint<> ep(kObjectDomain, "flood", "m", "tester"); // its first drain drops the 100
    int result = -1;
    // The endpoint has the same method and pid as caller, so it shares that full reply ring. The
    // call can succeed only once the stale replies are out and there is room for its own.
    app.post([&] { result = ep.call(2000) ? 1 : 0; });
    ASSERT_TRUE(spinUntil(app, [&] { return result != -1; }));
    EXPECT_EQ(result, 1) << ep.lastError();
}
