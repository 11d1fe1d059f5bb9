// RegistryLayout.h: the byte layouts of the apps, registry and subscribers tables, as
// every process of the machine reads and writes them.
//   auto* table = static_cast<RegistryLayout*>(mapping->data());
// Plain structures: read or written only while the table's named mutex is held.
#pragma once
#include <cstddef>
#include <cstdint>

namespace jx::ipc::detail {

inline constexpr std::uint32_t kTimestampsMarker = 0x544D5331; // "TMS1"

struct TableHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t count;
    std::uint32_t timestampsMarker;
};

inline constexpr std::uint32_t kAppsCapacity = 64;
inline constexpr std::uint32_t kAppsPidSlots = 16;
// The registry and subscribers tables grow: a domain's table starts with
// kGrowingTableFirst entries in its named section, and one that fills moves into a
// section of four times the entries (generation g: the name + "_g<g>", up to the
// capacity below), so a domain costs what it holds. The capacities are the largest.
inline constexpr std::uint32_t kRegistryCapacity = 4096;
inline constexpr std::uint32_t kSubscribersCapacity = 10240;
inline constexpr std::uint32_t kGrowingTableFirst = 64;

struct AppsEntry {
    std::uint64_t domainHash;
    std::uint64_t lastSeenMs;
    std::uint32_t pidCount;
    std::uint32_t padding;
    std::uint32_t pids[kAppsPidSlots];
    std::uint64_t pidLastSeenMs[kAppsPidSlots];
    char domain[64];
    char registryShmName[64];
};

struct AppsLayout {
    TableHeader header;
    AppsEntry entries[kAppsCapacity];
};

struct RegistryEntry {
    std::uint64_t hash;
    std::uint64_t typeId;
    std::uint64_t lastSeenMs;
    std::uint32_t ownerPid;
    // The owner's start stamp (startStamp): 0 from a writer that keeps none, which the
    // padding word this was has always been.
    std::uint32_t ownerStart;
    char shmName[64];
    char domain[64];
    char object[64];
    char signal[160];
    char typeName[256];
};

// After the header of a growing table. In the first section (generation 0) generation
// names the section that holds the table now, the one every process follows under the
// mutex; in a later one, its own. capacity: the entries this section holds.
struct GrowthHeader {
    std::uint32_t capacity;
    std::uint32_t generation;
    // Subscribers: moves with every insert, removal or rewrite of an entry (not with a
    // tick's refresh), so that a publisher may keep where its channel's entries are
    // while it stays. Registry: 0.
    std::uint64_t changes;
};

// A section maps the header, the growth header and its capacity's entries only: the
// array's size is the largest capacity's, never all mapped.
struct RegistryLayout {
    TableHeader header;
    GrowthHeader growth;
    RegistryEntry entries[kRegistryCapacity];
};

struct SubscriberEntry {
    std::uint64_t keyHash;
    std::uint64_t lastSeenMs;
    std::uint32_t pid;
    std::uint32_t refCount;
    char domain[64];
    char object[64];
    char signal[160]; // the signal name, NUL, the subscriber object name, NUL, the stamp (subscriberStamp)
};

struct SubscribersLayout {
    TableHeader header;
    GrowthHeader growth;
    SubscriberEntry entries[kSubscribersCapacity];
};

// The bytes a growing table's section takes for capacity entries.
template <class Layout>
constexpr std::size_t growingSectionSize(std::uint32_t capacity)
{
    return offsetof(Layout, entries) + static_cast<std::size_t>(capacity) * sizeof(Layout::entries[0]);
}
// Generation g's capacity: the first times 4^g, up to the largest.
constexpr std::uint32_t growingCapacity(std::uint32_t generation, std::uint32_t largest)
{
    std::uint64_t capacity = kGrowingTableFirst;
    for (std::uint32_t g = 0; g < generation && capacity < largest; ++g) {
        capacity *= 4;
    }
    return capacity < largest ? static_cast<std::uint32_t>(capacity) : largest;
}

static_assert(sizeof(TableHeader) == 16);
static_assert(sizeof(AppsEntry) == 344 && offsetof(AppsEntry, pidCount) == 16 && offsetof(AppsEntry, pids) == 24 &&
              offsetof(AppsEntry, pidLastSeenMs) == 88 && offsetof(AppsEntry, domain) == 216 &&
              offsetof(AppsEntry, registryShmName) == 280);
static_assert(sizeof(AppsLayout) == 22032 && offsetof(AppsLayout, entries) == 16);
static_assert(sizeof(RegistryEntry) == 640 && offsetof(RegistryEntry, typeId) == 8 &&
              offsetof(RegistryEntry, lastSeenMs) == 16 && offsetof(RegistryEntry, ownerPid) == 24 &&
              offsetof(RegistryEntry, ownerStart) == 28 &&
              offsetof(RegistryEntry, shmName) == 32 && offsetof(RegistryEntry, domain) == 96 &&
              offsetof(RegistryEntry, object) == 160 && offsetof(RegistryEntry, signal) == 224 &&
              offsetof(RegistryEntry, typeName) == 384);
static_assert(sizeof(GrowthHeader) == 16 && offsetof(RegistryLayout, entries) == 32 &&
              offsetof(SubscribersLayout, entries) == 32);
static_assert(growingSectionSize<RegistryLayout>(kGrowingTableFirst) == 40992);
static_assert(sizeof(SubscriberEntry) == 312 && offsetof(SubscriberEntry, lastSeenMs) == 8 &&
              offsetof(SubscriberEntry, pid) == 16 && offsetof(SubscriberEntry, refCount) == 20 &&
              offsetof(SubscriberEntry, domain) == 24 && offsetof(SubscriberEntry, object) == 88 &&
              offsetof(SubscriberEntry, signal) == 152);
static_assert(growingSectionSize<SubscribersLayout>(kGrowingTableFirst) == 20000 &&
              growingSectionSize<SubscribersLayout>(kSubscribersCapacity) == 3194912);

} // namespace jx::ipc::detail
