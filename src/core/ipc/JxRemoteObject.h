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
#include "core/ipc/RpcDeadline.h"
#include "core/ipc/Signal.h"
#include "core/object/JxObject.h"
#include "core/object/JxSharedMutex.h"
#include "core/types/JxJsonValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace jx {

class JxCoreApplication;
class JxTimer;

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
    // The same with the configuration layers under configRoot (as setConfigRoot reads
    // it) from the start, so no folder is ever made under the default root.
    JxRemoteObject(const JxString& domain, const JxString& nameSpace, const JxString& name,
                   const JxString& configRoot, JxObject* parent = nullptr);
    // Deliveries still on their way find the object gone and answer nothing.
    ~JxRemoteObject() override;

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

    // Configuration: three layers (global, local, user), each one JSON object file under
    // systemConfigDir(), merged in memory. Changes received from peers go into the user
    // layer, which is written 100 ms after the last change (through an atomic replace).
    using Deferred = std::vector<std::function<void()>>;
    using TouchedSet = std::map<JxString, bool>;
    struct ConfigBinding {
        JxString path;
        JxString id;
        JxJsonValue defaultValue;
        std::function<void(Deferred&)> reloader; // under the object mutex; appends hooks
        std::function<void()> hook;              // unused by the bindings here
    };
    static constexpr const char* kConfigMetaKey = "__jxconfig__";
    static constexpr const char* kConfigTouchedKey = "touched";
    // The config channel's payload is the sender id, then the text as a u32 length and its
    // bytes: texts up to this size are shared. A set that would pass it is refused.
    static constexpr std::size_t kMaxConfigTextBytes = 4096 - 8 - 4;

    // Local: merges the user layer into the local file. False when that write fails.
    bool saveAsFactory();
    // Deletes the user file and empties the user layer. False when it cannot be deleted.
    bool resetFactory();
    bool reloadConfig();
    // Empty gives "systemConfig"; makes the folders, reloads, runs the reloaders.
    void setConfigRoot(const JxString& root);
    JxString systemConfigDir() const;
    // Writes the user layer at once (metadata left out); the dirty flag stays as it is.
    // Every save holds the user folder's lock while it reads the file and writes it: what
    // another process wrote there since this object last read or wrote the file, on a path
    // this object did not change since, is taken into the user layer and kept, so a save
    // never drops a key or a value it did not see.
    [[nodiscard]] bool saveUserConfig(int format);
    void setRemoteConfigEnabled(bool on);
    bool remoteConfigEnabled() const;
    JxJsonObject mergedConfig() const;
    JxJsonValue userConfig() const;
    // Typed reads of a path of the merged configuration (see configValueFrom_).
    bool configValue(const JxString& path, bool defaultValue) const;
    JxString configValue(const JxString& path, const JxString& defaultValue) const;
    // Puts value at path in the user layer and marks it touched; when that changed the
    // layer: schedules the save, publishes (publish), merges, runs the reloaders and
    // emits configChanged. An empty path names nothing (false); while sharing is on, so
    // does a value that would make the configuration's text pass kMaxConfigTextBytes,
    // which no peer could receive (refused with a warning naming the limit, nothing
    // changed).
    bool setConfigValue(const JxString& path, const JxJsonValue& value, bool publish);
    // Ties member to path: it holds the merged value (or the default), hook runs after it
    // changed, and a peer sets it over "__cfg__|" + path.
    void bindConfigValue(const JxString& path, bool& member, bool defaultValue,
                         std::function<void(const bool&)> hook = {});
    void bindConfigValue(const JxString& path, JxString& member, const JxString& defaultValue,
                         std::function<void(const JxString&)> hook = {});

    // Signals.
    void configLoaded(const JxJsonObject& config);
    void configChanged(const JxJsonObject& config);
    void remoteConfigReceived(std::uint64_t senderId, const JxJsonObject& config);
    void remoteConfigValueReceived(std::uint64_t senderId, const JxString& path);

    // Replies go into at most this many cached reply queues (see pushRpcReply_).
    static constexpr std::size_t kReplyQueueCacheCap = 32;

protected:
    // Disconnects and drops every held subscription: a subclass whose bound members go
    // before the base calls it in its destructor.
    void disconnectAllIpc_();

