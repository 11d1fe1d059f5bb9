// RegistryTables.h: the three registry tables in shared memory (apps, per-domain
// registry, per-domain subscribers), how they are opened and kept true.
//   if (auto table = Registry::open("vpn")) { TableLock lock(table, LockMode::Wait); ... }
// Any thread. Every read or change of a table happens under its named mutex. The
// operations are best effort: they raise nothing, and only addSubscriber reports (a table
// without room for the subscription). What goes wrong is logged instead, as a warning
// under "jx.core.ipc.registry", once per kind and process (RegistryLog.h), each line
// naming the operation and the domain: a table that cannot be opened or followed into its
// grown section (and why), a mutex not free within kTableLockWaitMs, a damaged header
// re-initialised, a channel table without room, an exception.
#pragma once
#include "core/ipc/ChannelIndex.h"
#include "core/ipc/Forward.h"
#include "core/ipc/RegistryLayout.h"
#include "core/os/NamedMutex.h"
#include "core/os/SharedSection.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace jx::ipc::detail {

enum class LockMode : std::uint8_t { Wait, Try };

// How long a Wait lock of a table waits: a holder that is stopped or forged must not stall
// every process; the operation gives up, and the heartbeats repair what it left out.
inline constexpr std::uint32_t kTableLockWaitMs = 2000;

// How a growing table's sections are named, sized and stamped; none for the apps table.
struct TableGrowth {
    JxString baseName;         // generation 0's section; generation g: baseName + "_g<g>"
    std::size_t entrySize = 0; // 0: the table does not grow
    std::uint32_t largest = 0;
    std::uint32_t magic = 0, version = 0;
};

// One mapped table: its first section, the later one that holds a grown table, and the
// mutex. Made only by the tables' open.
class TableMapping {
public:
    TableMapping(os::SharedSection section, os::SectionView view, os::NamedMutex mutex, TableGrowth growth = {});
    ~TableMapping();
    TableMapping(const TableMapping&) = delete;
    TableMapping& operator=(const TableMapping&) = delete;

    // The section that holds the table, as this process last followed it (under the mutex).
    void* data() const { return later_ ? later_->view.data() : first_.view.data(); }
    // The entries that section holds (a growing table; 0 for the apps table).
    std::uint32_t capacity() const { return growingCapacity(generation(), growth_.largest); }
    std::uint32_t generation() const { return later_ ? later_->generation : 0; }
    // Wait: up to kTableLockWaitMs; Try: once. Abandoned counts as acquired. A growing
    // table is followed into the section that holds it now, and a header that does not
    // match its section (damaged) leaves it empty (takeRepaired tells). False, with the
    // mutex released and the failure logged, when that section cannot be had.
    [[nodiscard]] bool lock(LockMode mode);
    void unlock();
    // Under the mutex: moves the table into its next section (four times the entries, up
    // to the largest), where every process follows it. False with why when it is at its
    // largest or that section cannot be had; the table is then as it was.
    [[nodiscard]] bool grow(JxString& why);
    // Whether lock found the header damaged and emptied the table, once.
    bool takeRepaired() { return std::exchange(repaired_, false); }
    // Whether the last failed lock got the mutex but not the table's section (logged).
    bool takeFollowFailure() { return followFailed_.exchange(false, std::memory_order_relaxed); }

private:
    struct Mapped {
        os::SharedSection section;
        os::SectionView view;
        std::uint32_t generation = 0;
    };
    bool growing_() const { return growth_.entrySize != 0; }
    std::size_t sizeOf_(std::uint32_t generation) const;
    bool mapGeneration_(std::uint32_t generation, Mapped& out, JxString& why) const;
    bool follow_(JxString& why);
    void checkGrowingHeader_(Mapped& m);

    Mapped first_;
    std::optional<Mapped> later_;
    os::NamedMutex mutex_;
    TableGrowth growth_;
    bool repaired_ = false;
    std::atomic<bool> followFailed_{false}; // set and taken outside the mutex
};

// Holds a table's mutex and a reference to its mapping; releases both, in that order.
class TableLock {
public:
    TableLock(std::shared_ptr<TableMapping> mapping, LockMode mode);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    bool locked() const { return locked_; }

private:
    std::shared_ptr<TableMapping> mapping_;
    bool locked_ = false;
};

