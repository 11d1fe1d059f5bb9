// IpcTestAccess.h: what tests reach inside the IPC classes where the public face cannot
// show it: the remote object's configuration helpers and reply cache, the number of
// reply hubs, an endpoint's pending calls, a held subscription's deleter, the registry
// tables' sweeps, removal and subscriber key, how many drains a signal's subscriptions
// had.
//   EXPECT_EQ(jx::JxRemoteObjectTestAccess::normalizePath("a//b/"), "a/b");
// Test threads only; each forwards to the member of the same name.
#pragma once
#include "core/ipc/JxRemoteObject.h"
#include "core/ipc/JxRpcEndpoint.h"
#include "core/ipc/QueueSubscription.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/RpcReplyHub.h"
#include "core/ipc/SignalBase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jx {

struct JxRemoteObjectTestAccess {
    using O = JxRemoteObject;

    static JxString makeObjectPath(const JxString& nameSpace, const JxString& name)
    {
        return O::makeObjectPath_(nameSpace, name);
    }
    static JxString normalizePath(const JxString& path) { return O::normalizePath_(path); }
    static JxString sanitizeFileName(const JxString& text) { return O::sanitizeFileName_(text); }
    static JxString sanitizePathSegment(const JxString& text) { return O::sanitizePathSegment_(text); }
    static JxString configDirFor(const JxString& root, const JxString& currentDir)
    {
        return O::configDirFor_(root, currentDir);
    }
    static JxString globalConfigPath(const O& o) { return o.globalConfigPath_(); }
    static JxString localConfigPath(const O& o) { return o.localConfigPath_(); }
    static JxString userConfigPath(const O& o) { return o.userConfigPath_(); }
    static void mergeValue(JxJsonValue& target, const JxJsonValue& overlay) { O::mergeValue_(target, overlay); }
    static bool valueAtPath(const JxJsonValue& root, const JxString& path, JxJsonValue& out)
    {
        return O::valueAtPath_(root, path, out);
    }
    static void collectLeafPaths(const JxJsonValue& value, const JxString& prefix, O::TouchedSet& set)
    {
        O::collectLeafPaths_(value, prefix, set);
    }
    static void takeConfigMeta(JxJsonValue& config, O::TouchedSet* set) { O::takeConfigMeta_(config, set); }
    static bool diffAgainstBase(const JxJsonValue& received, const JxJsonValue& base, JxJsonValue& out,
                                const O::TouchedSet* set, const JxString& path)
    {
        return O::diffAgainstBase_(received, base, out, set, path);
    }
    static JxString publishableConfigText(const O& o) { return o.publishableConfigText_(); }
    static void onRemoteConfig(O& o, std::uint64_t senderId, const JxString& text)
    {
        o.onRemoteConfig_(senderId, text);
    }
    static O::TouchedSet touchedPaths(const O& o) { return o.touchedPaths_(); }
    static bool isUserConfigDirty(const O& o) { return o.isUserConfigDirty_(); }

    static void pushRpcReply(O& o, const JxString& method, std::uint64_t callId, std::uint32_t callerPid, bool ok,
                             const JxString& error, const bool& value)
    {
        o.pushRpcReply_(method, callId, callerPid, 0, ok, error, value);
    }
    static std::vector<std::uint64_t> subscriptionIds(const O& o) { return o.subscriptionIds_(); }
    static std::vector<JxString> replyQueueNames(const O& o) { return o.replyQueueNames_(); }
    static void setReplyQueueCacheCap(O& o, std::size_t cap) { o.setReplyQueueCacheCap_(cap); }
};

} // namespace jx

namespace jx::ipc {

struct QueueSubscriptionTestAccess {
    static void deleteHeld(QueueSubscription* held) noexcept { QueueSubscription::deleteHeld_(held); }
};

} // namespace jx::ipc

namespace jx::ipc::detail {

struct RegistryTablesTestAccess {
    static void sweepStale(AppsLayout* l, std::uint64_t nowMs) { AppsTable::sweepStale_(l, nowMs); }
    static void sweepStale(RegistryLayout* l, std::uint64_t nowMs) { Registry::sweepStale_(l, nowMs); }
    static void sweepStale(SubscribersLayout* l, std::uint64_t nowMs) { Subscribers::sweepStale_(l, nowMs); }
    static void removeAt(RegistryLayout* l, std::uint32_t index) { Registry::removeAt_(l, index); }
    static std::uint64_t subscriberKey(const JxString& domain, const JxString& object, const JxString& signal,
                                       std::uint32_t pid, const JxString& subscriberObject)
    {
        return Subscribers::subscriberKey_(domain, object, signal, pid, subscriberObject);
    }
    // Grows a table until its section holds at least capacity entries (a test that
    // writes entries in by hand); its layout after.
    template <class Layout>
    static Layout* grownTo(const std::shared_ptr<TableMapping>& table, std::uint32_t capacity)
    {
        TableLock lock(table, LockMode::Wait);
        JxString why;
        while (table->capacity() < capacity && table->grow(why)) {
        }
        return static_cast<Layout*>(table->data());
    }
};

struct SignalTestAccess {
    // The drains of the subscriptions the signal made, since its channel was made (0
    // without one): one per subscription that had something new at a pass.
    static std::uint64_t memberDrains(SignalBase& s)
    {
        std::lock_guard lock(s.readerMutex_);
        const std::shared_ptr<SignalChannelDrain> channel = s.channel_.lock();
        return channel ? channel->memberDrains() : 0;
    }
};

struct RpcReplyHubTestAccess {
    static std::size_t liveCount() { return RpcReplyHub::liveCount_(); }
};

struct RpcEndpointCoreTestAccess {
    // Calls of the endpoint's reply queue still waiting for their reply, every endpoint's.
    static std::size_t pendingCalls(const RpcEndpointCore& endpoint) { return endpoint.hub_->table()->size(); }
};

} // namespace jx::ipc::detail
