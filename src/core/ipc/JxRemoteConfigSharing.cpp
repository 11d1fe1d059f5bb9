// Sharing the configuration of JxRemoteObject between the processes that host an object of
// the same name: touched paths, the "__jxconfig__" metadata, publishing and receiving.
#include "core/ipc/JxRemoteObject.h"

#include "core/ipc/PayloadCodec.h"
#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

namespace jx {
namespace {

// Shares the whole configuration as one JSON text stamped with the touched paths and, for each
// writer, how many of its sets the sender holds. A received text is moved to the object's thread,
// stripped of that metadata and compared with the lower layers to recover a user layer. Values the
// sender did not know of are then put back, and the result is merged, saved and, if the sender
// lacked something, published again. The state is guarded by objectMutex_; hooks and signals run
// after it is released.
constexpr const char* kConfigSharingLog = "jx.core.ipc.config";
// A receipt refused by a saturated object thread is offered again after this long.
constexpr std::int64_t kConfigRepostMicros = 5000;
constexpr std::size_t kMaxConfigText = JxRemoteObject::kMaxConfigTextBytes;
// Stops the build if the payload size changes without the public limit that setConfigValue checks
// against.
static_assert(kMaxConfigText == ipc::detail::kPayloadCapacity - 8 - 4, "the payload: sender id, length, text");
// In the metadata of a reset's publish: what receivers set before it goes too.
constexpr const char* kResetMetaKey = "reset";
// In the metadata: writer id (16 hexadecimal digits) -> how many of its sets it holds.
constexpr const char* kSeenMetaKey = "seen";
// Writers whose counts a configuration keeps; one past it drops the lowest id, whose
// owner then only sends its configuration once more.
constexpr std::size_t kMaxSeenWriters = 64;

// Fills the digits from the right and pads with zeros, so 255 becomes fourteen zeros followed by
// "ff". The fixed width is what writerId requires when reading the key back.
JxString writerKey(std::uint64_t id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, id >>= 4) {
        out[static_cast<std::size_t>(i)] = kDigits[id & 0xf];
    }
    return JxString(std::move(out));
}

// Accepts exactly what writerKey writes: 16 digits, lower case only. On false, out may hold a
// partial value and must not be used.
bool writerId(std::string_view key, std::uint64_t& out)
{
    if (key.size() != 16) {
        return false;
    }
    out = 0;
    for (const char c : key) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        out = (out << 4) | static_cast<std::uint64_t>(digit);
    }
    return true;
}

} // namespace

// Adds the path of each value that is not an object: {"a":{"b":1,"c":[2]}} gives a/b and a/c.
// Arrays count as single values, and an empty object adds nothing. The metadata key is skipped at
// every depth.
void JxRemoteObject::collectLeafPaths_(const JxJsonValue& value, const JxString& prefix, TouchedSet& set)
{
    if (value.isObject()) {
        for (const auto& [key, child] : value.asObject()) {
            if (key == kConfigMetaKey) {
                continue;
            }
            collectLeafPaths_(child, prefix.empty() ? key : prefix + "/" + key, set);
        }
        return;
    }
    if (!prefix.empty()) {
        const JxString path = normalizePath_(prefix);
        if (!path.empty()) {
            set[path] = true;
        }
    }
}

// Takes either the metadata object or the list inside it. Paths are added to the set without
// clearing it, and elements that are not strings or normalize to nothing are skipped.
void JxRemoteObject::collectTouchedList_(const JxJsonValue& meta, TouchedSet& set)
{
    if (meta.isObject()) {
        collectTouchedList_(meta.asObject().value(kConfigTouchedKey), set);
        return;
    }
    if (!meta.isArray()) {
        return;
    }
    for (const JxJsonValue& element : meta.asArray()) {
        if (element.isString()) {
            const JxString path = normalizePath_(element.toString());
            if (!path.empty()) {
                set[path] = true;
            }
        }
    }
}

// Matches the exact path only: with "a" in the set, "a/b" is not touched.
bool JxRemoteObject::isTouched_(const TouchedSet* set, const JxString& path)
{
    if (set == nullptr) {
        return false;
    }
    const JxString p = normalizePath_(path);
    return !p.empty() && set->count(p) != 0;
}

