#include "core/ipc/RegistryTables.h"

#include "core/ipc/IpcNames.h"
#include "core/ipc/KnownProcesses.h"
#include "core/ipc/RegistryLog.h"
#include "core/os/Environment.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace jx::ipc::detail {
namespace {

constexpr std::uint64_t kSilenceLimitMs = 15000;

// JX_IPC_TEST_SILENCE_MS (a positive number) shortens the limit, read once per process;
// only tests use it.
std::uint64_t silenceLimitMs()
{
    static const std::uint64_t limit = [] {
        const std::string text = os::environmentValue("JX_IPC_TEST_SILENCE_MS");
        char* end = nullptr;
        const unsigned long long ms = text.empty() ? 0 : std::strtoull(text.c_str(), &end, 10);
        return ms > 0 && end != nullptr && *end == '\0' ? static_cast<std::uint64_t>(ms) : kSilenceLimitMs;
    }();
    return limit;
}


struct TableSpec {
    // For the log: "opening the <kind> table of domain "<domain>"" (apps: of the machine).
    const char* kind;
    JxString domain;
    JxString segment;
    JxString mutex;
    std::size_t size; // of the first section
    std::uint32_t magic;
    std::uint32_t version;
    TableGrowth growth; // entrySize 0: the apps table
};

// Under the table's mutex: a foreign, old or marker-less table ends as an empty one.
// True when it was damaged (a header that is neither ours nor a new, zeroed section).
bool checkHeader(void* data, const TableSpec& spec)
{
    auto* bytes = static_cast<unsigned char*>(data);
    auto* header = static_cast<TableHeader*>(data);
    const bool damaged = header->magic != 0 && header->magic != spec.magic;
    // A growing table's growth header stays: TableMapping::lock has checked it.
    const std::size_t entries = spec.growth.entrySize != 0 ? sizeof(TableHeader) + sizeof(GrowthHeader) : 16;
    if (header->magic != spec.magic || header->version != spec.version) {
        std::memset(bytes + 12, 0, spec.size - 12);
        header->magic = spec.magic;
        header->version = spec.version;
        header->count = 0;
        if (spec.growth.entrySize != 0) {
            reinterpret_cast<GrowthHeader*>(bytes + sizeof(TableHeader))->capacity = kGrowingTableFirst;
        }
    }
    if (header->timestampsMarker != kTimestampsMarker) {
        header->count = 0;
        std::memset(bytes + entries, 0, spec.size - entries);
        header->timestampsMarker = kTimestampsMarker;
    }
    return damaged;
}

std::shared_ptr<TableMapping> openTable(const TableSpec& spec, JxString* why)
{
    const JxString use = JxString("opening the ") + spec.kind + " table" +
                         (spec.domain.empty() ? JxString() : " of domain \"" + spec.domain + "\"");
    os::Status opened;
    auto refused = [&](const JxString& what) {
        const JxString text = "cannot open " + what + ": " + JxString(opened.text());
        logRegistryFailure_(RegistryFailure::Open, use + ": " + text);
        if (why != nullptr) {
            *why = text;
        }
        return std::shared_ptr<TableMapping>();
    };
    os::SharedSection section;
    opened = section.createOrOpen(spec.segment, spec.size);
    if (!opened) {
        return refused(spec.segment);
    }
    os::SectionView view;
    opened = section.map(spec.size, view);
    if (!opened) {
        return refused(spec.segment);
    }
    os::NamedMutex mutex;
    opened = mutex.createOrOpen(spec.mutex);
    if (!opened) {
        return refused(spec.mutex);
    }
    void* first = view.data();
    auto mapping =
            std::make_shared<TableMapping>(std::move(section), std::move(view), std::move(mutex), spec.growth);
    bool damaged = false;
    {
        TableLock lock(mapping, LockMode::Wait);
        if (!lock.locked()) {
            // Not cached: the next operation opens it again.
            logRegistryFailure_(RegistryFailure::Busy, use + ": " + spec.mutex + " was not free within 2000 ms");
            if (why != nullptr) {
                *why = spec.mutex + " was not free within 2000 ms";
            }
            return {};
        }
        damaged = checkHeader(first, spec);
        damaged = mapping->takeRepaired() || damaged;
    }
    if (damaged) {
        logRegistryFailure_(RegistryFailure::Damaged, use + ": " + spec.segment + " had a damaged header; re-initialised");
    }
    return mapping;
}

// Per-domain caches: the lookup and the store under the cache mutex, never the open.
class DomainCache {
public:
    std::shared_ptr<TableMapping> get(const JxString& domain, const TableSpec& spec, JxString* why = nullptr)
    {
        {
            std::lock_guard lock(mutex_);
            if (auto it = map_.find(domain); it != map_.end()) {
                return it->second;
            }
        }
        auto mapping = openTable(spec, why);
        if (mapping) {
            std::lock_guard lock(mutex_);
            map_[domain] = mapping;
        }
        return mapping;
    }
    void clear()
    {
        std::map<JxString, std::shared_ptr<TableMapping>> old;
        std::lock_guard lock(mutex_);
        old.swap(map_);
    }

private:
    std::mutex mutex_;
    std::map<JxString, std::shared_ptr<TableMapping>> map_;
};

// Never destroyed: a subscription in static storage gives its entry back during the
// exit's static destruction.
DomainCache& registryCache()
{
    static auto* cache = new DomainCache;
    return *cache;
}

DomainCache& subscribersCache()
{
    static auto* cache = new DomainCache;
    return *cache;
}

// Keyed by "": the one machine-wide table.
DomainCache& appsCache()
{
    static auto* cache = new DomainCache; // used by the exit hooks, so never destroyed
    return *cache;
}

JxString companionMutexName(const JxString& segment)
{
    return segment + "_mtx";
}

// What opening Table's segment needs: its mutex, size and header stamp, and for a
// growing table how it grows.
template <class Table>
TableSpec tableSpec(const char* kind, const JxString& domain, const JxString& segment)
{
    using Layout = typename Table::Layout;
    if constexpr (std::is_same_v<Layout, AppsLayout>) {
        return {kind, domain, segment, companionMutexName(segment), sizeof(Layout), Table::kMagic, Table::kVersion, {}};
    } else {
        return {kind,
                domain,
                segment,
                companionMutexName(segment),
                growingSectionSize<Layout>(kGrowingTableFirst),
                Table::kMagic,
                Table::kVersion,
                TableGrowth{segment, sizeof(Layout::entries[0]), Table::kCapacity, Table::kMagic, Table::kVersion}};
    }
}

} // namespace