// A non-zero tick more than 15000 ms (JX_IPC_TEST_SILENCE_MS in tests) before now.
bool silentTooLong(std::uint64_t lastSeenMs, std::uint64_t nowMs);
// 0 alive, 1 dead or absent, 2 unknown. A process found alive is kept (KnownProcesses),
// and later answers for it, like its start stamp, come from there while it runs.
int processLiveness(std::uint32_t pid) noexcept;
// A process's start stamp: the low 32 bits of its start time (os::processStartTime), never
// 0, which in a record means that its writer kept none; 0 when the start is unknown. With
// the pid it tells the record's writer from a later process that got the pid.
std::uint32_t startStamp(std::uint32_t pid) noexcept;
// This process's stamp, read once.
std::uint32_t ownStartStamp() noexcept;
// A record stamped by its writer (stamp not 0) whose pid now names another process: the
// writer has gone and its pid was handed on.
bool stampLost(std::uint32_t pid, std::uint32_t stamp) noexcept;
// For a record whose tick only its own process writes and that keeps no stamp (an apps
// slot): the process that has the pid now started after the tick, so it is not the writer.
bool tickPredatesProcess(std::uint32_t pid, std::uint64_t lastSeenMs) noexcept;
// A subscriber entry's start stamp. Its layout has no word for one, so the stamp follows
// the two texts of its signal field (after their second NUL: a marker byte, then four
// bytes), where readers of the texts never look and every writer's insert leaves zeros.
// 0 when it has none (an older writer, or texts that leave no room).
std::uint32_t subscriberStamp(const SubscriberEntry& e) noexcept;
// After the texts are written; nothing when they leave no room.
void setSubscriberStamp(SubscriberEntry& e, std::uint32_t stamp) noexcept;
// How many times processLiveness asked the system (tests).
std::uint64_t livenessChecks_() noexcept;
// The period of each process's registry, subscribers and apps heartbeats. Each beat of a
// process that sleeps otherwise is a wake-up of its own: with a thousand subscribers on a
// core, beats every second took about a third of it while they had nothing to do.
inline constexpr int kHeartbeatMs = 2000;
// A tick old enough that the heartbeats of a running process would have refreshed it:
// zero, in the future, or more than three heartbeats (6000 ms) before now.
bool tickLooksStale(std::uint64_t lastSeenMs, std::uint64_t nowMs) noexcept;
// Tick 0; a dead process (stamp: the writer's start stamp, 0 when none was kept; a
// mismatch is a dead writer); more than 15000 ms of silence when timestamped, but only for
// a process whose liveness is unknown (a live one is never swept for silence alone).
// Ticks are os::tickMs(), which stops while the machine sleeps.
bool isStaleRecord(std::uint32_t pid, std::uint64_t lastSeenMs, std::uint64_t nowMs, bool timestamped,
                   std::uint32_t stamp = 0);
// registerSignal's take-over test: no owner, this process, a dead owner (by liveness or
// stamp), or an owner of unknown liveness with a non-zero tick more than 15000 ms old
// (whatever the marker says).
bool ownerLost(std::uint32_t ownerPid, std::uint32_t me, std::uint64_t lastSeenMs, std::uint64_t nowMs,
               std::uint32_t ownerStart = 0);
void copyFixedString(char* field, std::size_t capacity, const JxString& text);
void appendFixedString(char* field, std::size_t capacity, const JxString& text);
// A field's text up to its first NUL (or the whole field).
JxString fixedText(const char* field, std::size_t capacity);
bool isRegistryChangedChannel(const JxString& object, const JxString& signal);

// The apps table: which domains are in use and by which processes.
//   RegistryTables.cpp  open, names, the cache
//   RegistrySweeps.cpp  sweepStale_, removeAt_
//   RegistryApps.cpp    touchDomain, heartbeat, ensureHeartbeat_, removeProcess
template <>
class AppsRegistryTable<kAppsCapacity> {
public:
    using Layout = AppsLayout;
    using Entry = AppsEntry;
    using Mapping = TableMapping;
    static constexpr std::uint32_t kCapacity = kAppsCapacity;
    static constexpr std::uint32_t kMagic = 0x41505031;
    static constexpr std::uint32_t kVersion = 2;

    static std::shared_ptr<Mapping> open();
    static JxString segmentName();
    static JxString mutexName();

    // Registry operations (blocking unless said otherwise).
    static void touchDomain(const JxString& domain);
    static void heartbeat(const JxString& domain); // try-lock
    static void removeProcess(const JxString& domain, LockMode mode);

private:
    friend struct RegistryInternals;
    friend struct RegistryTablesTestAccess;

    static void sweepStale_(Layout* table, std::uint64_t nowMs);
    static void removeAt_(Layout* table, std::uint32_t index);
    static void ensureHeartbeat_(const JxString& domain);
};

// A domain's channel table: every signal and queue published in it, and its owner.
//   RegistryTables.cpp    open, names, the cache
//   RegistrySweeps.cpp    sweepStale_, removeAt_
//   RegistryChannels.cpp  registerSignal, heartbeat, ensureHeartbeat_
//   RegistryListing.cpp   what discovery reads of it
template <>
class RegistryTable<kRegistryCapacity> {
public:
    using Layout = RegistryLayout;
    using Entry = RegistryEntry;
    using Mapping = TableMapping;
    static constexpr std::uint32_t kCapacity = kRegistryCapacity;
    static constexpr std::uint32_t kMagic = 0x52454731;
    static constexpr std::uint32_t kVersion = 3; // 3: grows, up to kCapacity

