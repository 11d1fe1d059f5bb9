// Values of the configuration of JxRemoteObject: typed reads, setting one path, and
// members bound to a path that a peer can set over "__cfg__|" + path.
#include "core/ipc/JxRemoteObject.h"

#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/types/JxAny.h"
#include "core/types/JxJsonDocument.h"

#include <mutex>

namespace jx {
namespace {

// Reads typed values from the merged configuration, writes single paths into the user layer and
// keeps bound members in step with their path. A set changes userConfig_, rebuilds mergedConfig_,
// publishes it while sharing is on and runs the reloaders, all under objectMutex_. Hooks and
// signals wait until the lock is released. A text arriving on a path's own channel is converted,
// moved to the object's thread and then goes through the same setConfigValue as a local set.
constexpr const char* kBindingLog = "jx.core.ipc.config";

// Text to the binding's type; false when it does not convert.
bool fromText(const JxString& text, bool& out)
{
    // An empty result means the text did not convert; out is then left as it was.
    const JxAny converted = JxAny(text).convertTo<bool>();
    if (converted.isEmpty()) {
        return false;
    }
    out = converted.toBool();
    return true;
}

// Cannot fail. It exists so that bindValue_ can call fromText for either member type.
bool fromText(const JxString& text, JxString& out)
{
    out = text;
    return true;
}

} // namespace

// Takes no lock: the caller must hold objectMutex_, as configValue and bindValue_ do. Numbers
// count as true unless zero, so 0.5 gives true. Null, arrays, objects, a missing path and text
// that does not convert give the default.
bool JxRemoteObject::configValueFrom_(const JxString& path, bool defaultValue) const
{
    JxJsonValue v;
    if (!valueAtPath_(mergedConfig_, path, v)) {
        return defaultValue;
    }
    switch (v.type()) {
    case JxJsonValue::Bool: return v.toBool();
    case JxJsonValue::Integer: return v.toLongLong() != 0;
    case JxJsonValue::Double: return v.toDouble() != 0.0;
    case JxJsonValue::String: {
        bool out = defaultValue;
        return fromText(v.toString(), out) ? out : defaultValue;
    }
    default: return defaultValue;
    }
}

bool JxRemoteObject::configValue(const JxString& path, bool defaultValue) const
{
    std::lock_guard lock(objectMutex_);
    return configValueFrom_(path, defaultValue);
}

// Converts nothing, unlike the bool overload: a number stored at the path gives the default, not
// its text.
JxString JxRemoteObject::configValue(const JxString& path, const JxString& defaultValue) const
{
    std::lock_guard lock(objectMutex_);
    JxJsonValue v;
    return valueAtPath_(mergedConfig_, path, v) && v.isString() ? v.toString() : defaultValue;
}

// Returns false for a path that normalizes to nothing and for a set refused over its size. Setting
// the value already held returns true, but publishes nothing and raises no configChanged.
bool JxRemoteObject::setConfigValue(const JxString& path, const JxJsonValue& value, bool publish)
{
    const JxString p = normalizePath_(path);
    if (p.empty()) {
        return false;
    }
    Deferred deferred;
    JxJsonObject copy;
    bool changed = false;
    {
        std::lock_guard lock(objectMutex_);
        // The edit is made on a copy, so that the result can be compared with userConfig_ before
        // anything is replaced.
        JxJsonValue user = userConfig_;
        ensureObject_(user);
        JxJsonDocument doc(std::move(user));
        doc.findOrCreate(p) = value;
        // Only the user layer is compared. Setting a path to the value it already has from a lower
        // layer still counts as a change when the user layer lacks that path.
        changed = !(doc.root() == userConfig_);
        if (changed) {
            // Kept for the rollback below, since the size of the message is known only after the
            // layers are merged.
            const JxJsonValue before = userConfig_;
            const TouchedSet touchedBefore = touchedKeys_;
            const auto ownBefore = ownSets_;
            const std::size_t beforeSize = remoteConfigEnabled_ ? buildConfigMessage_(0).size() : 0;
            userConfig_ = std::move(doc.root());
            touchedKeys_[p] = true;
            // Numbers this set. After the third set its path holds 3, and a peer that reports
            // having seen 2 is known by keepUnseenOwnSets_ to lack it.
            ownSets_[p] = ++ownSetCount_;
            mergeConfigLayers_();
            // Merged before publishing, so that the peers get the new value. A text the
            // channel cannot carry would leave the peers without it and let their saves
            // write the file without it: while sharing is on such a set is refused (one
            // that shrinks an oversized configuration passes).
            const std::size_t size = remoteConfigEnabled_ ? buildConfigMessage_(0).size() : 0;
            // With a limit of L bytes, going from L-10 to L+5 is refused, while going from L+50 to
            // L+20 passes.
            if (size > kMaxConfigTextBytes && size > beforeSize) {
                // The user layer, touched paths and set numbers go back together, and the merge
                // then rebuilds mergedConfig_ from them. Leaving the count raised would announce a
                // set that no path carries.
                userConfig_ = before;
                touchedKeys_ = touchedBefore;
                ownSets_ = ownBefore;
                --ownSetCount_;
                mergeConfigLayers_();
                JX_LOG_WARNING(kBindingLog) << "configuration of " << objectName() << " not set at " << p << ": "
                                            << size << " bytes of text, the channel carries " << kMaxConfigTextBytes;
                return false;
            }
            scheduleUserConfigSave_();
            if (publish && remoteConfigEnabled_) {
                publishConfig_();
            }
            runReloaders_(deferred);
            // Copied under the lock, so configChanged gets the state of this set even if another
            // thread changes the configuration right after.
            copy = mergedConfig_.toObject();
        } else {
            // The path is still marked as set on purpose, so diffAgainstBase_ keeps it in the user
            // layer even where its value equals the base.
            touchedKeys_[p] = true;
        }
    }
    // Run without objectMutex_, because a hook may call configValue or setConfigValue, which lock
    // it themselves.
    for (const auto& fn : deferred) {
        fn();
    }
    if (changed) {
        configChanged(copy);
    }
    return true;
}

// Creates one channel per name and shares it between later bindings. The caller holds
// objectMutex_, which guards the map. A failure is not remembered, so the next binding of that
// name tries again.
std::shared_ptr<ipc::Signal<std::uint64_t, JxString>> JxRemoteObject::configChannel_(const JxString& name)
{
    auto it = bindingChannels_.find(name);
    if (it != bindingChannels_.end()) {
        return it->second;
    }
    try {
        auto channel = std::make_shared<ipc::Signal<std::uint64_t, JxString>>(&address_, name);
        bindingChannels_.emplace(name, channel);
        return channel;
    } catch (const std::exception&) {
        return nullptr; // the binding then works on local and whole changes only
    }
}

// Turns backslashes into slashes and trims them at both ends of the domain: domain
// "\Plant\Line1\", object "pump" and path "a/b" give "Plant/Line1/pump#a/b". A domain that is
// empty or only slashes gives "pump#a/b".
JxString JxRemoteObject::bindingId_(const JxString& path) const
{
    std::string d = domain_;
    for (char& c : d) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::size_t first = d.find_first_not_of('/');
    if (first == std::string::npos) {
        return address_.object + "#" + path;
    }
    const std::size_t last = d.find_last_not_of('/');
    return JxString(d.substr(first, last - first + 1)) + "/" + address_.object + "#" + path;
}

// Gives the member its current value, registers a reloader for later changes and subscribes to the
// path's channel. The reloader and the subscription keep the member's address, so the member must
// live as long as they can run. The hook is not called for the initial value.
template <class T>
void JxRemoteObject::bindValue_(const JxString& path, T& member, const T& defaultValue,
                                std::function<void(const T&)> hook)
{
    const JxString p = normalizePath_(path);
    // Without a usable path the member just takes its default; nothing is registered and it
    // follows no later change.
    if (p.empty()) {
        member = defaultValue;
        return;
    }
    std::shared_ptr<ipc::Signal<std::uint64_t, JxString>> channel;
    T* target = &member;
    {
        std::lock_guard lock(objectMutex_);
        // Takes no lock itself: it runs here, and later inside the reloader, with objectMutex_
        // already held.
        auto read = [this, p, defaultValue] {
            if constexpr (std::is_same_v<T, bool>) {
                return configValueFrom_(p, defaultValue);
            } else {
                JxJsonValue v;
                return valueAtPath_(mergedConfig_, p, v) && v.isString() ? v.toString() : defaultValue;
            }
        };
        member = read();
        ConfigBinding binding;
        binding.path = p;
        binding.id = bindingId_(p);
        binding.defaultValue = JxJsonValue(defaultValue);
        // Writes the member under the lock but only queues the hook, with its own copy of the
        // value. An unchanged value queues nothing, so a change to some other path does not fire
        // this hook.
        binding.reloader = [target, read, hook](Deferred& deferred) {
            T v = read();
            if (v == *target) {
                return;
            }
            *target = v;
            if (hook) {
                deferred.push_back([hook, v] { hook(v); });
            }
        };
        // The id is the key, so binding the same path again replaces the earlier reloader.
        configBindings_[binding.id] = std::move(binding);
        channel = configChannel_(JxString("__cfg__|") + p);
        // The message includes binding defaults, so publishing now lets peers learn of this path.
        if (remoteConfigEnabled_) {
            publishConfig_();
        }
    }
    if (!channel) {
        return;
    }
    try {
        ipc::detail::ScopedThreadClientId as(address_.object);
        auto sub = channel->connect(
            [this, alive = alive_, p, target](std::uint64_t senderId, JxString text) {
                // The shared flag is tested before anything is read through this, since the object
                // may already be gone. A message carrying this object's own sender id is its own
                // and is dropped.
                if (!alive->load(std::memory_order_acquire) || senderId == senderId_) {
                    return;
                }
                T value{};
                if (!fromText(text, value)) {
                    return;
                }
                // The value is applied on the object's thread. If there is none, it has ended, or
                // this is already that thread, the direct call below is used.
                atomic::Thread* owner = thread();
                if (owner != nullptr && atomic::Thread::isAlive(owner) &&
                    !atomic::Thread::sameThread(owner, atomic::Thread::current())) {
                    auto task = [this, alive, p, target, senderId, value] {
                        // Tested again because the object may be destroyed between posting and
                        // running.
                        if (alive->load(std::memory_order_acquire)) {
                            applyPeerValue_(p, target, senderId, value);
                        }
                    };
                    // A pending task runs later: posting it again would apply it twice.
                    if (owner->post(task) == atomic::PostResult::Refused) {
                        (void)owner->post(std::move(task), atomic::PostAdmission::Kept);
                    }
                    return;
                }
                applyPeerValue_(p, target, senderId, value);
            },
            false, 0);
        std::lock_guard lock(objectMutex_);
        const std::uint64_t id = nextSubscriptionId_++;
        subscriptions_[id] = std::make_shared<IpcSubscriptionHolder<ipc::SignalSubscription>>(std::move(sub));
    } catch (const std::exception&) {
        // As above: no per-path channel, the binding still follows the configuration.
    }
}

// An equal value stops here, which keeps peers from answering each other endlessly. The lock is
// released before setConfigValue, which takes it again; the member is only read here and gets the
// new value through its reloader.
template <class T>
void JxRemoteObject::applyPeerValue_(const JxString& path, T* member, std::uint64_t senderId, const T& value)
{
    {
        std::lock_guard lock(objectMutex_);
        if (*member == value) {
            return;
        }
    }
    (void)setConfigValue(path, JxJsonValue(value), true);
    remoteConfigValueReceived(senderId, path);
}

void JxRemoteObject::bindConfigValue(const JxString& path, bool& member, bool defaultValue,
                                     std::function<void(const bool&)> hook)
{
    bindValue_<bool>(path, member, defaultValue, std::move(hook));
}

void JxRemoteObject::bindConfigValue(const JxString& path, JxString& member, const JxString& defaultValue,
                                     std::function<void(const JxString&)> hook)
{
    bindValue_<JxString>(path, member, defaultValue, std::move(hook));
}

void JxRemoteObject::remoteConfigValueReceived(std::uint64_t senderId, const JxString& path)
{
    emitSignal_("remoteConfigValueReceived", &JxRemoteObject::remoteConfigValueReceived, senderId, path);
}

} // namespace jx