// Removes the metadata so that it never enters the user layer. A null set strips it without
// collecting the paths.
void JxRemoteObject::takeConfigMeta_(JxJsonValue& config, TouchedSet* set)
{
    if (!config.isObject() || !config.asObject().contains(kConfigMetaKey)) {
        return;
    }
    JxJsonObject rest = config.toObject();
    if (set != nullptr) {
        collectTouchedList_(rest.value(kConfigMetaKey), *set);
    }
    (void)rest.erase(kConfigMetaKey);
    config = JxJsonValue(std::move(rest));
}

// Writes the metadata into the given configuration only; the object's own layers stay free of it.
void JxRemoteObject::stampConfigMeta_(JxJsonValue& config) const
{
    ensureObject_(config);
    JxJsonArray touched;
    for (const auto& [path, flag] : touchedKeys_) {
        const JxString p = normalizePath_(path);
        if (!p.empty()) {
            touched.push_back(JxJsonValue(p));
        }
    }
    JxJsonObject meta;
    meta[kConfigTouchedKey] = JxJsonValue(std::move(touched));
    meta["v"] = JxJsonValue(1);
    // Left out while there is nothing to report. A receiver then finds no count for itself and
    // treats its own sets as unseen.
    if (ownSetCount_ != 0 || !seenCounts_.empty()) {
        JxJsonObject seen;
        for (const auto& [writer, count] : seenCounts_) {
            seen[writerKey(writer)] = JxJsonValue(static_cast<long long>(count));
        }
        // Written after the counts of others, so this object's current count is the one that
        // stands under its id.
        if (ownSetCount_ != 0) {
            seen[writerKey(senderId_)] = JxJsonValue(static_cast<long long>(ownSetCount_));
        }
        meta[kSeenMetaKey] = JxJsonValue(std::move(seen));
    }
    if (publishingReset_) {
        meta[kResetMetaKey] = JxJsonValue(true);
    }
    JxJsonObject copy = config.toObject();
    (void)copy.insert_or_assign(kConfigMetaKey, JxJsonValue(std::move(meta)));
    config = JxJsonValue(std::move(copy));
}

// Fills only paths that are absent, so a configured value wins over a binding's default.
void JxRemoteObject::applyBindingDefaults_(JxJsonValue& config) const
{
    for (const auto& [id, binding] : configBindings_) {
        JxJsonValue found;
        const JxString path = normalizePath_(binding.path);
        if (path.empty() || valueAtPath_(config, path, found)) {
            continue;
        }
        JxJsonDocument doc(std::move(config));
        doc.findOrCreate(path) = binding.defaultValue;
        // The document took the tree over by move, so it has to come back before the next binding
        // looks into it.
        config = std::move(doc.root());
    }
}

// Merges the global layer, then the local one, then fills the gaps with binding defaults. The user
// layer is left out on purpose: onRemoteConfig_ compares a received configuration with this to
// find what belongs to the user layer.
JxJsonValue JxRemoteObject::baseConfig_() const
{
    JxJsonObject base;
    if (globalConfig_.isObject()) {
        mergeObjectInto_(base, globalConfig_.asObject());
    }
    if (localConfig_.isObject()) {
        mergeObjectInto_(base, localConfig_.asObject());
    }
    JxJsonValue out(std::move(base));
    applyBindingDefaults_(out);
    return out;
}

// Keeps what differs from the base or was touched. Received {"a":1,"b":{"c":2,"d":3}} against base
// {"a":1,"b":{"c":5,"d":3}} gives {"b":{"c":2}}; with "a" touched, "a":1 stays too. Returns false,
// with out unset, when nothing remains. Keys found only in the base are not reported.
bool JxRemoteObject::diffAgainstBase_(const JxJsonValue& received, const JxJsonValue& base, JxJsonValue& out,
                                      const TouchedSet* set, const JxString& path)
{
    if (received.isObject()) {
        // A touched object, or one with no object to compare with, is taken whole. The root has an
        // empty path and so is never taken as touched.
        if ((!path.empty() && isTouched_(set, path)) || !base.isObject()) {
            out = received;
            return true;
        }
        JxJsonObject result;
        static const JxJsonValue kNull;
        for (const auto& [key, value] : received.asObject()) {
            const auto& baseObject = base.asObject();
            auto it = baseObject.find(std::string_view(key));
            // A key missing from the base is compared with null, so a received null there is
            // dropped unless its path is touched.
            const JxJsonValue& childBase = it == baseObject.end() ? kNull : it->second;
            JxJsonValue childOut;
            if (diffAgainstBase_(value, childBase, childOut, set, path.empty() ? key : path + "/" + key)) {
                (void)result.insert_or_assign(key, std::move(childOut));
            }
        }
        if (result.empty()) {
            return false;
        }
        out = JxJsonValue(std::move(result));
        return true;
    }
    if (received.equals(base) && !isTouched_(set, path)) {
        return false;
    }
    out = received;
    return true;
}