TableMapping::TableMapping(os::SharedSection section, os::SectionView view, os::NamedMutex mutex, TableGrowth growth)
    : mutex_(std::move(mutex)), growth_(std::move(growth))
{
    first_.section = std::move(section);
    first_.view = std::move(view);
}

TableMapping::~TableMapping()
{
    if (later_) {
        later_->view.unmap();
        later_->section.close();
    }
    first_.view.unmap();
    first_.section.close();
    mutex_.close();
}

std::size_t TableMapping::sizeOf_(std::uint32_t generation) const
{
    return sizeof(TableHeader) + sizeof(GrowthHeader) +
           static_cast<std::size_t>(growingCapacity(generation, growth_.largest)) * growth_.entrySize;
}

bool TableMapping::mapGeneration_(std::uint32_t generation, Mapped& out, JxString& why) const
{
    const JxString name = growth_.baseName + "_g" + JxString::formatUnsigned_(jx::detail::DigitsKey(), generation, 10);
    const std::size_t size = sizeOf_(generation);
    os::Status opened = out.section.createOrOpen(name, size);
    if (opened && out.section.size() < size) {
        opened = os::Status::failure(std::string(name) + " is smaller than its " + std::to_string(size) + " bytes");
    }
    if (opened) {
        opened = out.section.map(size, out.view);
    }
    if (!opened) {
        why = "cannot open " + name + ": " + JxString(opened.text());
        out.section.close();
        return false;
    }
    out.generation = generation;
    return true;
}

