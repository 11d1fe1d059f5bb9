/*
 * Removes the entries of lost processes from the apps, registry and subscribers tables. Each sweep
 * walks its table once and lets SweepLooks judge the processes, with a few direct checks beside
 * it. Removal fills the gap with the last entry, so order is not kept and a walk stays at the same
 * index after removing. Nothing here locks: the caller must hold the table's mutex.
 */
#include "core/ipc/RegistryTables.h"

#include "core/ipc/SweepLooks.h"

#include <algorithm>
#include <cstring>

namespace jx::ipc::detail {
namespace {

// Swap removal within a clamped table.
template <class Layout>
void removeEntry(Layout* table, std::uint32_t index, std::uint32_t capacity)
{
    const std::uint32_t count = clampedCount(table->header, capacity);
    // Also covers an empty table, where count - 1 would wrap.
    if (index >= count) {
        return;
    }
    // With five entries and index 1, entry 4 is copied to 1 and the count becomes 4. The last
    // entry needs no copy, and memcpy must not be given overlapping ranges.
    if (index != count - 1) {
        std::memcpy(&table->entries[index], &table->entries[count - 1], sizeof(table->entries[0]));
    }
    table->header.count = count - 1;
}

} // namespace

// --- apps ---

void AppsTable::removeAt_(Layout* table, std::uint32_t index)
{
    removeEntry(table, index, kCapacity);
}

void AppsTable::sweepStale_(Layout* table, std::uint64_t nowMs)
{
    if (table == nullptr) {
        return;
    }
    const bool timestamped = table->header.timestampsMarker == kTimestampsMarker;
    std::uint32_t slots = 0;
    for (std::uint32_t i = 0; i < clampedCount(table->header, kCapacity); ++i) {
        // Counts pids, not entries: apps with 3 and 2 pids give 5. The limit keeps a damaged
        // pidCount from inflating the sum.
        slots += std::min(table->entries[i].pidCount, kAppsPidSlots);
    }
    SweepLooks looks(nowMs, timestamped, slots);
    std::uint32_t i = 0;
    while (i < clampedCount(table->header, kCapacity)) {
        Entry& e = table->entries[i];
        // Written back before the walk, so that the loop below stays inside the two slot arrays.
        if (e.pidCount > kAppsPidSlots) {
            e.pidCount = kAppsPidSlots;
        }
        std::uint32_t j = 0;
        while (j < e.pidCount) {
            // A slot keeps no stamp: its tick, which only its process writes, tells a
            // process that got the pid later.
            bool asked = false;
            if (looks.stale(e.pids[j], e.pidLastSeenMs[j], 0, &asked) ||
                (asked && tickPredatesProcess(e.pids[j], e.pidLastSeenMs[j]))) {
                const std::uint32_t last = e.pidCount - 1;
                if (j != last) {
                    // Pid and tick lie in parallel arrays and must move together. j stays, so the
                    // moved slot is judged next.
                    e.pids[j] = e.pids[last];
                    e.pidLastSeenMs[j] = e.pidLastSeenMs[last];
                }
                e.pidCount = last;
            } else {
                ++j;
            }
        }
        // An app's entry lasts as long as one of its pids does.
        if (e.pidCount == 0) {
            removeAt_(table, i);
        } else {
            ++i;
        }
    }
}

// --- registry ---

void Registry::removeAt_(Layout* table, std::uint32_t index)
{
    removeEntry(table, index, capacityOf(table));
}

void Registry::sweepStale_(Layout* table, std::uint64_t nowMs, bool askEvery)
{
    if (table == nullptr) {
        return;
    }
    const bool timestamped = table->header.timestampsMarker == kTimestampsMarker;
    // Looks sized for no entries ask about every process.
    SweepLooks looks(nowMs, timestamped, askEvery ? 0u : clampedCount(table->header, capacityOf(table)));
    std::uint32_t i = 0;
    while (i < clampedCount(table->header, capacityOf(table))) {
        const Entry& e = table->entries[i];
        if (e.ownerPid == 0 || looks.stale(e.ownerPid, e.lastSeenMs, e.ownerStart)) {
            removeAt_(table, i);
        } else {
            ++i;
        }
    }
}

// --- subscribers ---

void Subscribers::removeAt_(Layout* table, std::uint32_t index)
{
    // Tested before the removal lowers the count. Afterwards, removing index 2 of 3 would compare
    // 2 with 2 and the change would go uncounted.
    if (index < clampedCount(table->header, capacityOf(table))) {
        ++table->growth.changes;
    }
    removeEntry(table, index, capacityOf(table));
}

void Subscribers::sweepStale_(Layout* table, std::uint64_t nowMs)
{
    if (table == nullptr) {
        return;
    }
    const bool timestamped = table->header.timestampsMarker == kTimestampsMarker;
    SweepLooks looks(nowMs, timestamped, clampedCount(table->header, capacityOf(table)));
    std::uint32_t i = 0;
    while (i < clampedCount(table->header, capacityOf(table))) {
        const Entry& e = table->entries[i];
        // The plain field checks come first, so an entry without pid, tick or references is
        // removed without asking about its process.
        if (e.pid == 0 || e.lastSeenMs == 0 || e.refCount == 0 ||
            looks.stale(e.pid, e.lastSeenMs, subscriberStamp(e))) {
            removeAt_(table, i);
        } else {
            ++i;
        }
    }
}

} // namespace jx::ipc::detail
