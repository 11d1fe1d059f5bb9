// RegistryLocked.h: how the registry operations reach a table's entries: under its
// mutex, after a header check, with every failure logged naming the operation and the
// domain it was for.
//   withLocked<RegistryLayout>(Registry::open(d), LockMode::Wait, TableUse{"registering a channel", d},
//                              [&](RegistryLayout* l) { ... });
// Any thread. fn runs under the table's named mutex, so it takes no process-local lock,
// logs nothing and wakes nobody; the logging happens after the mutex is released.
#pragma once
#include "core/ipc/RegistryLog.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Time.h"

#include <cstring>
#include <memory>

namespace jx::ipc::detail {

// What a log line says the failure was of: "<operation> of domain "<domain>"".
struct TableUse {
    const char* operation;
    const JxString& domain;
    JxString text() const { return JxString(operation) + " of domain \"" + domain + "\""; }
};

// In a catch block: logs what was caught (once per kind), naming the operation:
// "<what> failed: <exception text>".
void logCaught(RegistryFailure kind, const TableUse& use) noexcept;
void logCaught(RegistryFailure kind, const char* what) noexcept;

struct TableStamp {
    std::uint32_t magic, version;
    std::size_t size;
    const char* kind;
};
constexpr TableStamp stampOf(const AppsLayout*)
{
    return {AppsTable::kMagic, AppsTable::kVersion, sizeof(AppsLayout), "apps"};
}
constexpr TableStamp stampOf(const RegistryLayout*)
{
    return {Registry::kMagic, Registry::kVersion, sizeof(RegistryLayout), "registry"};
}
constexpr TableStamp stampOf(const SubscribersLayout*)
{
    return {Subscribers::kMagic, Subscribers::kVersion, sizeof(SubscribersLayout), "subscribers"};
}

// A table made empty again starts its change count somewhere new, so that no memo of
// the old one's entries can match it.
inline void seedChanges(AppsLayout*) {}
inline void seedChanges(RegistryLayout*) {}
inline void seedChanges(SubscribersLayout* l)
{
    l->changes = os::counterNs() | 1;
}

// Under the mutex: a header damaged since the table was opened (a crashed or buggy
// peer) leaves an empty table, which the heartbeats of every process refill. True when
// it did.
template <class Layout>
bool repairHeader(Layout* l)
{
    const TableStamp stamp = stampOf(l);
    if (l->header.magic == stamp.magic && l->header.version == stamp.version) {
        return false;
    }
    std::memset(static_cast<void*>(l), 0, stamp.size);
    l->header.magic = stamp.magic;
    l->header.version = stamp.version;
    l->header.timestampsMarker = kTimestampsMarker;
    seedChanges(l);
    return true;
}

// Runs fn(layout) while holding the table's mutex; nothing when the table cannot be had
// or its mutex is not free (Try: at once; Wait: within kTableLockWaitMs). A damaged
// header is re-initialised first. Logs (once per kind) after the mutex is released.
// True when fn ran.
template <class Layout, class Fn>
bool withLocked(std::shared_ptr<TableMapping> table, LockMode mode, const TableUse& use, Fn&& fn)
{
    if (!table) {
        return false;
    }
    const char* kind = stampOf(static_cast<Layout*>(nullptr)).kind;
    bool repaired = false;
    {
        TableLock lock(table, mode);
        if (!lock.locked()) {
            if (mode == LockMode::Wait) {
                logRegistryFailure_(RegistryFailure::Busy, use.text() + ": the " + kind +
                                                               " table's mutex was not free within 2000 ms; the heartbeat tries again");
            }
            return false;
        }
        auto* l = static_cast<Layout*>(table->data());
        repaired = repairHeader(l);
        fn(l);
    }
    if (repaired) {
        logRegistryFailure_(RegistryFailure::Damaged,
                            use.text() + ": the " + kind + " table's header was damaged; re-initialised");
    }
    return true;
}

} // namespace jx::ipc::detail
