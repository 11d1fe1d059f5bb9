/*
 * Runs one end of an RPC exchange in a child process, which a test drives through its arguments
 * and standard input and reads through its output lines. runRpcRole picks the role from argv[1].
 * The two servers keep an application loop running and report each event as a line, while the two
 * clients make blocking calls inside onFiber. One server answers through JxRemoteObject. The other
 * works on the request and reply queues itself, so both halves of the protocol can be tested
 * apart.
 */
#include "RpcPeerRoles.h"

#include "PeerLines.h"
#include "core/ipc/IpcTestAccess.h"
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/RpcWire.h"
#include "core/os/FileIo.h"
#include "core/os/Process.h"
#include "core/runtime/JxCoreApplication.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace jx::test::peer {
namespace {

namespace d = jx::ipc::detail;
using jx::JxString;

int rpcServer(int argc, char** argv)
{
    JxCoreApplication app;
    // atoi gives 0 for text that is no number, so such an argument means no delay.
    const int slowMs = argc > 3 ? std::atoi(argv[3]) : 300;
    JxRemoteObject object(argv[2], "", "rpc");
    // Counts handlers entered, not calls answered: "slow" adds to it before it sleeps and "boom"
    // before it throws.
    std::atomic<int> served{0};
    (void)object.exposeRpc("yes", [&] { return ++served, true; });
    (void)object.exposeRpc("no", [&] { return ++served, false; });
    (void)object.exposeRpc("slow", [&] {
        ++served;
        JxCoreApplication::fiberSleep(slowMs);
        return true;
    });
    (void)object.exposeRpc("boom", [&]() -> bool {
        ++served;
        throw std::runtime_error("boom");
    });
    serveInput(app, [&](const std::string& line) {
        if (line == "count") {
            say("count " + std::to_string(served.load()));
        } else if (line == "cache") {
            say("cache " + std::to_string(jx::JxRemoteObjectTestAccess::replyQueueNames(object).size()));
        }
    });
    // Said only once the methods are exposed and the input is served, so a parent that waits for
    // this line can call at once.
    say("ready " + std::to_string(jx::os::currentProcessId()));
    app.exec();
    return 0;
}

// The server side of the wire without JxRemoteObject, for every request list.
class RawServer {
public:
    explicit RawServer(const JxString& domain) : address_{domain, "raw"} {}

    // Args are the types of the request's own arguments, which follow the id, the caller's pid and
    // its name. With no Args the folds below expand to nothing, so first stays empty and the
    // answer is true.
    template <class... Args>
    void serve(const JxString& method)
    {
        auto queue = std::make_shared<d::RpcRequestQueue<100, Args...>>(&address_, d::rpcRequestQueueName(method));
        // The callback keeps this, so the server must stay where it is while its subscriptions
        // live.
        subs_.push_back(queue->connect([this, method](std::uint64_t id, std::uint32_t pid, JxString who, Args... args) {
            std::string line = "got " + std::string(method) + " " + std::to_string(pid) + " " + std::string(who);
            ((line += " " + text(args)), ...);
            say(line);
            bool value = true;
            // Takes the first text that is not empty, not strictly the first argument: for ("",
            // "err:x") it becomes "err:x". The value turns false as soon as one argument reads
            // "false".
            JxString first;
            ((first.empty() ? void(first = text(args)) : void()), ...);
            ((value = value && text(args) != "false"), ...);
            // "err:busy" is answered with ok false and the error "busy".
            if (first.rfind("err:", 0) == 0) {
                answer(method, id, pid, false, first.substr(4), false);
            } else {
                answer(method, id, pid, true, "", value);
            }
        }));
        queues_.push_back(queue);
    }

private:
    static std::string text(const JxString& s) { return s; }
    static std::string text(bool b) { return b ? "true" : "false"; }

