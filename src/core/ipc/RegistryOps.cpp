#include "core/ipc/RegistryOps.h"

#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryLog.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/SweepLooks.h"
#include "core/ipc/Signal.h"
#include "core/os/ConsoleSignals.h"
#include "core/os/NamedEvent.h"
#include "core/os/Process.h"
#include "core/os/Time.h"
#include "core/runtime/JxIpcHeartbeat.h"
#include "core/runtime/JxLoopPoller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace jx::ipc::detail {
namespace {

// One kind's running heartbeats per domain. Never destroyed: the exit hooks use them.
struct HeartbeatRecords {
    std::mutex lock; // the kind's heartbeatRegistrationLock
    std::map<JxString, HeartbeatToken> tokens;
};

HeartbeatRecords& appsBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}
HeartbeatRecords& registryBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}
HeartbeatRecords& subscribersBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}
// Whether this process runs the kind's heartbeat for domain now.
bool beatRuns(HeartbeatRecords& records, const JxString& domain)
{
    std::lock_guard lock(records.lock);
    const auto it = records.tokens.find(domain);
    return it != records.tokens.end() && it->second->load(std::memory_order_acquire);
}

// Guarded by appsBeats().lock.
std::set<JxString>& touchedDomains()
{
    static auto* domains = new std::set<JxString>;
    return *domains;
}

// What this process put into a domain's registry and subscribers tables, so its
// heartbeats can put back an entry that a sweep or a damaged table lost. Guarded by
// lock, which comes before the tables' mutexes.
struct OwnChannel {
    JxString object, signal, shmName, typeName;
    std::uint64_t typeId = 0;
};
struct OwnSubscription {
    JxString object, signal, subscriberObject;
    std::uint32_t refCount = 0;
};
// Where a subscribers heartbeat's last walk of a domain's table found this process's
// entries, and how many processes share the table. While the table's change count holds
// (and the process holds the same subscriptions), a beat refreshes those entries only:
// nothing moved, so nothing of ours went and no entry of our pid came. It walks again
// after kBeatsPerWalk beats all the same.
struct BeatMemo {
    static constexpr std::uint32_t kBeatsPerWalk = 16;
    bool valid = false;
    std::uint64_t changes = 0;
    std::uint32_t count = 0;
    std::uint32_t processes = 0;
    std::uint32_t beatsLeft = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> slots; // (key, index), by key
};
struct OwnEntries {
    std::mutex lock;
    std::map<JxString, std::map<std::uint64_t, OwnChannel>> channels;           // domain -> key
    std::map<JxString, std::map<std::uint64_t, OwnSubscription>> subscriptions; // domain -> key
    std::map<JxString, BeatMemo> beatMemos;                                      // domain
};
std::atomic<std::uint64_t> gSubscriberBeatWalks{0};

OwnEntries& ownEntries()
{
    static auto* entries = new OwnEntries; // used by heartbeats until the process ends
    return *entries;
}

// How many processes share domain's subscribers table, as this process's subscribers beat
// last counted them; 0 where it has not (it subscribes to nothing there). Every process of
// the domain beats on the apps and channel tables too, so their sweeps are shared out
// among as many. Takes ownEntries().lock: not under a table's mutex.
std::uint32_t domainSharers(const JxString& domain)
{
    OwnEntries& own = ownEntries();
    std::lock_guard ownLock(own.lock);
    const auto memo = own.beatMemos.find(domain);
    return memo != own.beatMemos.end() && memo->second.valid ? memo->second.processes : 0;
}

// The registry-change channel of one domain; built in place, never moved, since the
// signal keeps a pointer to the address.
struct Notifier {
    explicit Notifier(const JxString& domain)
        : address{domain, reservedObjectName()}, signal(&address, registryChangedSignalName())
    {
    }
    ObjectAddress address;
    Signal<std::uint64_t> signal;
};

struct NotifierCache {
    std::mutex mutex;
    std::map<JxString, std::shared_ptr<Notifier>> byDomain;
};
NotifierCache& notifiers()
{
    static auto* cache = new NotifierCache;
    return *cache;
}

// Closes the registry-change channels (a publish in flight keeps its own reference). Each
// holds the notify events of the processes it woke last, ours among them: kept open
// until the process ends, such an event's file outlived it in the object folder.
void dropNotifiers_()
{
    NotifierCache& cache = notifiers();
    std::map<JxString, std::shared_ptr<Notifier>> old;
    {
        std::lock_guard lock(cache.mutex);
        old.swap(cache.byDomain);
    }
}

// Heartbeat passes run on whatever threads started them, and those may still run
// while the process ends. The exit hook closes this gate and waits for the pass under
// way, so none runs into the static destruction that follows. A reset of the registry
// state starts a new generation: passes of heartbeats started before it are refused,
// and it waits for the one under way, so none writes into the next object folder.
struct PassGate {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
    std::uint64_t generation = 0;
};
PassGate& passGate()
{
    static auto* gate = new PassGate; // read by passes until the process ends
    return *gate;
}