private:
    // Tests reach the helpers below through it.
    friend struct JxRemoteObjectTestAccess;

    // Backslashes become slashes, outer slashes go; then "/" and the name (unchanged), or
    // the name alone for an empty namespace.
    static JxString makeObjectPath_(const JxString& nameSpace, const JxString& name);

    // Helpers of the configuration. Those that touch members expect the object mutex held.
    static JxString normalizePath_(const JxString& path);
    static JxString sanitizeFileName_(const JxString& text);
    static JxString sanitizePathSegment_(const JxString& text);
    // The folder for a root and a current directory (ending in '/').
    static JxString configDirFor_(const JxString& root, const JxString& currentDir);
    JxString globalConfigPath_() const;
    JxString localConfigPath_() const;
    JxString userConfigPath_() const;
    static void mergeObjectInto_(JxJsonObject& target, const JxJsonObject& overlay);
    static void mergeValue_(JxJsonValue& target, const JxJsonValue& overlay);
    static bool valueAtPath_(const JxJsonValue& root, const JxString& path, JxJsonValue& out);
    static void ensureObject_(JxJsonValue& value);
    static void assignObject_(JxJsonValue& value, const JxJsonObject& object);
    // True with out set when path holds a JSON object. A file that exists but holds no
    // object is moved aside to path + ".bad" (with a warning) so no save overwrites it.
    // Temporary files that dead writers of path left beside it are removed first.
    static bool readConfigFile_(const JxString& path, JxJsonValue& out);
    // Through the atomic replace; false with a warning.
    static bool writeConfigFile_(const JxJsonValue& config, const JxString& path, int format);
    static void collectLeafPaths_(const JxJsonValue& value, const JxString& prefix, TouchedSet& set);
    static void collectTouchedList_(const JxJsonValue& meta, TouchedSet& set);
    static bool isTouched_(const TouchedSet* set, const JxString& path);
    static void takeConfigMeta_(JxJsonValue& config, TouchedSet* set);
    void stampConfigMeta_(JxJsonValue& config) const;
    static bool diffAgainstBase_(const JxJsonValue& received, const JxJsonValue& base, JxJsonValue& out,
                                 const TouchedSet* set, const JxString& path);
    void applyBindingDefaults_(JxJsonValue& config) const;
    JxJsonValue baseConfig_() const;
    JxString buildConfigMessage_(int format) const;
    JxString publishableConfigText_() const { return buildConfigMessage_(0); }
    void onRemoteConfig_(std::uint64_t senderId, const JxString& text);
    // Puts back into user this object's own sets that the sender had not seen; true when
    // there was one, and so the sender needs this object's configuration.
    // A set is unseen when the sender's "seen" count of this object is below the set's.
    using SeenCounts = std::map<std::uint64_t, std::uint64_t>; // writer id -> sets seen
    bool keepUnseenOwnSets_(JxJsonValue& user, const SeenCounts& senderSaw) const;
    static SeenCounts seenCountsOf_(const JxJsonValue& meta);
    // Puts back into user the values of this object's user layer at paths that neither the
    // sender's touched list nor user holds (nor a parent of them); true when there was one.
    bool keepUnheardPaths_(JxJsonValue& user, const TouchedSet& senderHeard) const;
    // The shared per-object signal of a channel name, made on first request; null when
    // it cannot be made.
    std::shared_ptr<ipc::Signal<std::uint64_t, JxString>> configChannel_(const JxString& name);
    TouchedSet touchedPaths_() const;
    bool isUserConfigDirty_() const;
    void setUserConfigSaveDelay_(int ms);

    // One exposed method as its request handler holds it.
    struct Exposure {
        JxRemoteObject* object;
        std::shared_ptr<std::atomic<bool>> alive;
        jx::atomic::Thread* thread; // the object's thread when it was exposed
        std::function<bool()> handler;
        JxString method;
    };
    // The request handler: posts the method to the object's thread, where each request
    // runs on a pool fiber of its own, so a handler that suspends (a nested wait, a
    // fiber sleep) holds up no later request of its method; a refused post is tried again
    // on a later turn until the object is gone. On a thread without an application (a
    // handler there cannot suspend) it runs at once.
    // What one request carries besides the caller's name.
    struct Request {
        std::uint64_t callId = 0;
        std::uint32_t callerPid = 0;
        ipc::detail::RpcDeadline deadline; // as the caller sent it; none from older peers
    };
    static void deliverRpc_(const std::shared_ptr<const Exposure>& exposure, const Request& request,
                            JxString callerName);
    // Runs the handler and answers; a handler that throws answers nothing. A request whose
    // caller's deadline has passed is dropped unanswered, without running the handler.
    void dispatchRpc_(const std::function<bool()>& handler, const JxString& method, const Request& request);
    // Pushes the reply into the caller's reply queue. The queue is the caller's (its
    // endpoint made it): one that does not exist, or whose caller is dead, is never made
    // here, and the reply is dropped. A full ring is tried again for 100 ms, then the
    // reply is dropped with a warning. Opened queues are
    // cached, at most kReplyQueueCacheCap of them (each maps some 400 KB): opening one
    // drops those of callers that have died, then the least recently used beyond the cap.
    void pushRpcReply_(const JxString& method, std::uint64_t callId, std::uint32_t callerPid, std::uint32_t callerSpace,
                       bool ok, const JxString& error, const bool& value);
    // Logs a reply that could not be pushed, at most once a second.
    void reportDroppedReply_(const JxString& queueName, const std::string& why);

    // For tests: the held subscription ids, the cached reply-queue names, a smaller cap.
    std::vector<std::uint64_t> subscriptionIds_() const;
    std::vector<JxString> replyQueueNames_() const;
    void setReplyQueueCacheCap_(std::size_t cap);

    template <std::uint32_t N>
    std::uint64_t exposeRpcImpl_(const JxString& method, std::function<bool()> handler, bool drainAtStart);
    static void postRequest_(const std::shared_ptr<const Exposure>& exposure, const Request& request,
                             const JxString& callerName, const std::shared_ptr<std::atomic<bool>>& taken);
    // On the object's own thread: the request on a fiber of its own.
    static void postHere_(JxCoreApplication* app, const std::shared_ptr<const Exposure>& exposure,
                          const Request& request);

    bool loadConfigLayers_();
    void mergeConfigLayers_();
    void ensureConfigDirs_() const;
    void scheduleUserConfigSave_();
    void saveUserConfigNow_();
    // The user layer as the file should hold it (metadata left out), written under the
    // user folder's lock after taking in what others wrote there (see saveUserConfig).
    bool writeUserLayer_(int format);
    // Takes into the user layer the paths where the file differs from fileBase_ and this
    // object did not change the value since; true when the layer changed.
    bool takeFileChanges_(const JxJsonValue& file);
    void runReloaders_(Deferred& deferred);
    // After a factory operation changed a layer: merges, publishes, runs the reloaders;
    // true when the merged configuration changed.
    bool remergeAfterFactory_(Deferred& deferred, JxJsonObject& copy);
    void publishConfig_();
    void connectConfigChannel_();
    void disconnectConfigChannel_();
    static void onConfigMessage_(JxRemoteObject* object, const std::shared_ptr<std::atomic<bool>>& alive,
                                 std::uint64_t senderId, JxString text);
    static void postConfigMessage_(JxRemoteObject* object, const std::shared_ptr<std::atomic<bool>>& alive,
                                   std::uint64_t senderId, const JxString& text);
    template <class T>
    void bindValue_(const JxString& path, T& member, const T& defaultValue, std::function<void(const T&)> hook);
    template <class T>
    void applyPeerValue_(const JxString& path, T* member, std::uint64_t senderId, const T& value);
    JxString bindingId_(const JxString& path) const;
    bool configValueFrom_(const JxString& path, bool defaultValue) const;

    using ReplyPush = std::function<ipc::IpcStatus(std::uint64_t, bool, const JxString&, bool)>;
    struct ReplyQueue {
        std::shared_ptr<void> queue;
        std::shared_ptr<const ReplyPush> push; // shared, so a reply takes it without a copy
        JxString name;
        std::uint32_t pid = 0;
        std::uint64_t lastUse = 0;
    };
    // A reply queue by what its name is made of, so a reply builds no name once its
    // queue is open.
    struct ReplyKey {
        JxString method;
        std::uint32_t pid = 0;
        std::uint32_t space = 0;
        int capacity = 0;
    };
    struct ReplyKeyView {
        std::string_view method;
        std::uint32_t pid = 0;
        std::uint32_t space = 0;
        int capacity = 0;
    };
    struct ReplyKeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            if (a.pid != b.pid) {
                return a.pid < b.pid;
            }
            if (a.space != b.space) {
                return a.space < b.space;
            }
            if (a.capacity != b.capacity) {
                return a.capacity < b.capacity;
            }
            return std::string_view(a.method) < std::string_view(b.method);
        }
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
    TouchedSet touchedKeys_;
    // Paths this object set since its layers were loaded or reset, each with the number of
    // its set (ownSetCount_ then). Every publish says how many of each writer's sets its
    // configuration holds ("seen"); a receipt whose sender had not seen this object's last
    // set of a path keeps this object's value and sends the whole again, so a writer's
    // later set is never replaced by an older value, whatever the interleaving.
    std::map<JxString, std::uint64_t> ownSets_;
    std::uint64_t ownSetCount_ = 0;
    SeenCounts seenCounts_; // other writers' set counts that this configuration holds
    // The user file as this object last read or wrote it: a save tells from it what other
    // processes wrote since.
    JxJsonValue fileBase_;
    bool publishingReset_ = false; // the reset's publish tells receivers to drop theirs
    bool remoteConfigEnabled_ = false;
    std::uint64_t senderId_ = 0;
    std::unique_ptr<ipc::Signal<std::uint64_t, JxString>> configSignal_; // "__config__|" + name
    ipc::SignalSubscription configSubscription_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t nextSubscriptionId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<IIpcSubscription>> subscriptions_;
    mutable JxSharedMutex replyLock_{0};
    std::map<ReplyKey, ReplyQueue, ReplyKeyLess> replyQueues_;
    std::uint64_t replyUses_ = 0; // the clock of lastUse
    std::size_t replyCacheCap_ = kReplyQueueCacheCap;
    std::map<JxString, ConfigBinding> configBindings_;
    std::map<JxString, std::shared_ptr<ipc::Signal<std::uint64_t, JxString>>> bindingChannels_;
    JxTimer* saveTimer_ = nullptr;
    bool userConfigDirty_ = false;
    int saveDelayMs_ = 100;
    std::size_t lastTooLargeSize_ = 0;      // the warning is given once per size
    std::set<std::uint64_t> badSenders_;    // senders of unreadable texts, logged once
    std::atomic<std::uint64_t> droppedReplies_{0};  // since the last report
    std::atomic<std::uint64_t> dropReportedNs_{0};  // os::counterNs of the last report
};

} // namespace jx
