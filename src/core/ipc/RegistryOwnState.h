// RegistryOwnState.h: what this process keeps of its own registry use: the heartbeats it
// runs per kind and domain, the domains it touched, the channels and subscriptions it
// put into the tables (so its heartbeats can put back what a sweep or a damaged table
// lost), and the gate that keeps heartbeat passes out of the exit and of a reset.
//   ensureBeat(registryBeats(), domain, &Registry::heartbeat);
//   OwnEntries& own = ownEntries(); std::lock_guard lock(own.lock); ...
// Any thread. Lock order: a kind's HeartbeatRecords::lock or OwnEntries::lock, then a
// table's mutex; never the other way. Nothing here logs.
#pragma once
#include "core/runtime/JxIpcHeartbeat.h"
#include "core/types/JxString.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace jx::ipc::detail {

// One kind's running heartbeats per domain. Never destroyed: the exit hooks use them.
struct HeartbeatRecords {
    std::mutex lock; // the kind's heartbeatRegistrationLock
    std::map<JxString, HeartbeatToken> tokens;
};
HeartbeatRecords& appsBeats();
HeartbeatRecords& registryBeats();
HeartbeatRecords& subscribersBeats();
// Whether this process runs the kind's heartbeat for domain now.
bool beatRuns(HeartbeatRecords& records, const JxString& domain);
// Starts the kind's heartbeat for domain unless one runs; its passes go through the gate.
void ensureBeat(HeartbeatRecords& records, const JxString& domain, void (*beat)(const JxString&));
// Tells every heartbeat of the kind to stop; forget also drops their records.
void stopBeats(HeartbeatRecords& records, bool forget);

// The domains this process touched. Guarded by appsBeats().lock.
std::set<JxString>& touchedDomains();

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
// What this process put into a domain's registry and subscribers tables. Guarded by
// lock, which comes before the tables' mutexes.
struct OwnEntries {
    std::mutex lock;
    std::map<JxString, std::map<std::uint64_t, OwnChannel>> channels;           // domain -> key
    std::map<JxString, std::map<std::uint64_t, OwnSubscription>> subscriptions; // domain -> key
    std::map<JxString, BeatMemo> beatMemos;                                      // domain
};
OwnEntries& ownEntries();

// How many processes share domain's subscribers table, as this process's subscribers beat
// last counted them; 0 where it has not (it subscribes to nothing there). Every process of
// the domain beats on the apps and channel tables too, so their sweeps are shared out
// among as many. Takes ownEntries().lock: not under a table's mutex.
std::uint32_t domainSharers(const JxString& domain);

// The subscribers heartbeats' walks of their whole table (subscriberBeatWalks_).
void countSubscriberBeatWalk() noexcept;
std::uint64_t subscriberBeatWalkCount() noexcept;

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
PassGate& passGate();
// A pass waits at most one bounded table wait, so a few seconds are plenty.
inline constexpr auto kPassDrainLimit = std::chrono::seconds(3);

} // namespace jx::ipc::detail
