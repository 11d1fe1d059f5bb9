// RegistryBeat.h: the common pass of the registry and subscribers heartbeats: refresh
// this process's entries, put back those a sweep or a damaged table lost, and sweep in
// turn with the table's other processes.
//   refreshOwnEntries<Registry>(TableUse{"the registry heartbeat", domain}, pidOf, keyOf, putBack);
// The heartbeat's thread; the pass tries the table's mutex once and skips when it is busy.
#pragma once
#include "core/ipc/RegistryInternals.h"
#include "core/ipc/RegistryLocked.h"
#include "core/ipc/RegistryOwnState.h"
#include "core/ipc/SweepLooks.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

#include <algorithm>
#include <vector>

namespace jx::ipc::detail {

// The keys of a table's entries, sorted: one beat's look-ups without a node per entry.
struct PresentKeys {
    std::vector<std::uint64_t> keys;
    std::size_t count(std::uint64_t key) const { return std::binary_search(keys.begin(), keys.end(), key) ? 1 : 0; }
};

inline std::uint64_t changesOf(const RegistryLayout*)
{
    return 0;
}
inline std::uint64_t changesOf(const SubscribersLayout* l)
{
    return l->growth.changes;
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

// After a walk: where this process's entries are now, and when the next walk is due.
template <class Table, class PidOf, class KeyOf>
void rememberOwnSlots(BeatMemo& memo, typename Table::Layout* l, std::uint32_t processes, std::uint32_t me,
                      PidOf pidOf, KeyOf keyOf)
{
    memo.slots.clear();
    const std::uint32_t after = clampedCount(l->header, capacityOf(l));
    for (std::uint32_t i = 0; i < after; ++i) {
        if (pidOf(l->entries[i]) == me) {
            memo.slots.emplace_back(keyOf(l->entries[i]), i);
        }
    }
    std::sort(memo.slots.begin(), memo.slots.end());
    memo.changes = changesOf(l);
    memo.count = after;
    memo.processes = processes;
    // Spread, so that the processes of a table do not all walk on one beat.
    constexpr std::uint32_t kHalf = BeatMemo::kBeatsPerWalk / 2;
    memo.beatsLeft = kHalf + static_cast<std::uint32_t>(os::counterNs() % kHalf);
    memo.valid = true;
    countSubscriberBeatWalk();
}

// Try the mutex once, put the marker back, refresh this process's entries, putBack(layout,
// present, now) adds those of its own that are missing (present: the keys of the entries
// it found; it may grow the table, and l with it), then sweep when it is this beat's turn among the table's processes
// (SweepLooks::sweepsThisBeat), of which there are at least sharers. True when it has any
// entry. With a memo (and ownKeys, the keys this process holds) a beat that the memo
// covers refreshes its entries by index and walks nothing.
template <class Table, class PidOf, class KeyOf, class PutBack>
bool refreshOwnEntries(const TableUse& use, PidOf pidOf, KeyOf keyOf, PutBack putBack, BeatMemo* memo = nullptr,
                       const std::vector<std::uint64_t>* ownKeys = nullptr, std::uint32_t sharers = 0)
{
    bool any = false;
    const std::shared_ptr<TableMapping> table = Table::open(use.domain);
    (void)withLocked<typename Table::Layout>(table, LockMode::Try, use, [&](typename Table::Layout* l) {
        const std::uint64_t now = os::tickMs();
        if (l->header.timestampsMarker != kTimestampsMarker) {
            l->header.timestampsMarker = kTimestampsMarker;
        }
        const std::uint32_t me = os::currentProcessId();
        const std::uint32_t count = clampedCount(l->header, capacityOf(l));
        if (memo != nullptr && memoHolds(*memo, l, count, *ownKeys, me, pidOf, keyOf)) {
            for (const auto& slot : memo->slots) {
                l->entries[slot.second].lastSeenMs = now;
            }
            --memo->beatsLeft;
            any = !memo->slots.empty();
            if (SweepLooks::sweepsThisBeat(std::max(memo->processes, sharers))) {
                RegistryInternals::sweep(l, now);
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
        any = putBack(*table, l, present, now) || any; // l: grown, the table's new section
        std::sort(pids.begin(), pids.end());
        const auto processes = static_cast<std::uint32_t>(std::unique(pids.begin(), pids.end()) - pids.begin());
        if (SweepLooks::sweepsThisBeat(std::max(processes, sharers))) {
            RegistryInternals::sweep(l, now);
        }
        if (memo != nullptr) {
            rememberOwnSlots<Table>(*memo, l, processes, me, pidOf, keyOf);
        }
    });
    return any;
}

} // namespace jx::ipc::detail
