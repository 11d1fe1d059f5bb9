/*
 * Keeps the record of which process subscribes to which signal in a shared table per domain, and
 * beside it this process's own record of its subscriptions. Adding and removing update the own
 * record first and the table second, both under the own record's lock. When the table's mutex is
 * busy the two may differ for a while, and the heartbeat evens them out from the own record. An
 * entry is found by a hash over domain, object, signal, pid and subscriber object, and carries a
 * reference count for repeated connects.
 */
#include "core/ipc/RegistryBeat.h"
#include "core/ipc/RegistryInternals.h"
#include "core/ipc/RegistryOps.h"
#include "core/ipc/SectionTexts.h"

#include <cstddef>

namespace jx::ipc::detail {
namespace {

// The texts, and after them the stamp of the entry's process.
void writeSubscriberTexts(SubscriberEntry& e, const JxString& domain, const JxString& object,
                          const JxString& signal, const JxString& subscriberObject)
{
    // The order matters for signal: the copy ends the name with a first NUL, the append puts the
    // subscriber object and a second NUL behind it, and the stamp goes after that. With signal
    // "go" and subscriber object "ui" the NULs are at 2 and 5, the marker at 6 and the stamp at 7
    // to 10.
    copyFixedString(e.domain, sizeof e.domain, domain);
    copyFixedString(e.object, sizeof e.object, object);
    copyFixedString(e.signal, sizeof e.signal, signal);
    appendFixedString(e.signal, sizeof e.signal, subscriberObject);
    setSubscriberStamp(e, e.pid == os::currentProcessId() ? ownStartStamp() : startStamp(e.pid));
}

// Adding stops counting at this value, so a count cannot wrap round to 0, which sweepStale_ takes
// for an entry to remove.
constexpr std::uint32_t kRefCountStop = 0xFFFFFFFFu;

// Under the mutex: one more reference on the key's entry, or a new entry. A full table
// is swept, then grown; false, with why, when it has no room even so.
bool addToTable(TableMapping& table, SubscribersLayout* l, std::uint64_t key, const JxString& domain,
                const OwnSubscription& s, std::uint32_t pid, JxString& why)
{
    const std::uint64_t now = os::tickMs();
    // The heartbeats sweep; an add sweeps only to make room.
    if (clampedCount(l->header, capacityOf(l)) >= capacityOf(l)) {
        RegistryInternals::sweep(l, now);
    }
    // Counted after the sweep, which may have lowered it. It is also the index of the slot a new
    // entry gets.
    const std::uint32_t count = clampedCount(l->header, capacityOf(l));
    for (std::uint32_t i = 0; i < count; ++i) {
        SubscriberEntry& e = l->entries[i];
        if (e.keyHash != key) {
            continue;
        }
        e.lastSeenMs = now;
        e.pid = pid;
        if (e.refCount != kRefCountStop) {
            ++e.refCount;
        }
        // The key holds the pid but not the process's start, so the match may be an entry left by
        // an earlier process with this pid. Writing the texts again renews its stamp.
        writeSubscriberTexts(e, domain, s.object, s.signal, s.subscriberObject);
        ++l->growth.changes;
        return true;
    }
    if (!makeRoom(table, l, why)) {
        return false;
    }
    // Addressed after makeRoom, because growing moves the table to another section. The index
    // still holds there, since growing copies the entries to the same places.
    SubscriberEntry& e = l->entries[count];
    // Removal lowers the count without clearing the slot, so the texts of an earlier entry may
    // still be here.
    std::memset(reinterpret_cast<char*>(&e) + offsetof(SubscriberEntry, domain), 0,
                sizeof e - offsetof(SubscriberEntry, domain));
    e.keyHash = key;
    e.lastSeenMs = now;
    e.pid = pid;
    e.refCount = 1;
    writeSubscriberTexts(e, domain, s.object, s.signal, s.subscriberObject);
    l->header.count = count + 1;
    ++l->growth.changes;
    return true;
}

// One reference fewer on this process's record of key; the record goes with its last.
void dropOwnReference(std::map<std::uint64_t, OwnSubscription>& byKey, std::uint64_t key)
{
    // The decrement stands last, so a missing key or a stopped count is left alone. A count of 2
    // becomes 1 and the record stays; a count of 1 becomes 0 and it is erased.
    if (auto it = byKey.find(key); it != byKey.end() && it->second.refCount != kRefCountStop &&
                                   --it->second.refCount == 0) {
        byKey.erase(it);
    }
}

} // namespace

void Subscribers::ensureHeartbeat_(const JxString& domain)
{
    ensureBeat(subscribersBeats(), domain, &Subscribers::heartbeat);
}

// Fails when the table cannot be opened or has no room. A busy mutex or a caught exception does
// not fail the connect.
os::Status Subscribers::addSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                      std::uint32_t pid, const JxString& subscriberObject)
{
    const TableUse use{"adding a subscriber", domain};
    JxString refused; // why the table has no room: the connect fails with it
    try {
        // Comes before anything is recorded, since the heartbeat is what enters a subscription
        // that found the mutex busy.
        ensureHeartbeat_(domain);
        const std::uint64_t key = subscriberKey_(domain, object, signal, pid, subscriberObject);
        // Carries the texts to addToTable, which does not read this count of 0.
        const OwnSubscription added{object, signal, subscriberObject, 0};
        JxString why;
        // Opened before the own record is touched, so the early return below has nothing to undo.
        const std::shared_ptr<TableMapping> table = open(domain, &why);
        if (!table) {
            return os::Status::failure("cannot subscribe to " + signal + ": the subscribers table of domain \"" +
                                       domain + "\" cannot be had: " + why);
        }
        // Held over the table's mutex, so a heartbeat never puts back what is being
        // given back.
        OwnEntries& own = ownEntries();
        std::lock_guard ownLock(own.lock);
        // Subscriptions of another pid are not recorded here, because the heartbeat writes entries
        // under this process's pid.
        if (pid == os::currentProcessId()) {
            OwnSubscription& mine = own.subscriptions[domain][key];
            mine.object = object;
            mine.signal = signal;
            mine.subscriberObject = subscriberObject;
            if (mine.refCount != kRefCountStop) {
                ++mine.refCount;
            }
        }
        // A busy mutex records nothing now: the heartbeat puts the entry in later.
        (void)withLocked<SubscribersLayout>(table, LockMode::Wait, use, [&](SubscribersLayout* l) {
            if (!addToTable(*table, l, key, domain, added, pid, why)) {
                // Two different refusals: the table is at its largest size, or it could still grow
                // but the larger section was not to be had.
                refused = capacityOf(l) >= kCapacity ? JxString(subscribersFull(domain, signal, kCapacity))
                                                     : "cannot subscribe to " + signal +
                                                               ": the subscribers table of domain \"" + domain +
                                                               "\" cannot grow: " + why;
            }
        });
        // Takes back the reference counted above. If an earlier connect holds the same key, the
        // count falls from 2 to 1 and the record stays.
        if (!refused.empty() && pid == os::currentProcessId()) {
            // Refused: the connect fails, and no heartbeat puts it back later.
            dropOwnReference(own.subscriptions[domain], key);
        }
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
    return refused.empty() ? os::Status() : os::Status::failure(std::string(refused));
}

void Subscribers::removeSubscriber(const JxString& domain, const JxString& object, const JxString& signal,
                                   std::uint32_t pid, const JxString& subscriberObject)
{
    const TableUse use{"removing a subscriber", domain};
    try {
        const std::uint64_t key = subscriberKey_(domain, object, signal, pid, subscriberObject);
        OwnEntries& own = ownEntries();
        // Taken before the table's mutex, as in addSubscriber and heartbeat; the opposite order in
        // one of them could deadlock.
        std::lock_guard ownLock(own.lock);
        // The own record goes first: if the table is busy below, the next heartbeat finds an entry
        // of this pid without a record and removes it.
        if (auto d = own.subscriptions.find(domain); d != own.subscriptions.end()) {
            if (auto it = d->second.find(key); it != d->second.end() && --it->second.refCount == 0) {
                d->second.erase(it);
            }
        }
        (void)withLocked<Layout>(open(domain), LockMode::Wait, use, [&](Layout* l) {
            sweepStale_(l, os::tickMs());
            const std::uint32_t count = clampedCount(l->header, capacityOf(l));
            for (std::uint32_t i = 0; i < count; ++i) {
                SubscriberEntry& e = l->entries[i];
                if (e.keyHash != key) {
                    continue;
                }
                // A count of 3 becomes 2 and the entry stays; a count of 1 removes it, and
                // removeAt_ then also marks the table as changed.
                if (e.refCount <= 1) {
                    removeAt_(l, i);
                } else {
                    --e.refCount;
                }
                // One entry at most is given back per call, and after a removal slot i holds a
                // different entry.
                return;
            }
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

// Lists a pid once per matching entry, so a process that subscribes with two subscriber objects
// appears twice. The list is empty on failure.
void Subscribers::subscriberPids(const JxString& domain, const JxString& object, const JxString& signal,
                                 std::vector<std::uint32_t>& out)
{
    out.clear();
    try {
        (void)withLocked<Layout>(open(domain), LockMode::Wait, TableUse{"listing subscribers", domain}, [&](Layout* l) {
            sweepStale_(l, os::tickMs());
            const std::uint32_t count = clampedCount(l->header, capacityOf(l));
            for (std::uint32_t i = 0; i < count; ++i) {
                const SubscriberEntry& e = l->entries[i];
                // fixedText stops at the first NUL, so the subscriber object and stamp behind the
                // signal name take no part in the comparison.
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

void Subscribers::heartbeat(const JxString& domain)
{
    const TableUse use{"the subscribers heartbeat", domain};
    try {
        OwnEntries& own = ownEntries();
        std::lock_guard ownLock(own.lock);
        // Stays valid inside putBack, because the lock on the own record is held until the
        // heartbeat ends.
        const auto mine = own.subscriptions.find(domain);
        auto putBack = [&](TableMapping& table, SubscribersLayout*& l, const PresentKeys& present, std::uint64_t now) {
            // An entry of this pid that we no longer hold is one whose give-back found the
            // mutex busy (or a process that had our pid left it): it goes now.
            const std::uint32_t me = os::currentProcessId();
            // The index advances only past an entry that stays, since removal moves the last entry
            // into the gap. With A, B, C and A removed, C is at 0 and is looked at next.
            for (std::uint32_t i = 0; i < clampedCount(l->header, capacityOf(l));) {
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
            JxString why;
            for (const auto& [key, s] : mine->second) {
                // Presence is tested first, so a key already in the table never makes it grow.
                if (present.count(key) != 0 || !makeRoom(table, l, why)) {
                    continue;
                }
                const std::uint32_t count = clampedCount(l->header, capacityOf(l));
                SubscriberEntry& e = l->entries[count];
                std::memset(&e, 0, sizeof e);
                e.keyHash = key;
                e.lastSeenMs = now;
                e.pid = me;
                // Takes over the whole count: after three connects the entry must outlast two
                // removals.
                e.refCount = s.refCount;
                writeSubscriberTexts(e, domain, s.object, s.signal, s.subscriberObject);
                l->header.count = count + 1;
                ++l->growth.changes;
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
                use, [](const SubscriberEntry& e) { return e.pid; }, [](const SubscriberEntry& e) { return e.keyHash; },
                putBack, &own.beatMemos[domain], &ownKeys);
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

} // namespace jx::ipc::detail
