#include "core/ipc/KnownProcesses.h"

#include "core/os/Process.h"
#include "core/os/ProcessWatch.h"

#include <mutex>
#include <vector>

namespace jx::ipc::detail {
namespace {

struct Known {
    std::uint32_t pid = 0;
    os::ProcessWatch watch;
    std::uint64_t startTime = 0; // 0 until read
    std::uint64_t startTickMs = 0;
};

struct KnownStore {
    std::mutex mutex;
    std::uint32_t owner = 0; // the process the handles belong to
    std::vector<Known> known;
    std::size_t nextOut = 0; // the slot a new handle replaces when full
};

KnownStore& knownStore()
{
    static auto* store = new KnownStore; // asked by heartbeats until the process ends
    return *store;
}

// Under the store's mutex: pid's entry while its process runs, else null (an ended one is
// dropped). A forked child's handles are its parent's knowledge, so it starts afresh.
Known* liveEntry(KnownStore& store, std::uint32_t pid) noexcept
{
    if (store.owner != os::currentProcessId()) {
        store.known.clear();
        store.nextOut = 0;
        store.owner = os::currentProcessId();
    }
    for (std::size_t i = 0; i < store.known.size(); ++i) {
        if (store.known[i].pid != pid) {
            continue;
        }
        if (!store.known[i].watch.ended()) {
            return &store.known[i];
        }
        store.known[i] = std::move(store.known.back());
        store.known.pop_back();
        return nullptr;
    }
    return nullptr;
}

template <class Read>
std::uint64_t remembered(std::uint32_t pid, std::uint64_t Known::*field, Read read) noexcept
{
    KnownStore& store = knownStore();
    std::lock_guard lock(store.mutex);
    Known* known = liveEntry(store, pid);
    if (known != nullptr && known->*field != 0) {
        return known->*field;
    }
    const std::uint64_t value = read(pid);
    if (known != nullptr) {
        known->*field = value;
    }
    return value;
}

} // namespace

std::optional<bool> KnownProcesses::alive(std::uint32_t pid) noexcept
{
    KnownStore& store = knownStore();
    std::lock_guard lock(store.mutex);
    if (liveEntry(store, pid) != nullptr) {
        return true;
    }
    os::ProcessWatch watch;
    if (!watch.open(pid)) {
        return std::nullopt;
    }
    if (watch.ended()) {
        return false;
    }
    try {
        if (store.known.size() < kCapacity) {
            store.known.push_back({pid, std::move(watch)});
        } else {
            store.known[store.nextOut] = {pid, std::move(watch)};
            store.nextOut = (store.nextOut + 1) % kCapacity;
        }
    } catch (...) {
        // Not kept: the next look asks again.
    }
    return true;
}

std::uint64_t KnownProcesses::startTime(std::uint32_t pid) noexcept
{
    return remembered(pid, &Known::startTime, [](std::uint32_t p) { return os::processStartTime(p); });
}

std::uint64_t KnownProcesses::startTickMs(std::uint32_t pid) noexcept
{
    return remembered(pid, &Known::startTickMs, [](std::uint32_t p) { return os::processStartTickMs(p); });
}

void KnownProcesses::forget() noexcept
{
    KnownStore& store = knownStore();
    std::lock_guard lock(store.mutex);
    store.known.clear();
    store.nextOut = 0;
}

} // namespace jx::ipc::detail