class HeartbeatPass {
public:
    explicit HeartbeatPass(std::uint64_t generation)
    {
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        admitted_ = !gate.closed && gate.generation == generation;
        gate.running += admitted_ ? 1 : 0;
    }
    ~HeartbeatPass()
    {
        if (!admitted_) {
            return;
        }
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        if (--gate.running == 0) {
            gate.idle.notify_all();
        }
    }
    HeartbeatPass(const HeartbeatPass&) = delete;
    HeartbeatPass& operator=(const HeartbeatPass&) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
};

// A pass waits at most one bounded table wait, so a few seconds are plenty.
constexpr auto kPassDrainLimit = std::chrono::seconds(3);

void ensureBeat(HeartbeatRecords& records, const JxString& domain, void (*beat)(const JxString&))
{
    std::lock_guard lock(records.lock);
    auto it = records.tokens.find(domain);
    if (it != records.tokens.end() && it->second->load(std::memory_order_acquire)) {
        return;
    }
    std::uint64_t generation = 0;
    {
        PassGate& gate = passGate();
        std::lock_guard gateLock(gate.mutex);
        generation = gate.generation;
    }
    // A heartbeat whose application went marks itself ended; this starts a new one.
    records.tokens[domain] = startHeartbeat_(kHeartbeatMs, [domain, beat, generation] {
        HeartbeatPass pass(generation);
        if (pass.admitted()) {
            beat(domain);
        }
    });
}

void stopBeats(HeartbeatRecords& records, bool forget)
{
    std::lock_guard lock(records.lock);
    for (auto& [domain, token] : records.tokens) {
        token->store(false, std::memory_order_release);
    }
    if (forget) {
        records.tokens.clear();
    }
}

// In a catch block: logs what was caught, once per kind.
void logCaught(RegistryFailure kind, const JxString& what) noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        logRegistryFailure_(kind, what + ": " + e.what());
    } catch (...) {
        logRegistryFailure_(kind, what);
    }
}

template <class Layout>
Layout* layoutOf(const std::shared_ptr<TableMapping>& mapping)
{
    return static_cast<Layout*>(mapping->data());
}

struct Stamp {
    std::uint32_t magic, version;
    std::size_t size;
    const char* kind;
};
constexpr Stamp stampOf(const AppsLayout*) { return {AppsTable::kMagic, AppsTable::kVersion, sizeof(AppsLayout), "apps"}; }
constexpr Stamp stampOf(const RegistryLayout*) { return {Registry::kMagic, Registry::kVersion, sizeof(RegistryLayout), "registry"}; }
constexpr Stamp stampOf(const SubscribersLayout*)
{
    return {Subscribers::kMagic, Subscribers::kVersion, sizeof(SubscribersLayout), "subscribers"};
}

// A table made empty again starts its change count somewhere new, so that no memo of
// the old one's entries can match it.
void seedChanges(AppsLayout*) {}
void seedChanges(RegistryLayout*) {}
void seedChanges(SubscribersLayout* l)
{
    l->changes = os::counterNs() | 1;
}

// Under the mutex: a header damaged since the table was opened (a crashed or buggy
// peer) leaves an empty table, which the heartbeats of every process refill. True when
// it did.
template <class Layout>
bool repairHeader(Layout* l)
{
    const Stamp stamp = stampOf(l);
    if (l->header.magic == stamp.magic && l->header.version == stamp.version) {
        return false;
    }
    std::memset(static_cast<void*>(l), 0, stamp.size);
    l->header.magic = stamp.magic;
    l->header.version = stamp.version;
    l->header.timestampsMarker = kTimestampsMarker;
    seedChanges(l);
    return true;
}

// Runs fn(layout) while holding the table's mutex; nothing when the table cannot be had
// or its mutex is not free (Try: at once; Wait: within kTableLockWaitMs). A damaged
// header is re-initialised first. Logs (once per kind) after the mutex is released.
template <class Layout, class Fn>
void withLocked(std::shared_ptr<TableMapping> table, LockMode mode, Fn&& fn)
{
    if (!table) {
        return;
    }
    bool repaired = false;
    {
        TableLock lock(table, mode);
        if (!lock.locked()) {
            if (mode == LockMode::Wait) {
                logRegistryFailure_(RegistryFailure::Busy, JxString("a ") + stampOf(static_cast<Layout*>(nullptr)).kind +
                                                               " table's mutex was not free within 2000 ms; the heartbeat tries again");
            }
            return;
        }
        Layout* l = layoutOf<Layout>(table);
        repaired = repairHeader(l);
        fn(l);
    }
    if (repaired) {
        logRegistryFailure_(RegistryFailure::Damaged, JxString("a ") + stampOf(static_cast<Layout*>(nullptr)).kind +
                                                          " table's header was damaged; re-initialised");
    }
}

// The keys of a table's entries, sorted: one beat's look-ups without a node per entry.
struct PresentKeys {
    std::vector<std::uint64_t> keys;
    std::size_t count(std::uint64_t key) const { return std::binary_search(keys.begin(), keys.end(), key) ? 1 : 0; }
};

std::uint64_t changesOf(const RegistryLayout*)
{
    return 0;
}
std::uint64_t changesOf(const SubscribersLayout* l)
{
    return l->changes;
}

