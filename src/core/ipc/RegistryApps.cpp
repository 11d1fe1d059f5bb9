#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryInternals.h"
#include "core/ipc/RegistryLocked.h"
#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryOwnState.h"
#include "core/ipc/SweepLooks.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

#include <algorithm>

namespace jx::ipc::detail {
namespace {

// Whether this beat of process me sweeps the apps table. A domain keeps kAppsPidSlots
// pids: their holders sweep every beat, each asking the system about every slot, so a
// dead holder goes within a beat. A process that holds no slot and gets none (its
// domain's are taken) sweeps only once a slot's tick looks stale, and then in turns with
// the domain's other sharers (a slot whose process runs but whose loop does not turn
// stays stale): with a thousand processes in a domain, each asking about the same slots
// every beat cost a tenth of their core.
bool appsSweepIsOurs(AppsLayout* l, std::uint32_t me, std::uint64_t domainKey, std::uint64_t now,
                     std::uint32_t sharers)
{
    bool ourDomainListed = false;
    bool staleTick = false;
    const std::uint32_t count = clampedCount(l->header, kAppsCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        const AppsEntry& e = l->entries[i];
        const std::uint32_t slots = std::min(e.pidCount, kAppsPidSlots);
        if (e.domainHash == domainKey) {
            ourDomainListed = true;
            if (slots < kAppsPidSlots) {
                return true;
            }
        }
        for (std::uint32_t j = 0; j < slots; ++j) {
            if (e.pids[j] == me) {
                return true;
            }
            staleTick = staleTick || tickLooksStale(e.pidLastSeenMs[j], now);
        }
    }
    return !ourDomainListed || (staleTick && SweepLooks::sweepsThisBeat(sharers));
}

// Under the mutex: this process's slot in the domain's entry, refreshed or added, or a
// new entry for the domain.
void touchDomainEntry(AppsLayout* l, const JxString& domain, std::uint64_t now)
{
    const std::uint32_t me = os::currentProcessId();
    const std::uint64_t key = hash64(domain);
    const JxString regName = Registry::segmentName(domain);
    const std::uint32_t count = clampedCount(l->header, kAppsCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        AppsEntry& e = l->entries[i];
        if (e.domainHash != key) {
            continue;
        }
        e.lastSeenMs = now;
        copyFixedString(e.domain, sizeof e.domain, domain);
        copyFixedString(e.registryShmName, sizeof e.registryShmName, regName);
        e.pidCount = std::min(e.pidCount, kAppsPidSlots);
        for (std::uint32_t j = 0; j < e.pidCount; ++j) {
            if (e.pids[j] == me) {
                e.pidLastSeenMs[j] = now;
                return;
            }
        }
        if (e.pidCount < kAppsPidSlots) {
            e.pids[e.pidCount] = me;
            e.pidLastSeenMs[e.pidCount] = now;
            ++e.pidCount;
        }
        return;
    }
    if (count < kAppsCapacity) {
        AppsEntry& e = l->entries[count];
        std::memset(&e, 0, sizeof e);
        e.domainHash = key;
        e.lastSeenMs = now;
        e.pids[0] = me;
        e.pidLastSeenMs[0] = now;
        e.pidCount = 1;
        copyFixedString(e.domain, sizeof e.domain, domain);
        copyFixedString(e.registryShmName, sizeof e.registryShmName, regName);
        l->header.count = count + 1;
    }
}

// The body of touchDomain and of the apps heartbeat.
void touchApps(const TableUse& use, LockMode mode, bool writeMarker)
{
    const std::uint32_t sharers = domainSharers(use.domain);
    (void)withLocked<AppsLayout>(AppsTable::open(), mode, use, [&](AppsLayout* l) {
        const std::uint64_t now = os::tickMs();
        if (writeMarker && l->header.timestampsMarker != kTimestampsMarker) {
            l->header.timestampsMarker = kTimestampsMarker;
        }
        if (appsSweepIsOurs(l, os::currentProcessId(), hash64(use.domain), now, sharers)) {
            RegistryInternals::sweep(l, now);
        }
        touchDomainEntry(l, use.domain, now);
    });
}

// Under the mutex: this process leaves the domain's entry, which goes with its last pid.
void leaveDomainEntry(AppsLayout* l, const JxString& domain, std::uint64_t now)
{
    const std::uint32_t me = os::currentProcessId();
    const std::uint64_t key = hash64(domain);
    const std::uint32_t count = clampedCount(l->header, kAppsCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        AppsEntry& e = l->entries[i];
        if (e.domainHash != key) {
            continue;
        }
        e.pidCount = std::min(e.pidCount, kAppsPidSlots);
        if (e.pidCount == 0) {
            RegistryInternals::removeAt(l, i);
            return;
        }
        for (std::uint32_t j = 0; j < e.pidCount; ++j) {
            if (e.pids[j] != me) {
                continue;
            }
            const std::uint32_t last = e.pidCount - 1;
            if (j != last) {
                e.pids[j] = e.pids[last];
                e.pidLastSeenMs[j] = e.pidLastSeenMs[last];
            }
            e.pidCount = last;
            if (e.pidCount == 0) {
                RegistryInternals::removeAt(l, i);
            } else {
                e.lastSeenMs = now;
            }
            return;
        }
        e.lastSeenMs = now;
        return;
    }
}

} // namespace

void AppsTable::ensureHeartbeat_(const JxString& domain)
{
    installExitHooks_();
    ensureBeat(appsBeats(), domain, &AppsTable::heartbeat);
}

void AppsTable::touchDomain(const JxString& domain)
{
    const TableUse use{"touching the domain", domain};
    try {
        rememberDomain_(domain);
        ensureHeartbeat_(domain);
        touchApps(use, LockMode::Wait, false);
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

void AppsTable::heartbeat(const JxString& domain)
{
    const TableUse use{"the apps heartbeat", domain};
    try {
        touchApps(use, LockMode::Try, true);
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

void AppsTable::removeProcess(const JxString& domain, LockMode mode)
{
    const TableUse use{"removing the process from the apps table", domain};
    try {
        (void)withLocked<AppsLayout>(open(), mode, use, [&](AppsLayout* l) {
            const std::uint64_t now = os::tickMs();
            sweepStale_(l, now);
            leaveDomainEntry(l, domain, now);
        });
    } catch (...) {
        logCaught(RegistryFailure::Exception, use);
    }
}

} // namespace jx::ipc::detail