// Under the mutex: a header that does not match the section it is in (damaged, or a
// later section that every holder left, made again empty) leaves that section an empty
// table. A zeroed section is a new one, not a damaged one.
void TableMapping::checkGrowingHeader_(Mapped& m)
{
    auto* header = static_cast<TableHeader*>(m.view.data());
    auto* growth = reinterpret_cast<GrowthHeader*>(header + 1);
    const std::uint32_t capacity = growingCapacity(m.generation, growth_.largest);
    // In the first section the generation word points at the later one: any is fine.
    if (header->magic == growth_.magic && header->version == growth_.version && growth->capacity == capacity &&
        (m.generation == 0 || growth->generation == m.generation)) {
        return;
    }
    repaired_ = repaired_ || header->magic != 0; // an older table's version counts as damage too
    std::memset(static_cast<void*>(header), 0, sizeOf_(m.generation));
    header->magic = growth_.magic;
    header->version = growth_.version;
    header->timestampsMarker = kTimestampsMarker;
    growth->capacity = capacity;
    growth->generation = m.generation;
    growth->changes = os::counterNs() | 1;
}

bool TableMapping::follow_(JxString& why)
{
    auto* firstGrowth = reinterpret_cast<GrowthHeader*>(static_cast<TableHeader*>(first_.view.data()) + 1);
    std::uint32_t wanted = firstGrowth->generation;
    if (wanted > 0 && growingCapacity(wanted - 1, growth_.largest) >= growth_.largest) {
        wanted = generation(); // wild: beyond the largest table; ours stays
        firstGrowth->generation = wanted;
    }
    if (wanted == generation()) {
        return true;
    }
    if (wanted == 0) {
        later_.reset(); // emptied in place (damaged): back to the first section
        return true;
    }
    Mapped next;
    if (!mapGeneration_(wanted, next, why)) {
        return false;
    }
    later_.emplace(std::move(next));
    return true;
}

bool TableMapping::lock(LockMode mode)
{
    // The tries are the heartbeats', which come again: a busy table costs them no walk of
    // the mutex file's locks unless its holder stays.
    const auto status = (mode == LockMode::Wait ? mutex_.lock(kTableLockWaitMs) : mutex_.retryableTryLock()).status;
    if (status != os::WaitStatus::Signalled && status != os::WaitStatus::Abandoned) {
        return false;
    }
    if (!growing_()) {
        return true;
    }
    // The first section's own header first: its generation word is what we follow.
    checkGrowingHeader_(first_);
    JxString why;
    if (!follow_(why)) {
        followFailed_.store(true, std::memory_order_relaxed);
        (void)mutex_.unlock();
        logRegistryFailure_(RegistryFailure::Open, "following a grown table: " + why);
        return false;
    }
    if (later_) {
        checkGrowingHeader_(*later_);
    }
    return true;
}

bool TableMapping::grow(JxString& why)
{
    if (!growing_() || capacity() >= growth_.largest) {
        why = "it holds " + JxString::formatUnsigned_(jx::detail::DigitsKey(), capacity(), 10) + " entries, its largest";
        return false;
    }
    Mapped next;
    if (!mapGeneration_(generation() + 1, next, why)) {
        return false;
    }
    auto* from = static_cast<TableHeader*>(data());
    auto* to = static_cast<TableHeader*>(next.view.data());
    const std::uint32_t count = clampedCount(*from, capacity());
    std::memcpy(static_cast<void*>(to), from, sizeof(TableHeader) + sizeof(GrowthHeader) + count * growth_.entrySize);
    auto* growth = reinterpret_cast<GrowthHeader*>(to + 1);
    growth->capacity = growingCapacity(next.generation, growth_.largest);
    growth->generation = next.generation;
    ++growth->changes; // the same entries at the same indexes, but a memo of the old ones is void
    reinterpret_cast<GrowthHeader*>(static_cast<TableHeader*>(first_.view.data()) + 1)->generation = next.generation;
    later_.reset();
    later_.emplace(std::move(next));
    return true;
}

void TableMapping::unlock()
{
    (void)mutex_.unlock();
}

TableLock::TableLock(std::shared_ptr<TableMapping> mapping, LockMode mode) : mapping_(std::move(mapping))
{
    locked_ = mapping_ && mapping_->lock(mode);
}

TableLock::~TableLock()
{
    if (locked_) {
        mapping_->unlock();
    }
    mapping_.reset();
}

std::uint32_t clampedCount(TableHeader& header, std::uint32_t capacity) noexcept
{
    if (header.count > capacity) {
        header.count = capacity;
    }
    return header.count;
}

bool silentTooLong(std::uint64_t lastSeenMs, std::uint64_t nowMs)
{
    return lastSeenMs != 0 && nowMs >= lastSeenMs && nowMs - lastSeenMs > silenceLimitMs();
}

