// JxRemoteObject.h: the framework's published object: it lives under an IPC address
// (domain, object path), answers remote calls of the methods it exposes, and holds the
// queue subscriptions of those methods in one map whatever their capacity.
//   jx::JxRemoteObject agent("vpn", "vpn", "agent");
//   agent.exposeRpc("status/ping", [] { return true; });
// Construct, expose and destroy on the object's thread (with an application there, calls
// are drained by its loop). A call delivered on another thread is posted to the object's.
#pragma once
#include "core/ipc/IpcNames.h"
#include "core/ipc/QueueSubscription.h"
#include "core/ipc/Signal.h"
#include "core/object/JxObject.h"
#include "core/object/JxSharedMutex.h"
#include "core/types/JxJsonValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace jx {

class JxRemoteObject : public JxObject {
    JX_OBJECT(JxRemoteObject, JxObject)

public:
    struct IIpcSubscription {
        virtual ~IIpcSubscription() = default;
        virtual void disconnect() = 0;
    };

    // Destroying the holder destroys the subscription, which disconnects it.
    template <class Subscription>
    struct IpcSubscriptionHolder : IIpcSubscription {
        explicit IpcSubscriptionHolder(Subscription&& s) : subscription(std::move(s)) {}
        void disconnect() override { subscription.disconnect(); }
        Subscription subscription;
    };

    // Publishes the config channel and exposes "system/saveAsFactory" and
    // "system/resetFactory" (subscription ids 1 and 2), draining requests that already
    // wait. Throws the std::runtime_error of the IPC set-up.
    JxRemoteObject(const JxString& domain, const JxString& nameSpace, const JxString& name,
                   JxObject* parent = nullptr);
    // Deliveries still on their way find the object gone and answer nothing.
    ~JxRemoteObject() override;

    // Backslashes become slashes, outer slashes go; then "/" and the name (unchanged), or
    // the name alone for an empty namespace.
    static JxString makeObjectPath_(const JxString& nameSpace, const JxString& name);

    const JxString& domain() const noexcept { return domain_; }
    const JxString& nameSpace() const noexcept { return nameSpace_; }
    const JxString& objectPath() const noexcept { return address_.object; }
    const JxString& configRoot() const noexcept { return configRoot_; }
    std::uint64_t senderId() const noexcept { return senderId_; }

    // Serves the method's request queue from the calling thread and returns the
    // subscription id. drainAtStart answers requests already waiting. Throws what opening
    // and connecting the queue throw (no id is taken then).
    std::uint64_t exposeRpc(const JxString& method, std::function<bool()> handler, bool drainAtStart = true);
    template <class T>
    std::uint64_t exposeRpc(const JxString& method, T* object, bool (T::*fn)(), bool drainAtStart = true)
    {
        return exposeRpc(method, [object, fn] { return (object->*fn)(); }, drainAtStart);
    }

    // The factory operations of the configuration layers; with empty layers both succeed.
    bool saveAsFactory();
    bool resetFactory();

    // Disconnects and drops every held subscription.
    void disconnectAllIpc_();

    // One exposed method as its request handler holds it.
    struct Exposure {
        JxRemoteObject* object;
        std::shared_ptr<std::atomic<bool>> alive;
        jx::atomic::Thread* thread; // the object's thread when it was exposed
        std::function<bool()> handler;
        JxString method;
    };
    // The request handler: runs the method at once on the object's thread, else posts it
    // there (a refused post is tried again on a later turn until the object is gone).
    static void deliverRpc_(const std::shared_ptr<const Exposure>& exposure, std::uint64_t callId,
                            std::uint32_t callerPid, JxString callerName);
    // Runs the handler and answers; a handler that throws answers nothing.
    void dispatchRpc_(const std::function<bool()>& handler, const JxString& method, std::uint64_t callId,
                      std::uint32_t callerPid);
    // Pushes the reply into the caller's reply queue (opened on first use, never for a dead
    // pid; opening one drops the cached queues of callers that have died). A full ring
    // drops the reply.
    void pushRpcReply_(const JxString& method, std::uint64_t callId, std::uint32_t callerPid, bool ok,
                       const JxString& error, const bool& value);

    // Tests: the held subscription ids, the cached reply-queue names.
    std::vector<std::uint64_t> subscriptionIds_() const;
    std::vector<JxString> replyQueueNames_() const;

private:
    template <std::uint32_t N>
    std::uint64_t exposeRpcImpl_(const JxString& method, std::function<bool()> handler, bool drainAtStart);
    static void postRequest_(const std::shared_ptr<const Exposure>& exposure, std::uint64_t callId,
                             std::uint32_t callerPid, const JxString& callerName,
                             const std::shared_ptr<std::atomic<bool>>& taken);

    struct ReplyQueue {
        std::shared_ptr<void> queue;
        std::function<bool(std::uint64_t, bool, const JxString&, bool)> push;
        std::uint32_t pid = 0;
    };

    JxString domain_;
    JxString nameSpace_;
    JxString configRoot_ = "systemConfig";
    ipc::ObjectAddress address_; // every queue and channel of the object points at it
    mutable JxSharedMutex objectMutex_{0};
    JxJsonValue globalConfig_;
    JxJsonValue localConfig_;
    JxJsonValue userConfig_;
    JxJsonValue mergedConfig_;
    std::map<JxString, bool> touchedKeys_;
    bool remoteConfigEnabled_ = false;
    std::uint64_t senderId_ = 0;
    std::unique_ptr<ipc::Signal<std::uint64_t, JxString>> configChannel_;
    ipc::SignalSubscription configSubscription_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t nextSubscriptionId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<IIpcSubscription>> subscriptions_;
    mutable JxSharedMutex replyLock_{0};
    std::map<JxString, ReplyQueue> replyQueues_;
};

} // namespace jx
