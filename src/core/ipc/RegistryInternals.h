// RegistryInternals.h: the tables' private steps (sweep, removal, subscriber key) as the
// registry's own files call them across the three table classes; for this library's
// sources only, never included by a header.
//   RegistryInternals::sweep(layout, os::tickMs());
// Same rules as the steps: under the table's mutex, on the caller's thread.
#pragma once
#include "core/ipc/RegistryTables.h"

namespace jx::ipc::detail {

struct RegistryInternals {
    static void sweep(AppsLayout* l, std::uint64_t nowMs) { AppsTable::sweepStale_(l, nowMs); }
    static void sweep(RegistryLayout* l, std::uint64_t nowMs, bool askEvery = false)
    {
        Registry::sweepStale_(l, nowMs, askEvery);
    }
    static void sweep(SubscribersLayout* l, std::uint64_t nowMs) { Subscribers::sweepStale_(l, nowMs); }
    static void removeAt(AppsLayout* l, std::uint32_t index) { AppsTable::removeAt_(l, index); }
    static void removeAt(RegistryLayout* l, std::uint32_t index) { Registry::removeAt_(l, index); }
    static void removeAt(SubscribersLayout* l, std::uint32_t index) { Subscribers::removeAt_(l, index); }
    static void ensureAppsHeartbeat(const JxString& domain) { AppsTable::ensureHeartbeat_(domain); }
};

} // namespace jx::ipc::detail