// Sends the merged configuration with binding defaults, not the user layer alone; the receiver
// subtracts its own base. setConfigValue measures the same compact text that publishConfig_ sends,
// so both judge the same size.
JxString JxRemoteObject::buildConfigMessage_(int format) const
{
    JxJsonValue config(mergedConfig_.toObject());
    applyBindingDefaults_(config);
    stampConfigMeta_(config);
    JxString text;
    JxJsonDocument::toJson(config, text, format == 1 ? JxJsonDocument::Indented : JxJsonDocument::Compact);
    return text;
}

// Expects objectMutex_ to be held, since it reads the layers and the set counts; the callers here
// also check remoteConfigEnabled_ first.
void JxRemoteObject::publishConfig_()
{
    const JxString text = buildConfigMessage_(0);
    if (text.size() > kMaxConfigText) {
        // Not sent (peers keep what they had), but said once per size so it can be found.
        if (lastTooLargeSize_ != text.size()) {
            lastTooLargeSize_ = text.size();
            JX_LOG_WARNING(kConfigSharingLog) << "configuration of " << objectName() << " not shared: " << text.size()
                                       << " bytes of text, the channel carries " << kMaxConfigText;
        }
        return;
    }
    // Cleared once the text fits, so a later overflow of the same size is logged again.
    lastTooLargeSize_ = 0;
    // A Busy or CutShort publish reached no peer: say so, since nothing else will.
    if (const ipc::IpcStatus sent = configSignal_->publish(senderId_, text); !sent) {
        JX_LOG_WARNING(kConfigSharingLog) << "configuration of " << objectName() << " not shared: " << sent.text();
    }
}

// Asking for the current state does nothing, so a repeated call does not drop and rebuild the
// subscription.
void JxRemoteObject::setRemoteConfigEnabled(bool on)
{
    std::lock_guard lock(objectMutex_);
    if (on == remoteConfigEnabled_) {
        return;
    }
    remoteConfigEnabled_ = on;
    if (on) {
        connectConfigChannel_();
    } else {
        disconnectConfigChannel_();
    }
}

bool JxRemoteObject::remoteConfigEnabled() const
{
    std::lock_guard lock(objectMutex_);
    return remoteConfigEnabled_;
}

void JxRemoteObject::connectConfigChannel_()
{
    // The old subscription ends before the new one begins, so a message is not delivered through
    // both.
    configSubscription_.disconnect();
    ipc::detail::ScopedThreadClientId as(address_.object);
    configSubscription_ = configSignal_->connect(
        [this, alive = alive_](std::uint64_t senderId, JxString text) {
            onConfigMessage_(this, alive, senderId, std::move(text));
        },
        true, 0);
}

void JxRemoteObject::disconnectConfigChannel_()
{
    configSubscription_.disconnect();
}

// Tests the flag before touching the object, which may be gone, and drops the object's own
// messages. From another thread the text is posted to the object's thread; otherwise, or if that
// thread is missing or has ended, it is handled at once.
void JxRemoteObject::onConfigMessage_(JxRemoteObject* object, const std::shared_ptr<std::atomic<bool>>& alive,
                                      std::uint64_t senderId, JxString text)
{
    if (!alive || !alive->load(std::memory_order_acquire) || senderId == object->senderId_) {
        return;
    }
    atomic::Thread* target = object->thread();
    if (target != nullptr && atomic::Thread::isAlive(target) &&
        !atomic::Thread::sameThread(target, atomic::Thread::current())) {
        postConfigMessage_(object, alive, senderId, text);
        return;
    }
    object->onRemoteConfig_(senderId, text);
}