// Whether memo still tells where this process's entries are: the same table (change
// count and entry count) and the same keys as ownKeys (sorted).
template <class Layout, class PidOf, class KeyOf>
bool memoHolds(const BeatMemo& memo, const Layout* l, std::uint32_t count, const std::vector<std::uint64_t>& ownKeys,
               std::uint32_t me, PidOf pidOf, KeyOf keyOf)
{
    if (!memo.valid || memo.beatsLeft == 0 || memo.changes != changesOf(l) || memo.count != count ||
        memo.slots.size() != ownKeys.size()) {
        return false;
    }
    for (std::size_t k = 0; k < ownKeys.size(); ++k) {
        const auto [key, slot] = memo.slots[k];
        if (key != ownKeys[k] || slot >= count || keyOf(l->entries[slot]) != key || pidOf(l->entries[slot]) != me) {
            return false;
        }
    }
    return true;
}

// The registry and subscribers heartbeats: try the mutex once, put the marker back,
// refresh this process's entries, putBack(layout, present, now) adds those of its own
// that are missing (present: the keys of the entries it found), then sweep when it is
// this beat's turn among the table's processes (SweepLooks::sweepsThisBeat), of which
// there are at least sharers. True when it has any entry. With a memo (and ownKeys, the
// keys this process holds) a beat that the memo covers refreshes its entries by index and
// walks nothing.
template <class Table, class PidOf, class KeyOf, class PutBack>
bool refreshOwnEntries(const JxString& domain, PidOf pidOf, KeyOf keyOf, PutBack putBack, BeatMemo* memo = nullptr,
                       const std::vector<std::uint64_t>* ownKeys = nullptr, std::uint32_t sharers = 0)
{
    bool any = false;
    withLocked<typename Table::Layout>(Table::open(domain), LockMode::Try, [&](typename Table::Layout* l) {
        const std::uint64_t now = os::tickMs();
        if (l->header.timestampsMarker != kTimestampsMarker) {
            l->header.timestampsMarker = kTimestampsMarker;
        }
        const std::uint32_t me = os::currentProcessId();
        const std::uint32_t count = clampedCount(l->header, Table::kCapacity);
        if (memo != nullptr && memoHolds(*memo, l, count, *ownKeys, me, pidOf, keyOf)) {
            for (const auto& slot : memo->slots) {
                l->entries[slot.second].lastSeenMs = now;
            }
            --memo->beatsLeft;
            any = !memo->slots.empty();
            if (SweepLooks::sweepsThisBeat(std::max(memo->processes, sharers))) {
                Table::sweepStale_(l, now);
            }
            return;
        }
        PresentKeys present;
        present.keys.reserve(count);
        std::vector<std::uint32_t> pids;
        pids.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            present.keys.push_back(keyOf(l->entries[i]));
            pids.push_back(pidOf(l->entries[i]));
            if (pidOf(l->entries[i]) == me) {
                l->entries[i].lastSeenMs = now;
                any = true;
            }
        }
        std::sort(present.keys.begin(), present.keys.end());
        any = putBack(l, present, now) || any;
        std::sort(pids.begin(), pids.end());
        const auto processes = static_cast<std::uint32_t>(std::unique(pids.begin(), pids.end()) - pids.begin());
        if (SweepLooks::sweepsThisBeat(std::max(processes, sharers))) {
            Table::sweepStale_(l, now);
        }
        if (memo != nullptr) {
            memo->slots.clear();
            const std::uint32_t after = clampedCount(l->header, Table::kCapacity);
            for (std::uint32_t i = 0; i < after; ++i) {
                if (pidOf(l->entries[i]) == me) {
                    memo->slots.emplace_back(keyOf(l->entries[i]), i);
                }
            }
            std::sort(memo->slots.begin(), memo->slots.end());
            memo->changes = changesOf(l);
            memo->count = after;
            memo->processes = processes;
            // Spread, so that the processes of a table do not all walk on one beat.
            constexpr std::uint32_t kHalf = BeatMemo::kBeatsPerWalk / 2;
            memo->beatsLeft = kHalf + static_cast<std::uint32_t>(os::counterNs() % kHalf);
            memo->valid = true;
            gSubscriberBeatWalks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    return any;
}

// Whether a fixed field holds text up to its first NUL (no copy: publishes compare many).
bool fieldHolds(const char* field, std::size_t capacity, const JxString& text)
{
    return text.size() < capacity && std::memcmp(field, text.data(), text.size()) == 0 && field[text.size()] == '\0';
}

void writeRegistryTexts(RegistryEntry& e, const JxString& domain, const JxString& object, const JxString& signal,
                        const JxString& shmName, const JxString& typeName)
{
    copyFixedString(e.shmName, sizeof e.shmName, shmName);
    copyFixedString(e.domain, sizeof e.domain, domain);
    copyFixedString(e.object, sizeof e.object, object);
    copyFixedString(e.signal, sizeof e.signal, signal);
    copyFixedString(e.typeName, sizeof e.typeName, typeName);
}

// The texts, and after them the stamp of the entry's process.
void writeSubscriberTexts(SubscriberEntry& e, const JxString& domain, const JxString& object,
                          const JxString& signal, const JxString& subscriberObject)
{
    copyFixedString(e.domain, sizeof e.domain, domain);
    copyFixedString(e.object, sizeof e.object, object);
    copyFixedString(e.signal, sizeof e.signal, signal);
    appendFixedString(e.signal, sizeof e.signal, subscriberObject);
    setSubscriberStamp(e, e.pid == os::currentProcessId() ? ownStartStamp() : startStamp(e.pid));
}

// Whether this beat of process me sweeps the apps table. A domain keeps kAppsPidSlots
// pids: their holders sweep every beat, each asking the system about every slot, so a
// dead holder goes within a beat. A process that holds no slot and gets none (its
// domain's are taken) sweeps only once a slot's tick looks stale, and then in turns with
// the domain's other sharers (a slot whose process runs but whose loop does not turn
// stays stale): with a thousand processes in a domain, each asking about the same slots
// every beat cost a tenth of their core.
bool appsSweepIsOurs(AppsLayout* l, std::uint32_t me, std::uint64_t domainKey, std::uint64_t now,
                     std::uint32_t sharers)
{
    bool ourDomainListed = false;
    bool staleTick = false;
    const std::uint32_t count = clampedCount(l->header, kAppsCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        const AppsEntry& e = l->entries[i];
        const std::uint32_t slots = std::min(e.pidCount, kAppsPidSlots);
        if (e.domainHash == domainKey) {
            ourDomainListed = true;
            if (slots < kAppsPidSlots) {
                return true;
            }
        }
        for (std::uint32_t j = 0; j < slots; ++j) {
            if (e.pids[j] == me) {
                return true;
            }
            staleTick = staleTick || tickLooksStale(e.pidLastSeenMs[j], now);
        }
    }
    return !ourDomainListed || (staleTick && SweepLooks::sweepsThisBeat(sharers));
}

// The body of touchDomain and of the apps heartbeat.
void touchApps(const JxString& domain, LockMode mode, bool writeMarker)
{
    const std::uint32_t sharers = domainSharers(domain);
    withLocked<AppsLayout>(AppsTable::open(), mode, [&](AppsLayout* l) {
        const std::uint64_t now = os::tickMs();
        if (writeMarker && l->header.timestampsMarker != kTimestampsMarker) {
            l->header.timestampsMarker = kTimestampsMarker;
        }
        const std::uint32_t me = os::currentProcessId();
        const std::uint64_t key = hash64(domain);
        const JxString regName = Registry::segmentName(domain);
        if (appsSweepIsOurs(l, me, key, now, sharers)) {
            AppsTable::sweepStale_(l, now);
        }
        const std::uint32_t count = clampedCount(l->header, kAppsCapacity);
        for (std::uint32_t i = 0; i < count; ++i) {
            AppsEntry& e = l->entries[i];
            if (e.domainHash != key) {
                continue;
            }
            e.lastSeenMs = now;
            copyFixedString(e.domain, sizeof e.domain, domain);
            copyFixedString(e.registryShmName, sizeof e.registryShmName, regName);
            e.pidCount = std::min(e.pidCount, kAppsPidSlots);
            for (std::uint32_t j = 0; j < e.pidCount; ++j) {
                if (e.pids[j] == me) {
                    e.pidLastSeenMs[j] = now;
                    return;
                }
            }
            if (e.pidCount < kAppsPidSlots) {
                e.pids[e.pidCount] = me;
                e.pidLastSeenMs[e.pidCount] = now;
                ++e.pidCount;
            }
            return;
        }
        if (count < kAppsCapacity) {
            AppsEntry& e = l->entries[count];
            std::memset(&e, 0, sizeof e);
            e.domainHash = key;
            e.lastSeenMs = now;
            e.pids[0] = me;
            e.pidLastSeenMs[0] = now;
            e.pidCount = 1;
            copyFixedString(e.domain, sizeof e.domain, domain);
            copyFixedString(e.registryShmName, sizeof e.registryShmName, regName);
            l->header.count = count + 1;
        }
    });
}

} // namespace

// --- registry ---

void Registry::ensureHeartbeat_(const JxString& domain)
{
    ensureBeat(registryBeats(), domain, &Registry::heartbeat);
}

void Registry::registerSignal(const JxString& domain, const JxString& object, const JxString& signal,
                              const JxString& shmName, std::uint64_t typeId, const JxString& typeName)
{
    try {
        ensureHeartbeat_(domain);
        AppsTable::touchDomain(domain);
        auto table = open(domain);
        if (!table) {
            return;
        }
        bool registered = false;
        bool owned = false;
        const std::uint64_t key = hash64(channelKeyText(domain, object, signal));
        // Opening a channel that is already listed as it is changes nothing: announcing it
        // would make every watcher rescan, and a watcher that opens channels while it
        // scans (a proxy browser) would then never stop.
        bool changed = false;
        bool reached = false;
        withLocked<RegistryLayout>(table, LockMode::Wait, [&](RegistryLayout* l) {
            reached = true;
            const std::uint64_t now = os::tickMs();
            const std::uint32_t me = os::currentProcessId();
            const std::uint32_t count = clampedCount(l->header, kCapacity);
            for (std::uint32_t i = 0; i < count && !registered; ++i) {
                RegistryEntry& e = l->entries[i];
                if (e.hash != key) {
                    continue;
                }
                changed = e.typeId != typeId;
                e.typeId = typeId;
                if (ownerLost(e.ownerPid, me, e.lastSeenMs, now, e.ownerStart)) {
                    changed = changed || e.ownerPid != me;
                    e.lastSeenMs = now;
                    e.ownerPid = me;
                    e.ownerStart = ownStartStamp();
                }
                writeRegistryTexts(e, domain, object, signal, shmName, typeName);
                registered = true;
                owned = e.ownerPid == me;
            }
            if (!registered && count < kCapacity) {
                RegistryEntry& e = l->entries[count];
                std::memset(reinterpret_cast<char*>(&e) + offsetof(RegistryEntry, ownerStart), 0,
                            sizeof e - offsetof(RegistryEntry, ownerStart));
                e.hash = key;
                e.typeId = typeId;
                e.lastSeenMs = now;
                e.ownerPid = me;
                e.ownerStart = ownStartStamp();
                writeRegistryTexts(e, domain, object, signal, shmName, typeName);
                l->header.count = count + 1;
                registered = true;
                owned = true;
                changed = true;
            }
        });
        if (reached && !registered) {
            logRegistryFailure_(RegistryFailure::Full, "the registry of domain \"" + domain + "\" is full (256 channels); " +
                                                           object + " " + signal + " is not listed until one goes");
        }
        // A full table or a busy mutex: our heartbeat adds the channel once it can.
        owned = owned || !registered;
        if (owned) {
            OwnEntries& own = ownEntries();
            std::lock_guard ownLock(own.lock);
            own.channels[domain][key] = OwnChannel{object, signal, shmName, typeName, typeId};
        }
        if (changed && !isRegistryChangedChannel(object, signal)) {
            notifyRegistryChangedBestEffort_(domain);
        }
    } catch (const std::exception& e) {
        logRegistryFailure_(RegistryFailure::Exception, JxString("registering a channel failed: ") + e.what());
    } catch (...) {
        logRegistryFailure_(RegistryFailure::Exception, "registering a channel failed");
    }
}

void Registry::heartbeat(const JxString& domain)
{
    try {
        std::map<std::uint64_t, OwnChannel> mine;
        // The channel table's processes are its owners, but every process of the domain
        // beats on it: its sweeps are shared out among them all, so that a thousand
        // subscribers do not each ask about the same owners every beat.
        const std::uint32_t sharers = domainSharers(domain);
        {
            OwnEntries& own = ownEntries();
            std::lock_guard ownLock(own.lock);
            if (auto it = own.channels.find(domain); it != own.channels.end()) {
                mine = it->second;
            }
        }
        // A channel of ours that is missing went with a sweep or a damaged table: it is
        // put back, owned by us (one that another live process owns now is left to it).
        auto putBack = [&](RegistryLayout* l, const PresentKeys& present, std::uint64_t now) {
            bool added = false;
            for (const auto& [key, c] : mine) {
                const std::uint32_t count = clampedCount(l->header, kCapacity);
                if (present.count(key) != 0 || count >= kCapacity) {
                    continue;
                }
                RegistryEntry& e = l->entries[count];
                std::memset(&e, 0, sizeof e);
                e.hash = key;
                e.typeId = c.typeId;
                e.lastSeenMs = now;
                e.ownerPid = os::currentProcessId();
                e.ownerStart = ownStartStamp();
                writeRegistryTexts(e, domain, c.object, c.signal, c.shmName, c.typeName);
                l->header.count = count + 1;
                added = true;
            }
            return added;
        };
        if (refreshOwnEntries<Registry>(
                domain, [](const RegistryEntry& e) { return e.ownerPid; },
                [](const RegistryEntry& e) { return e.hash; }, putBack, nullptr, nullptr, sharers)) {
            notifyRegistryChangedBestEffort_(domain);
        }
        // Dead subscribers go too where no live process subscribes any more (so none runs
        // the subscribers' heartbeat): a publisher's pass sweeps their table as well. Not
        // where this process runs that heartbeat itself: it sweeps the table already, and a
        // second try of its mutex in the same turn cost a thousand subscribers of a channel
        // as much again.
        if (beatRuns(subscribersBeats(), domain)) {
            return;
        }
        withLocked<SubscribersLayout>(Subscribers::open(domain), LockMode::Try, [](SubscribersLayout* l) {
            if (SweepLooks::sweepsThisBeat(clampedCount(l->header, Subscribers::kCapacity))) {
                Subscribers::sweepStale_(l, os::tickMs());
            }
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

// --- apps ---

void AppsTable::ensureHeartbeat_(const JxString& domain)
{
    installExitHooks_();
    ensureBeat(appsBeats(), domain, &AppsTable::heartbeat);
}

void AppsTable::touchDomain(const JxString& domain)
{
    try {
        rememberDomain_(domain);
        ensureHeartbeat_(domain);
        touchApps(domain, LockMode::Wait, false);
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

void AppsTable::heartbeat(const JxString& domain)
{
    try {
        touchApps(domain, LockMode::Try, true);
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

void AppsTable::removeProcess(const JxString& domain, LockMode mode)
{
    try {
        withLocked<AppsLayout>(open(), mode, [&](AppsLayout* l) {
            const std::uint64_t now = os::tickMs();
            sweepStale_(l, now);
            const std::uint32_t me = os::currentProcessId();
            const std::uint64_t key = hash64(domain);
            const std::uint32_t count = clampedCount(l->header, kCapacity);
            for (std::uint32_t i = 0; i < count; ++i) {
                AppsEntry& e = l->entries[i];
                if (e.domainHash != key) {
                    continue;
                }
                e.pidCount = std::min(e.pidCount, kAppsPidSlots);
                if (e.pidCount == 0) {
                    removeAt_(l, i);
                    return;
                }
                for (std::uint32_t j = 0; j < e.pidCount; ++j) {
                    if (e.pids[j] != me) {
                        continue;
                    }
                    const std::uint32_t last = e.pidCount - 1;
                    if (j != last) {
                        e.pids[j] = e.pids[last];
                        e.pidLastSeenMs[j] = e.pidLastSeenMs[last];
                    }
                    e.pidCount = last;
                    if (e.pidCount == 0) {
                        removeAt_(l, i);
                    } else {
                        e.lastSeenMs = now;
                    }
                    return;
                }
                e.lastSeenMs = now;
                return;
            }
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

// --- subscribers ---

void Subscribers::ensureHeartbeat_(const JxString& domain)
{
    ensureBeat(subscribersBeats(), domain, &Subscribers::heartbeat);
}

bool Subscribers::addSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                std::uint32_t pid, const JxString& subscriberObject)
{
    bool full = false;
    try {
        ensureHeartbeat_(domain);
        const std::uint64_t key = subscriberKey_(domain, object, signal, pid, subscriberObject);
        // Held over the table's mutex, so a heartbeat never puts back what is being
        // given back.
        OwnEntries& own = ownEntries();
        std::lock_guard ownLock(own.lock);
        if (pid == os::currentProcessId()) {
            OwnSubscription& mine = own.subscriptions[domain][key];
            mine.object = object;
            mine.signal = signal;
            mine.subscriberObject = subscriberObject;
            if (mine.refCount != 0xFFFFFFFFu) {
                ++mine.refCount;
            }
        }
        withLocked<SubscribersLayout>(open(domain), LockMode::Wait, [&](SubscribersLayout* l) {
            const std::uint64_t now = os::tickMs();
            // The heartbeats sweep; an add sweeps only to make room.
            if (clampedCount(l->header, kCapacity) >= kCapacity) {
                sweepStale_(l, now);
            }
            const std::uint32_t count = clampedCount(l->header, kCapacity);
            for (std::uint32_t i = 0; i < count; ++i) {
                SubscriberEntry& e = l->entries[i];
                if (e.keyHash != key) {
                    continue;
                }
                e.lastSeenMs = now;
                e.pid = pid;
                if (e.refCount != 0xFFFFFFFFu) {
                    ++e.refCount;
                }
                writeSubscriberTexts(e, domain, object, signal, subscriberObject);
                ++l->changes;
                return;
            }
            if (count < kCapacity) {
                SubscriberEntry& e = l->entries[count];
                std::memset(reinterpret_cast<char*>(&e) + offsetof(SubscriberEntry, domain), 0,
                            sizeof e - offsetof(SubscriberEntry, domain));
                e.keyHash = key;
                e.lastSeenMs = now;
                e.pid = pid;
                e.refCount = 1;
                writeSubscriberTexts(e, domain, object, signal, subscriberObject);
                l->header.count = count + 1;
                ++l->changes;
            } else {
                full = true;
            }
        });
        if (full && pid == os::currentProcessId()) {
            // Refused: the connect fails, and no heartbeat puts it back later.
            auto& byKey = own.subscriptions[domain];
            if (auto it = byKey.find(key); it != byKey.end() && it->second.refCount != 0xFFFFFFFFu &&
                                           --it->second.refCount == 0) {
                byKey.erase(it);
            }
        }
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
    return !full;
}

void Subscribers::removeSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                   std::uint32_t pid, const JxString& subscriberObject)
{
    try {
        const std::uint64_t key = subscriberKey_(domain, object, signal, pid, subscriberObject);
        OwnEntries& own = ownEntries();
        std::lock_guard ownLock(own.lock);
        if (auto d = own.subscriptions.find(domain); d != own.subscriptions.end()) {
            if (auto it = d->second.find(key); it != d->second.end() && --it->second.refCount == 0) {
                d->second.erase(it);
            }
        }
        withLocked<Layout>(open(domain), LockMode::Wait, [&](Layout* l) {
            sweepStale_(l, os::tickMs());
            const std::uint32_t count = clampedCount(l->header, kCapacity);
            for (std::uint32_t i = 0; i < count; ++i) {
                SubscriberEntry& e = l->entries[i];
                if (e.keyHash != key) {
                    continue;
                }
                if (e.refCount <= 1) {
                    removeAt_(l, i);
                } else {
                    --e.refCount;
                }
                return;
            }
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

void Subscribers::subscriberPids(const JxString& domain, const JxString& object, const JxString& signal,
                                 std::vector<std::uint32_t>& out)
{
    out.clear();
    try {
        withLocked<Layout>(open(domain), LockMode::Wait, [&](Layout* l) {
            sweepStale_(l, os::tickMs());
            const std::uint32_t count = clampedCount(l->header, kCapacity);
            for (std::uint32_t i = 0; i < count; ++i) {
                const SubscriberEntry& e = l->entries[i];
                if (e.pid != 0 && fixedText(e.domain, sizeof e.domain) == domain &&
                    fixedText(e.object, sizeof e.object) == object &&
                    fixedText(e.signal, sizeof e.signal) == signal) {
                    out.push_back(e.pid);
                }
            }
        });
    } catch (...) {
        out.clear();
    }
}

namespace {

// The index's entries as they are, when its memo still holds: true with out filled. An
// entry whose tick looks stale sends the publish to the walk, which looks at it.
bool indexHolds(SubscribersLayout* l, std::uint64_t now, const ChannelIndex& index, std::vector<std::uint32_t>& out)
{
    const std::uint32_t count = clampedCount(l->header, Subscribers::kCapacity);
    if (!index.valid || index.changes != l->changes || index.count != count) {
        return false;
    }
    const std::uint32_t me = os::currentProcessId();
    for (std::size_t k = 0; k < index.slots.size(); ++k) {
        if (index.slots[k] >= count) {
            return false;
        }
        const SubscriberEntry& e = l->entries[index.slots[k]];
        if (e.keyHash != index.keys[k] || e.pid == 0 || e.refCount == 0 ||
            (e.pid != me && tickLooksStale(e.lastSeenMs, now))) {
            return false;
        }
    }
    out = index.pids;
    return true;
}

// Leaves one noted entry per process (its first), pids parallel to the slots. One is
// enough to look at: a process's heartbeat refreshes all of its entries at once, and a
// change to which entries there are moves the table's change count. A channel with many
// subscriptions in few processes then costs a publish one look per process.
void keepOnePerProcess(ChannelIndex& index, const std::vector<std::uint32_t>& pids)
{
    std::vector<std::size_t> order(pids.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pids[a] < pids[b]; });
    std::vector<std::uint32_t> slots;
    std::vector<std::uint64_t> keys;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || pids[order[k]] != pids[order[k - 1]]) {
            slots.push_back(index.slots[order[k]]);
            keys.push_back(index.keys[order[k]]);
        }
    }
    index.slots.swap(slots);
    index.keys.swap(keys);
}

} // namespace

void Subscribers::publishTargets(const JxString& domain, const JxString& object, const JxString& signal,
                                 std::vector<std::uint32_t>& out, ChannelIndex& index)
{
    out.clear();
    try {
        bool looked = false;
        withLocked<Layout>(open(domain), LockMode::Wait, [&](Layout* l) {
            looked = true;
            const std::uint64_t now = os::tickMs();
            if (indexHolds(l, now, index, out)) {
                return;
            }
            ++index.walks;
            index.valid = false;
            index.slots.clear();
            index.keys.clear();
            const std::uint32_t me = os::currentProcessId();
            const bool timestamped = l->header.timestampsMarker == kTimestampsMarker;
            for (std::uint32_t i = 0; i < clampedCount(l->header, kCapacity);) {
                const SubscriberEntry& e = l->entries[i];
                if (e.pid == 0 || e.refCount == 0 || !fieldHolds(e.signal, sizeof e.signal, signal) ||
                    !fieldHolds(e.object, sizeof e.object, object) || !fieldHolds(e.domain, sizeof e.domain, domain)) {
                    ++i;
                    continue;
                }
                // A fresh tick is proof enough of life; asking the system costs a pidfd
                // and two more calls per entry on every publish.
                if (e.pid != me && tickLooksStale(e.lastSeenMs, now) &&
                    isStaleRecord(e.pid, e.lastSeenMs, now, timestamped, subscriberStamp(e))) {
                    removeAt_(l, i);
                    continue;
                }
                out.push_back(e.pid);
                // Swap removal fills slot i from the end, so the slots noted before it stay.
                index.slots.push_back(i);
                index.keys.push_back(e.keyHash);
                ++i;
            }
            keepOnePerProcess(index, out);
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            index.pids = out;
            index.changes = l->changes;
            index.count = clampedCount(l->header, kCapacity);
            index.valid = true;
        });
        if (!looked && index.valid) {
            // The table stayed busy past the wait (its holder preempted on a crowded
            // core): the processes found last time are told rather than none, which
            // lost the publish for every one of them.
            out = index.pids;
        }
    } catch (...) {
        out.clear();
        index.valid = false;
    }
}

void Subscribers::heartbeat(const JxString& domain)
{
    try {
        OwnEntries& own = ownEntries();
        std::lock_guard ownLock(own.lock);
        const auto mine = own.subscriptions.find(domain);
        auto putBack = [&](SubscribersLayout* l, const PresentKeys& present, std::uint64_t now) {
            // An entry of this pid that we no longer hold is one whose give-back found the
            // mutex busy (or a process that had our pid left it): it goes now.
            const std::uint32_t me = os::currentProcessId();
            for (std::uint32_t i = 0; i < clampedCount(l->header, kCapacity);) {
                const SubscriberEntry& e = l->entries[i];
                if (e.pid == me && (mine == own.subscriptions.end() || mine->second.count(e.keyHash) == 0)) {
                    removeAt_(l, i);
                } else {
                    ++i;
                }
            }
            if (mine == own.subscriptions.end()) {
                return false;
            }
            bool added = false;
            for (const auto& [key, s] : mine->second) {
                const std::uint32_t count = clampedCount(l->header, kCapacity);
                if (present.count(key) != 0 || count >= kCapacity) {
                    continue;
                }
                SubscriberEntry& e = l->entries[count];
                std::memset(&e, 0, sizeof e);
                e.keyHash = key;
                e.lastSeenMs = now;
                e.pid = os::currentProcessId();
                e.refCount = s.refCount;
                writeSubscriberTexts(e, domain, s.object, s.signal, s.subscriberObject);
                l->header.count = count + 1;
                ++l->changes;
                added = true;
            }
            return added;
        };
        std::vector<std::uint64_t> ownKeys;
        if (mine != own.subscriptions.end()) {
            ownKeys.reserve(mine->second.size());
            for (const auto& entry : mine->second) {
                ownKeys.push_back(entry.first); // the map's order: sorted
            }
        }
        (void)refreshOwnEntries<Subscribers>(
            domain, [](const SubscriberEntry& e) { return e.pid; }, [](const SubscriberEntry& e) { return e.keyHash; },
            putBack, &own.beatMemos[domain], &ownKeys);
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

// --- process ---

void notifyProcess(std::uint32_t pid)
{
    try {
        os::NamedEvent event;
        // Open only: a process that watches no notify event is not affected, and one made
        // here for it would be left in the object folder.
        if (event.openExisting(notifyEventName(pid))) {
            event.set();
        }
    } catch (...) {
        logCaught(RegistryFailure::Exception, "an operation failed");
    }
}

void notifyRegistryChangedBestEffort_(const JxString& domain)
{
    if (domain.empty()) {
        return;
    }
    try {
        std::shared_ptr<Notifier> notifier;
        {
            NotifierCache& cache = notifiers();
            std::lock_guard lock(cache.mutex);
            auto it = cache.byDomain.find(domain);
            if (it != cache.byDomain.end()) {
                notifier = it->second;
            } else {
                notifier = std::make_shared<Notifier>(domain);
                cache.byDomain.emplace(domain, notifier);
            }
        }
        (void)notifier->signal.publish(os::tickMs());
    } catch (...) {
        logCaught(RegistryFailure::Notifier, "the registry-change signal of domain \"" + domain + "\" cannot be built or published");
    }
}

void rememberDomain_(const JxString& domain)
{
    installExitHooks_();
    std::lock_guard lock(appsBeats().lock);
    touchedDomains().insert(domain);
}

void installExitHooks_()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Opened first, so what the table needs outlives the atexit hook.
        (void)AppsTable::open();
        std::atexit(&atExitCleanup_);
        try {
            os::addConsoleHandler(&consoleCleanupHandler_);
        } catch (...) {
        }
    });
}

void cleanupProcessRegistrations_(bool fast)
{
    std::vector<JxString> domains;
    {
        std::lock_guard lock(appsBeats().lock);
        domains.assign(touchedDomains().begin(), touchedDomains().end());
    }
    // The heartbeats stop first: one running on another thread between the removal and
    // the stop would put the process back into the entry it just left.
    stopBeats(appsBeats(), false);
    for (const JxString& domain : domains) {
        AppsTable::removeProcess(domain, fast ? LockMode::Try : LockMode::Wait);
    }
}

bool consoleCleanupHandler_(std::uint32_t ctrlType)
{
    switch (ctrlType) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
        try {
            cleanupProcessRegistrations_(true);
        } catch (...) {
        }
        break;
    default:
        break;
    }
    return false;
}

void closeHeartbeats_()
{
    stopBeats(appsBeats(), false);
    stopBeats(registryBeats(), false);
    stopBeats(subscribersBeats(), false);
    PassGate& gate = passGate();
    std::unique_lock lock(gate.mutex);
    gate.closed = true;
    (void)gate.idle.wait_for(lock, kPassDrainLimit, [&] { return gate.running == 0; });
}

std::uint64_t subscriberBeatWalks_() noexcept
{
    return gSubscriberBeatWalks.load(std::memory_order_relaxed);
}

void atExitCleanup_()
{
    try {
        closeHeartbeats_();
        cleanupProcessRegistrations_(true);
        // What the process still holds goes, so that a last holder's files go with it: a
        // named object ends with its last holder, and one made later under its name must
        // start afresh rather than find this process's state.
        dropNotifiers_();
        resetTableCaches_();
    } catch (...) {
        // Nothing to tell at exit: the logger may be gone.
    }
}

void resetRegistryState_()
{
    {
        PassGate& gate = passGate();
        std::unique_lock lock(gate.mutex);
        ++gate.generation;
        (void)gate.idle.wait_for(lock, kPassDrainLimit, [&] { return gate.running == 0; });
    }
    dropNotifiers_();
    stopBeats(appsBeats(), true);
    stopBeats(registryBeats(), true);
    stopBeats(subscribersBeats(), true);
    {
        OwnEntries& own = ownEntries();
        std::lock_guard lock(own.lock);
        own.channels.clear();
        own.subscriptions.clear();
        own.beatMemos.clear();
    }
    {
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        gate.closed = false;
    }
    {
        std::lock_guard lock(appsBeats().lock);
        touchedDomains().clear();
    }
    resetTableCaches_();
}

} // namespace jx::ipc::detail
