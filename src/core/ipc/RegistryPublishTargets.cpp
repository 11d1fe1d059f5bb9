#include "core/ipc/RegistryLocked.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

#include <algorithm>
#include <cstring>

namespace jx::ipc::detail {
namespace {

// Whether a fixed field holds text up to its first NUL (no copy: publishes compare many).
bool fieldHolds(const char* field, std::size_t capacity, const JxString& text)
{
    return text.size() < capacity && std::memcmp(field, text.data(), text.size()) == 0 && field[text.size()] == '\0';
}

// The index's entries as they are, when its memo still holds: true with out filled. An
// entry whose tick looks stale sends the publish to the walk, which looks at it.
bool indexHolds(SubscribersLayout* l, std::uint64_t now, const ChannelIndex& index, std::vector<std::uint32_t>& out)
{
    const std::uint32_t count = clampedCount(l->header, capacityOf(l));
    if (!index.valid || index.changes != l->growth.changes || index.count != count) {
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
        (void)withLocked<Layout>(open(domain), LockMode::Wait, TableUse{"finding a publish's targets", domain}, [&](Layout* l) {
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
            for (std::uint32_t i = 0; i < clampedCount(l->header, capacityOf(l));) {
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
            index.changes = l->growth.changes;
            index.count = clampedCount(l->header, capacityOf(l));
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

} // namespace jx::ipc::detail