    // why (optional): the reason when it cannot be had.
    static std::shared_ptr<Mapping> open(const JxString& domain, JxString* why = nullptr);
    static JxString segmentName(const JxString& domain);
    static JxString mutexName(const JxString& domain);

    static void registerSignal(const JxString& domain, const JxString& object, const JxString& signal,
                               const JxString& shmName, std::uint64_t typeId, const JxString& typeName);
    static void heartbeat(const JxString& domain);

private:
    friend struct RegistryInternals;
    friend struct RegistryTablesTestAccess;

    // askEvery: every process is asked about, as a listing that found a stale entry
    // needs; a heartbeat's sweep asks about a few fresh ones only.
    static void sweepStale_(Layout* table, std::uint64_t nowMs, bool askEvery = false);
    static void removeAt_(Layout* table, std::uint32_t index);
    static void ensureHeartbeat_(const JxString& domain);
};

// A domain's subscribers table: which processes subscribe to which channel.
//   RegistryTables.cpp          open, names, the cache, subscriberKey_
//   RegistrySweeps.cpp          sweepStale_, removeAt_
//   RegistrySubscribers.cpp     addSubscriber, removeSubscriber, subscriberPids, heartbeat,
//                               ensureHeartbeat_
//   RegistryPublishTargets.cpp  publishTargets
template <>
class SubscribersRegistryTable<kSubscribersCapacity> {
public:
    using Layout = SubscribersLayout;
    using Entry = SubscriberEntry;
    using Mapping = TableMapping;
    static constexpr std::uint32_t kCapacity = kSubscribersCapacity;
    static constexpr std::uint32_t kMagic = 0x53554231;
    static constexpr std::uint32_t kVersion = 4; // 2: 10240 entries; 3: the change count; 4: grows

    // why (optional): the reason when it cannot be had.
    static std::shared_ptr<Mapping> open(const JxString& domain, JxString* why = nullptr);
    static JxString segmentName(const JxString& domain);
    static JxString mutexName(const JxString& domain);

    // Fails, recording nothing, when the table has no room: full (kCapacity
    // subscriptions), or it cannot be opened or grown (the text says why). A table whose
    // mutex stays busy records it later, through the heartbeat.
    [[nodiscard]] static os::Status addSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                            std::uint32_t pid, const JxString& subscriberObject);
    static void removeSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                 std::uint32_t pid, const JxString& subscriberObject);
    static void subscriberPids(const JxString& domain, const JxString& object, const JxString& signal,
                               std::vector<std::uint32_t>& out);
    // What a publish wakes: the distinct pids of the channel's subscribers, sorted,
    // without the sweep that subscriberPids makes (the heartbeats sweep). Only an entry
    // whose tick looks stale has its process looked at, and it goes when that process is
    // dead. While the table's change count holds, index spares the walk of the table;
    // a table that stays busy past the wait gives the pids index found last.
    static void publishTargets(const JxString& domain, const JxString& object, const JxString& signal,
                               std::vector<std::uint32_t>& out, ChannelIndex& index);
    static void heartbeat(const JxString& domain);

private:
    friend struct RegistryInternals;
    friend struct RegistryTablesTestAccess;

    static std::uint64_t subscriberKey_(const JxString& domain, const JxString& object, const JxString& signal,
                                        std::uint32_t pid, const JxString& subscriberObject);
    static void sweepStale_(Layout* table, std::uint64_t nowMs);
    static void removeAt_(Layout* table, std::uint32_t index);
    static void ensureHeartbeat_(const JxString& domain);
};

using AppsTable = AppsRegistryTable<kAppsCapacity>;
using Registry = RegistryTable<kRegistryCapacity>;
using Subscribers = SubscribersRegistryTable<kSubscribersCapacity>;

// count clamped to the capacity (and written back), so a wild header cannot make a
// scan or a removal leave the table.
std::uint32_t clampedCount(TableHeader& header, std::uint32_t capacity) noexcept;
// The entries a growing table's section holds, as its header says; under the mutex, after
// TableMapping::lock checked it against the section.
inline std::uint32_t capacityOf(const RegistryLayout* l) noexcept
{
    return l->growth.capacity;
}
inline std::uint32_t capacityOf(const SubscribersLayout* l) noexcept
{
    return l->growth.capacity;
}
inline std::uint32_t capacityOf(const AppsLayout*) noexcept
{
    return kAppsCapacity;
}

// Forgets every cached table, so the next use opens them afresh.
void resetTableCaches_();

} // namespace jx::ipc::detail