    void answer(const JxString& method, std::uint64_t id, std::uint32_t pid, bool ok, const JxString& error,
                bool value)
    {
        // The name depends on method and caller pid, so each such pair gets one reply queue, made
        // at its first answer and reused afterwards.
        const JxString name = d::rpcReplyQueueName(method, pid);
        auto& reply = replies_[name];
        if (!reply) {
            reply = std::make_unique<d::RpcReplyQueue<100>>(&address_, name);
        }
        (void)reply->push(id, ok, error, value);
    }

    // Declared first and so destroyed last: the queues are given a pointer to it.
    jx::ipc::ObjectAddress address_;
    // shared_ptr<void> holds queues of different types in one list and still runs the right
    // destructor for each.
    std::vector<std::shared_ptr<void>> queues_;
    // Destroyed before queues_, so the subscriptions end while their queues still exist.
    std::vector<jx::ipc::QueueSubscription> subs_;
    std::map<JxString, std::unique_ptr<d::RpcReplyQueue<100>>> replies_;
};

int rawServer(char** argv)
{
    JxCoreApplication app;
    RawServer server(argv[2]);
    server.serve<>("echo0");
    server.serve<JxString>("echo1");
    server.serve<JxString, JxString>("echo2");
    server.serve<JxString, JxString, JxString>("echo3");
    server.serve<JxString, JxString, bool>("echo2b");
    serveInput(app, [](const std::string&) {});
    say("ready " + std::to_string(jx::os::currentProcessId()));
    app.exec();
    return 0;
}

// Runs fn on a pool fiber of a fresh application and returns when it is done.
void onFiber(const std::function<void()>& fn)
{
    JxCoreApplication app;
    app.post([&] {
        try {
            // An exception is caught here so that quit() is still reached; without it exec() would
            // not return.
            fn();
        } catch (const std::exception& e) {
            // The process still exits with 0 after this, so the printed line is what tells a test
            // of the failure.
            say(std::string("error ") + e.what());
        }
        app.quit();
    });
    app.exec();
}

int callOnce(int argc, char** argv)
{
    const int timeoutMs = argc > 4 ? std::atoi(argv[4]) : 2000;
    const JxString path = argc > 5 ? argv[5] : "rpc";
    onFiber([&] {
        jx::JxRpcEndpoint<> ep(argv[2], path, argv[3], "cli");
        const bool value = ep.call(timeoutMs);
        // A false value alone may be a real answer or a failed call; only the error text tells
        // them apart.
        const JxString error = ep.lastError();
        say(error.empty() ? std::string("value ") + (value ? "true" : "false") : std::string(error));
    });
    return 0;
}

// Reuses one endpoint for all calls. A count of 0, or one that is no number, prints just "done".
int rpcClient(char** argv)
{
    const int count = std::atoi(argv[4]);
    const int timeoutMs = std::atoi(argv[5]);
    onFiber([&] {
        jx::JxRpcEndpoint<> ep(argv[2], "rpc", argv[3], "client");
        for (int i = 1; i <= count; ++i) {
            const bool value = ep.call(timeoutMs);
            const JxString error = ep.lastError();
            say(error.empty() ? "ok " + std::to_string(i) + (value ? " true" : " false")
                              : "fail " + std::to_string(i) + " " + std::string(error));
        }
        say("done");
    });
    return 0;
}

} // namespace

bool isRpcRole(const std::string& role)
{
    return role == "rpc-server" || role == "raw-server" || role == "call" || role == "rpc-client";
}

// Needs argv[1]. A client role with too few arguments matches no branch and ends, like an unknown
// role, in the "bad arguments" line and status 2.
int runRpcRole(int argc, char** argv)
{
    const std::string role = argv[1];
    try {
        if (role == "rpc-server") {
            return rpcServer(argc, argv);
        }
        if (role == "raw-server") {
            return rawServer(argv);
        }
        if (role == "call" && argc > 3) {
            return callOnce(argc, argv);
        }
        if (role == "rpc-client" && argc > 5) {
            return rpcClient(argv);
        }
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 2;
    }
    say("error bad arguments for " + role);
    return 2;
}

} // namespace jx::test::peer