namespace {
std::atomic<std::uint64_t> gLivenessChecks{0};
constexpr std::uint64_t kStaleTickMs = 3 * kHeartbeatMs;
} // namespace

int processLiveness(std::uint32_t pid) noexcept
{
    gLivenessChecks.fetch_add(1, std::memory_order_relaxed);
    if (const std::optional<bool> alive = KnownProcesses::alive(pid)) {
        return *alive ? 0 : 1;
    }
    return static_cast<int>(os::processLiveness(pid));
}

std::uint32_t startStamp(std::uint32_t pid) noexcept
{
    const std::uint64_t start = KnownProcesses::startTime(pid);
    if (start == 0) {
        return 0;
    }
    const auto low = static_cast<std::uint32_t>(start);
    return low != 0 ? low : 1;
}

std::uint32_t ownStartStamp() noexcept
{
    // pid and stamp in one word, so a forked child never takes its parent's stamp.
    static std::atomic<std::uint64_t> cached{0};
    const std::uint32_t me = os::currentProcessId();
    std::uint64_t both = cached.load(std::memory_order_relaxed);
    if (static_cast<std::uint32_t>(both >> 32) != me || static_cast<std::uint32_t>(both) == 0) {
        both = (static_cast<std::uint64_t>(me) << 32) | startStamp(me);
        cached.store(both, std::memory_order_relaxed);
    }
    return static_cast<std::uint32_t>(both);
}

bool stampLost(std::uint32_t pid, std::uint32_t stamp) noexcept
{
    if (stamp == 0) {
        return false;
    }
    const std::uint32_t now = pid == os::currentProcessId() ? ownStartStamp() : startStamp(pid);
    return now != 0 && now != stamp;
}

bool tickPredatesProcess(std::uint32_t pid, std::uint64_t lastSeenMs) noexcept
{
    // The start is rounded down to the kernel's clock tick and the tick to 1 ms; a record
    // of the process itself is never older than its start.
    constexpr std::uint64_t kRoundingMs = 2;
    const std::uint64_t start = KnownProcesses::startTickMs(pid);
    return lastSeenMs != 0 && start > kRoundingMs && lastSeenMs < start - kRoundingMs;
}

namespace {

constexpr char kStampMarker = 0x01;

// Where a subscriber's stamp goes: just past the second NUL of the signal field, or null
// when the marker and the four bytes would not fit.
const char* stampSlot(const char* field, std::size_t capacity) noexcept
{
    const void* first = std::memchr(field, '\0', capacity);
    if (first == nullptr) {
        return nullptr;
    }
    const std::size_t afterFirst = static_cast<std::size_t>(static_cast<const char*>(first) - field) + 1;
    const void* second = std::memchr(field + afterFirst, '\0', capacity - afterFirst);
    if (second == nullptr) {
        return nullptr;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(second) - field) + 1;
    return at + 1 + sizeof(std::uint32_t) <= capacity ? field + at : nullptr;
}

} // namespace

std::uint32_t subscriberStamp(const SubscriberEntry& e) noexcept
{
    const char* slot = stampSlot(e.signal, sizeof e.signal);
    std::uint32_t stamp = 0;
    if (slot != nullptr && slot[0] == kStampMarker) {
        std::memcpy(&stamp, slot + 1, sizeof stamp);
    }
    return stamp;
}

void setSubscriberStamp(SubscriberEntry& e, std::uint32_t stamp) noexcept
{
    if (const char* slot = stampSlot(e.signal, sizeof e.signal)) {
        char* at = e.signal + (slot - e.signal);
        at[0] = stamp != 0 ? kStampMarker : '\0';
        std::memcpy(at + 1, &stamp, sizeof stamp);
    }
}

std::uint64_t livenessChecks_() noexcept
{
    return gLivenessChecks.load(std::memory_order_relaxed);
}

bool tickLooksStale(std::uint64_t lastSeenMs, std::uint64_t nowMs) noexcept
{
    return lastSeenMs == 0 || lastSeenMs > nowMs || nowMs - lastSeenMs > kStaleTickMs;
}