void JxRemoteObject::postConfigMessage_(JxRemoteObject* object, const std::shared_ptr<std::atomic<bool>>& alive,
                                        std::uint64_t senderId, const JxString& text)
{
    atomic::Thread* target = object->thread();
    if (!alive->load(std::memory_order_acquire) || !atomic::Thread::isAlive(target)) {
        return;
    }
    auto task = [object, alive, senderId, text] {
        // Tested again when the task runs, since the object may be destroyed while it waits.
        if (alive->load(std::memory_order_acquire)) {
            object->onRemoteConfig_(senderId, text);
        }
    };
    // Pending runs it later all the same: only a refusal (the task destroyed) is retried,
    // and only while the thread still runs.
    if (target->post(task) != atomic::PostResult::Refused || !target->isRunning()) {
        return;
    }
    // Refused by a saturated pool: the channel will not repeat the message, so offer it
    // again on a later turn rather than lose it.
    JxCoreApplication* here = JxCoreApplication::instance();
    // The timer calls this method again, which repeats the checks on the flag and the thread, so
    // the offers go on until one is taken or either is gone. Without an application object there
    // is no timer, and the task is posted once more as Kept.
    if (here != nullptr) {
        (void)here->addTimer([object, alive, senderId, text] { postConfigMessage_(object, alive, senderId, text); },
                             kConfigRepostMicros, true, 2);
    } else {
        (void)target->post(std::move(task), atomic::PostAdmission::Kept);
    }
}

// Replaces the user layer with what the received text implies, then puts back what the sender
// could not have known. Must be called without objectMutex_ held, since it locks it and runs hooks
// and signals after releasing it.
void JxRemoteObject::onRemoteConfig_(std::uint64_t senderId, const JxString& text)
{
    Deferred deferred;
    JxJsonObject copy;
    {
        std::lock_guard lock(objectMutex_);
        JxJsonValue received = JxJsonDocument::fromJson(text).root();
        if (!received.isObject()) {
            // The insert succeeds only the first time, so each sender is logged once however many
            // bad texts it sends.
            if (badSenders_.insert(senderId).second) {
                JX_LOG_WARNING(kConfigSharingLog) << "configuration of " << objectName() << " from sender " << senderId
                                           << " is not a JSON object; ignored";
            }
            return;
        }
        // Paths are only added below, so a larger size at the end means that new ones arrived.
        const std::size_t before = touchedKeys_.size();
        SeenCounts senderSaw;
        TouchedSet senderHeard;
        bool reset = false;
        JxJsonValue meta;
        // Read before takeConfigMeta_ removes it. The sender's own list is kept apart, because
        // touchedKeys_ will hold both sides' paths afterwards.
        if (valueAtPath_(received, kConfigMetaKey, meta)) {
            senderSaw = seenCountsOf_(meta);
            collectTouchedList_(meta, senderHeard);
            JxJsonValue resetFlag;
            if (valueAtPath_(meta, kResetMetaKey, resetFlag) && resetFlag.isBool() && resetFlag.toBool()) {
                ownSets_.clear(); // a reset elsewhere wins over what was set here before it
                reset = true;
            }
        }
        // What the sender holds of others' sets this configuration now holds too (its own
        // sets included), except where this object keeps a later set of its own.
        for (const auto& [writer, count] : senderSaw) {
            if (writer == senderId_) {
                continue;
            }
            // A new writer starts at 0, and a count never goes back: holding 5 and receiving 3
            // keeps 5.
            std::uint64_t& held = seenCounts_[writer];
            held = std::max(held, count);
        }
        while (seenCounts_.size() > kMaxSeenWriters) {
            seenCounts_.erase(seenCounts_.begin());
        }
        // Has to come before the comparison: the sender's touched paths keep values that equal the
        // base, and the metadata must not be taken for configuration.
        takeConfigMeta_(received, &touchedKeys_);
        const JxJsonValue base = baseConfig_();
        JxJsonValue out;
        // Starts empty: if nothing differs from the base, the user layer becomes empty, apart from
        // what the next two steps restore.
        JxJsonValue user(JxJsonObject{});
        if (diffAgainstBase_(received, base, out, &touchedKeys_, JxString()) && out.isObject()) {
            user = out;
        }
        // A path the sender never heard of (one it did not see, say, from a file this
        // object loaded) is not one it dropped: its value stays, unless a reset says so.
        bool senderLacksOurs = !reset && keepUnheardPaths_(user, senderHeard);
        // The call stands on the left of the || so that it always runs; on the right it would be
        // skipped once senderLacksOurs is true, and the newer sets would not be restored.
        senderLacksOurs = keepUnseenOwnSets_(user, senderSaw) || senderLacksOurs;
        collectLeafPaths_(user, JxString(), touchedKeys_);
        // Nothing changed in value, so no hook or signal follows. New touched paths still need
        // saving, and a sender that lacks something still needs an answer.
        if (user == userConfig_) {
            if (touchedKeys_.size() != before) {
                scheduleUserConfigSave_();
            }
            if (senderLacksOurs && remoteConfigEnabled_) {
                publishConfig_();
            }
            return;
        }
        // Replaced only now, because both restoring steps and the comparison above read the
        // previous user layer.
        userConfig_ = std::move(user);
        mergeConfigLayers_();
        // Comes after the merge, since the message is built from mergedConfig_.
        if (senderLacksOurs && remoteConfigEnabled_) {
            publishConfig_(); // the sender's publish replaced ours on the channel
        }
        scheduleUserConfigSave_();
        runReloaders_(deferred);
        copy = mergedConfig_.toObject();
    }
    for (const auto& fn : deferred) {
        fn();
    }
    configChanged(copy);
    remoteConfigReceived(senderId, copy);
}

