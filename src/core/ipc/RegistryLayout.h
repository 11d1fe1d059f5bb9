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
inline constexpr std::uint32_t kRegistryCapacity = 256;
inline constexpr std::uint32_t kSubscribersCapacity = 10240;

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

struct RegistryLayout {
    TableHeader header;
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
    SubscriberEntry entries[kSubscribersCapacity];
    // Moves with every insert, removal or rewrite of an entry (not with a tick's refresh),
    // so that a publisher may keep where its channel's entries are while it stays.
    std::uint64_t changes;
};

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
static_assert(sizeof(RegistryLayout) == 163856);
static_assert(sizeof(SubscriberEntry) == 312 && offsetof(SubscriberEntry, lastSeenMs) == 8 &&
              offsetof(SubscriberEntry, pid) == 16 && offsetof(SubscriberEntry, refCount) == 20 &&
              offsetof(SubscriberEntry, domain) == 24 && offsetof(SubscriberEntry, object) == 88 &&
              offsetof(SubscriberEntry, signal) == 152);
static_assert(sizeof(SubscribersLayout) == 3194904 && offsetof(SubscribersLayout, changes) == 3194896);

} // namespace jx::ipc::detail
