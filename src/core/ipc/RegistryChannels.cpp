#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryBeat.h"
#include "core/ipc/RegistryInternals.h"
#include "core/ipc/RegistryOps.h"

#include <cstddef>

namespace jx::ipc::detail {
namespace {

void writeRegistryTexts(RegistryEntry& e, const JxString& domain, const JxString& object, const JxString& signal,
                        const JxString& shmName, const JxString& typeName)
{
    copyFixedString(e.shmName, sizeof e.shmName, shmName);
    copyFixedString(e.domain, sizeof e.domain, domain);
    copyFixedString(e.object, sizeof e.object, object);
    copyFixedString(e.signal, sizeof e.signal, signal);
    copyFixedString(e.typeName, sizeof e.typeName, typeName);
}

// What one registration did to the table.
struct Registration {
    bool registered = false; // the channel has its entry
    bool owned = false;      // and this process owns it
    bool changed = false;    // a watcher has something new to see
};

// Under the mutex: the channel's entry, taken over when its owner is lost, or a new one.
// Opening a channel that is already listed as it is changes nothing: announcing it
// would make every watcher rescan, and a watcher that opens channels while it scans (a
// proxy browser) would then never stop.
// A full table grows; one at its largest, or that cannot grow, leaves why.
Registration registerInTable(TableMapping& table, RegistryLayout* l, std::uint64_t key, const OwnChannel& c,
                             const JxString& domain, JxString& why)
{
    Registration r;
    const std::uint64_t now = os::tickMs();
    const std::uint32_t me = os::currentProcessId();
    const std::uint32_t count = clampedCount(l->header, capacityOf(l));
    for (std::uint32_t i = 0; i < count; ++i) {
        RegistryEntry& e = l->entries[i];
        if (e.hash != key) {
            continue;
        }
        r.changed = e.typeId != c.typeId;
        e.typeId = c.typeId;
        if (ownerLost(e.ownerPid, me, e.lastSeenMs, now, e.ownerStart)) {
            r.changed = r.changed || e.ownerPid != me;
            e.lastSeenMs = now;
            e.ownerPid = me;
            e.ownerStart = ownStartStamp();
        }
        writeRegistryTexts(e, domain, c.object, c.signal, c.shmName, c.typeName);
        r.registered = true;
        r.owned = e.ownerPid == me;
        return r;
    }
    if (makeRoom(table, l, why)) {
        RegistryEntry& e = l->entries[count];
        std::memset(reinterpret_cast<char*>(&e) + offsetof(RegistryEntry, ownerStart), 0,
                    sizeof e - offsetof(RegistryEntry, ownerStart));
        e.hash = key;
        e.typeId = c.typeId;
        e.lastSeenMs = now;
        e.ownerPid = me;
        e.ownerStart = ownStartStamp();
        writeRegistryTexts(e, domain, c.object, c.signal, c.shmName, c.typeName);
        l->header.count = count + 1;
        r = {true, true, true};
    }
    return r;
}

} // namespace

void Registry::ensureHeartbeat_(const JxString& domain)
{
    ensureBeat(registryBeats(), domain, &Registry::heartbeat);
}

void Registry::registerSignal(const JxString& domain, const JxString& object, const JxString& signal,
                              const JxString& shmName, std::uint64_t typeId, const JxString& typeName)
{
    const TableUse use{"registering a channel", domain};
    try {
        ensureHeartbeat_(domain);
        AppsTable::touchDomain(domain);
        auto table = open(domain);
        if (!table) {
            return;
        }
        const std::uint64_t key = hash64(channelKeyText(domain, object, signal));
        const OwnChannel channel{object, signal, shmName, typeName, typeId};
        Registration r;
        JxString why;
        const bool reached = withLocked<RegistryLayout>(table, LockMode::Wait, use, [&](RegistryLayout* l) {
            r = registerInTable(*table, l, key, channel, domain, why);
        });
        if (reached && !r.registered) {
            logRegistryFailure_(RegistryFailure::Full, JxString(use.operation) + ": the registry of domain \"" + domain +
                                                           "\" has no room for " + object + " " + signal + " (" + why +
                                                           "; at most " + JxString::formatUnsigned_(jx::detail::DigitsKey(), kCapacity, 10) +
                                                           " channels); it is not listed until one goes");
        }
        // A full table or a busy mutex: our heartbeat adds the channel once it can.
        if (r.owned || !r.registered) {
            OwnEntries& own = ownEntries();
            std::lock_guard ownLock(own.lock);
            own.channels[domain][key] = channel;
        }
        if (r.changed && !isRegistryChangedChannel(object, signal)) {
            notifyRegistryChangedBestEffort_(domain);
        }
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

void Registry::heartbeat(const JxString& domain)
{
    const TableUse use{"the registry heartbeat", domain};
    try {
        std::map<std::uint64_t, OwnChannel> mine;
        // The channel table's processes are its owners, but every process of the domain
        // beats on it: its sweeps are shared out among them all, so that a thousand
        // subscribers do not each ask about the same owners every beat.
        const std::uint32_t sharers = domainSharers(domain);
        {
            OwnEntries& own = ownEntries();
            std::lock_guard ownLock(own.lock);
            if (auto it = own.channels.find(domain); it != own.channels.end()) {
                mine = it->second;
            }
        }
        // A channel of ours that is missing went with a sweep or a damaged table: it is
        // put back, owned by us (one that another live process owns now is left to it).
        auto putBack = [&](TableMapping& table, RegistryLayout*& l, const PresentKeys& present, std::uint64_t now) {
            bool added = false;
            JxString why;
            for (const auto& [key, c] : mine) {
                if (present.count(key) != 0 || !makeRoom(table, l, why)) {
                    continue;
                }
                const std::uint32_t count = clampedCount(l->header, capacityOf(l));
                RegistryEntry& e = l->entries[count];
                std::memset(&e, 0, sizeof e);
                e.hash = key;
                e.typeId = c.typeId;
                e.lastSeenMs = now;
                e.ownerPid = os::currentProcessId();
                e.ownerStart = ownStartStamp();
                writeRegistryTexts(e, domain, c.object, c.signal, c.shmName, c.typeName);
                l->header.count = count + 1;
                added = true;
            }
            return added;
        };
        if (refreshOwnEntries<Registry>(
                    use, [](const RegistryEntry& e) { return e.ownerPid; },
                    [](const RegistryEntry& e) { return e.hash; }, putBack, nullptr, nullptr, sharers)) {
            notifyRegistryChangedBestEffort_(domain);
        }
        // Dead subscribers go too where no live process subscribes any more (so none runs
        // the subscribers' heartbeat): a publisher's pass sweeps their table as well. Not
        // where this process runs that heartbeat itself: it sweeps the table already, and a
        // second try of its mutex in the same turn cost a thousand subscribers of a channel
        // as much again.
        if (beatRuns(subscribersBeats(), domain)) {
            return;
        }
        (void)withLocked<SubscribersLayout>(Subscribers::open(domain), LockMode::Try, use, [](SubscribersLayout* l) {
            if (SweepLooks::sweepsThisBeat(clampedCount(l->header, capacityOf(l)))) {
                RegistryInternals::sweep(l, os::tickMs());
            }
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

} // namespace jx::ipc::detail