// Puts back values of the current user layer that the received one lacks and the sender never
// listed as touched. A listed path that is missing counts as removed and stays removed. Returns
// true if anything was put back, which makes the caller publish.
bool JxRemoteObject::keepUnheardPaths_(JxJsonValue& user, const TouchedSet& senderHeard) const
{
    const auto heard = [&senderHeard](const JxString& path) {
        // Walks up the path, so for "a/b/c" an entry for "a/b" or "a" also counts as heard.
        for (std::string p = path; !p.empty();) {
            if (senderHeard.count(JxString(p)) != 0) {
                return true;
            }
            const std::size_t slash = p.rfind('/');
            if (slash == std::string::npos) {
                break;
            }
            p.resize(slash);
        }
        return false;
    };
    TouchedSet leaves;
    collectLeafPaths_(userConfig_, JxString(), leaves);
    bool kept = false;
    for (const auto& [path, flag] : leaves) {
        JxJsonValue mine;
        JxJsonValue theirs;
        // A value the sender supplied is left alone here, even if it differs from ours.
        if (heard(path) || valueAtPath_(user, path, theirs) || !valueAtPath_(userConfig_, path, mine)) {
            continue;
        }
        JxJsonDocument doc(std::move(user));
        doc.findOrCreate(path) = std::move(mine);
        user = std::move(doc.root());
        kept = true;
    }
    return kept;
}

// Entries with a malformed key, or a count that is not a positive integer, are skipped, so such a
// writer reads as unseen.
JxRemoteObject::SeenCounts JxRemoteObject::seenCountsOf_(const JxJsonValue& meta)
{
    SeenCounts out;
    JxJsonValue seen;
    if (!valueAtPath_(meta, kSeenMetaKey, seen) || !seen.isObject()) {
        return out;
    }
    for (const auto& [key, count] : seen.asObject()) {
        std::uint64_t writer = 0;
        if (writerId(std::string_view(key), writer) && count.isInteger() && count.toLongLong() > 0) {
            out[writer] = static_cast<std::uint64_t>(count.toLongLong());
        }
    }
    return out;
}

// Puts back this object's sets that are newer than the sender's count of them. With a set as
// number 3, b as number 5 and a count of 4, b is restored and a is left as received. Unlike
// keepUnheardPaths_, this overrides a value the sender did supply.
bool JxRemoteObject::keepUnseenOwnSets_(JxJsonValue& user, const SeenCounts& senderSaw) const
{
    // A sender that names no count of ours (an older one, or one that never heard of us)
    // saw none of our sets.
    const auto it = senderSaw.find(senderId_);
    const std::uint64_t saw = it == senderSaw.end() ? 0 : it->second;
    bool kept = false;
    for (const auto& [path, count] : ownSets_) {
        JxJsonValue mine;
        // A path that is no longer in the user layer has no value to restore, so it is passed
        // over.
        if (count <= saw || !valueAtPath_(userConfig_, path, mine)) {
            continue;
        }
        JxJsonDocument doc(std::move(user));
        doc.findOrCreate(path) = std::move(mine);
        user = std::move(doc.root());
        kept = true;
    }
    return kept;
}

// Raised after configChanged with the same merged copy, so a listener sees the resulting
// configuration, not the text the sender published.
void JxRemoteObject::remoteConfigReceived(std::uint64_t senderId, const JxJsonObject& config)
{
    emitSignal_("remoteConfigReceived", &JxRemoteObject::remoteConfigReceived, senderId, config);
}

} // namespace jx
