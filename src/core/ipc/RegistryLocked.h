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

constexpr const char* kindOf(const AppsLayout*)
{
    return "apps";
}
constexpr const char* kindOf(const RegistryLayout*)
{
    return "registry";
}
constexpr const char* kindOf(const SubscribersLayout*)
{
    return "subscribers";
}

// Under the mutex: an apps header damaged since the table was opened (a crashed or buggy
// peer) leaves an empty table, which the heartbeats of every process refill. True when it
// did. A growing table's header is checked by TableMapping::lock.
inline bool repairHeader(AppsLayout* l)
{
    if (l->header.magic == AppsTable::kMagic && l->header.version == AppsTable::kVersion) {
        return false;
    }
    std::memset(static_cast<void*>(l), 0, sizeof(AppsLayout));
    l->header.magic = AppsTable::kMagic;
    l->header.version = AppsTable::kVersion;
    l->header.timestampsMarker = kTimestampsMarker;
    return true;
}
inline bool repairHeader(RegistryLayout*)
{
    return false;
}
inline bool repairHeader(SubscribersLayout*)
{
    return false;
}

// Under the mutex: room for one more entry in table, grown when it is full. l is the
// table's layout after (grown: in its new section). False, with why, when there is none.
template <class Layout>
bool makeRoom(TableMapping& table, Layout*& l, JxString& why)
{
    if (clampedCount(l->header, capacityOf(l)) < capacityOf(l)) {
        return true;
    }
    if (!table.grow(why)) {
        return false;
    }
    l = static_cast<Layout*>(table.data());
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
    const char* kind = kindOf(static_cast<Layout*>(nullptr));
    bool repaired = false;
    {
        TableLock lock(table, mode);
        if (!lock.locked()) {
            if (mode == LockMode::Wait && !table->takeFollowFailure()) {
                logRegistryFailure_(RegistryFailure::Busy, use.text() + ": the " + kind +
                                                               " table's mutex was not free within 2000 ms; the heartbeat tries again");
            }
            return false;
        }
        auto* l = static_cast<Layout*>(table->data());
        repaired = repairHeader(l);
        repaired = table->takeRepaired() || repaired;
        fn(l);
    }
    if (repaired) {
        logRegistryFailure_(RegistryFailure::Damaged,
                            use.text() + ": the " + kind + " table's header was damaged; re-initialised");
    }
    return true;
}

} // namespace jx::ipc::detail