bool isStaleRecord(std::uint32_t pid, std::uint64_t lastSeenMs, std::uint64_t nowMs, bool timestamped,
                   std::uint32_t stamp)
{
    if (lastSeenMs == 0) {
        return true;
    }
    // This process is alive by definition (asking the system costs a pidfd), but the
    // record may be of one that had our pid before us.
    if (pid == os::currentProcessId()) {
        return stampLost(pid, stamp);
    }
    // Silence alone never sweeps a live process: a stopped one, or one whose loop was
    // busy, still runs its channels and puts its heartbeat back when it goes on.
    switch (processLiveness(pid)) {
    case 0: return stampLost(pid, stamp);
    case 1: return true;
    default: return timestamped && silentTooLong(lastSeenMs, nowMs);
    }
}

bool ownerLost(std::uint32_t ownerPid, std::uint32_t me, std::uint64_t lastSeenMs, std::uint64_t nowMs,
               std::uint32_t ownerStart)
{
    if (ownerPid == 0 || ownerPid == me) {
        return true;
    }
    switch (processLiveness(ownerPid)) {
    case 0: return stampLost(ownerPid, ownerStart);
    case 1: return true;
    default: return silentTooLong(lastSeenMs, nowMs);
    }
}

void copyFixedString(char* field, std::size_t capacity, const JxString& text)
{
    if (field == nullptr || capacity == 0) {
        return;
    }
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void appendFixedString(char* field, std::size_t capacity, const JxString& text)
{
    if (field == nullptr || capacity == 0) {
        return;
    }
    const void* nul = std::memchr(field, '\0', capacity);
    std::size_t i = capacity - 1;
    if (nul == nullptr) {
        field[capacity - 1] = '\0';
    } else {
        i = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
    }
    const std::size_t pos = i + 1;
    if (pos >= capacity) {
        return;
    }
    const std::size_t n = std::min(text.size(), capacity - pos - 1);
    std::memcpy(field + pos, text.data(), n);
    field[pos + n] = '\0';
}

JxString fixedText(const char* field, std::size_t capacity)
{
    const void* nul = std::memchr(field, '\0', capacity);
    const std::size_t n = nul == nullptr ? capacity : static_cast<std::size_t>(static_cast<const char*>(nul) - field);
    return JxString(std::string_view(field, n));
}

bool isRegistryChangedChannel(const JxString& object, const JxString& signal)
{
    return object == reservedObjectName() && signal == registryChangedSignalName();
}

// --- apps ---

JxString AppsTable::segmentName()
{
    return JxString("jx_ipc_registry");
}

JxString AppsTable::mutexName()
{
    return companionMutexName(segmentName());
}

std::shared_ptr<TableMapping> AppsTable::open()
{
    return appsCache().get(JxString(), tableSpec<AppsTable>("apps", JxString(), segmentName()));
}

// --- registry ---

JxString Registry::segmentName(const JxString& domain)
{
    return JxString("jx_ipc_registry_") + sanitizeName(domain);
}

JxString Registry::mutexName(const JxString& domain)
{
    return companionMutexName(segmentName(domain));
}

std::shared_ptr<TableMapping> Registry::open(const JxString& domain, JxString* why)
{
    return registryCache().get(domain, tableSpec<Registry>("registry", domain, segmentName(domain)), why);
}

// --- subscribers ---

JxString Subscribers::segmentName(const JxString& domain)
{
    return JxString("jx_ipc_subs_") + sanitizeName(domain);
}

JxString Subscribers::mutexName(const JxString& domain)
{
    return companionMutexName(segmentName(domain));
}

std::shared_ptr<TableMapping> Subscribers::open(const JxString& domain, JxString* why)
{
    return subscribersCache().get(domain, tableSpec<Subscribers>("subscribers", domain, segmentName(domain)), why);
}

std::uint64_t Subscribers::subscriberKey_(const JxString& domain, const JxString& object, const JxString& signal,
                                          std::uint32_t pid, const JxString& subscriberObject)
{
    JxString text = channelKeyText(domain, object, signal) + "|sub|" + JxString::formatUnsigned_(jx::detail::DigitsKey(), pid, 10);
    if (!subscriberObject.empty()) {
        text += "|subObject|";
        text += subscriberObject;
    }
    return hash64(text);
}

void resetTableCaches_()
{
    KnownProcesses::forget();
    registryCache().clear();
    subscribersCache().clear();
    appsCache().clear();
}

} // namespace jx::ipc::detail
