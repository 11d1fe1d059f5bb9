// RegistryListing.h: read-only views of a domain's signal registry: the entries as JSON,
// the objects whose request queues cover an interface, and the process that serves an
// object.
//   auto paths = jx::ipc::detail::findObjectsByInterface("vpn", methods, true);
//   std::uint32_t pid = jx::ipc::detail::findRemotePid("vpn", "agent");
// Any thread; every call takes a fresh copy of the table and keeps no state.
#pragma once
#include "core/ipc/RegistryLayout.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonValue.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jx::ipc::detail {

// One RPC method of a proxy's interface: its name and the type id of its request list.
struct InterfaceMethod {
    JxString name;
    std::uint64_t typeId = 0;
};

// One JSON object per counted entry (at most 256), in table order, after a sweep; empty
// when the registry cannot be opened. The mutex is held only while the entries are
// copied: liveness is asked outside it, and only when something may be stale is the
// table swept and copied again; the JSON is built after the release. Never throws.
JxJsonArray registrySnapshot(const JxString& domain);

// Sorted, unique "domain/object" paths of the objects whose "__rpc__|" channels name every
// method of the interface (and carry its type ids when matchTypeIds is set).
std::vector<JxString> findObjectsByInterface(const JxString& domain, const std::vector<InterfaceMethod>& interface,
                                             bool matchTypeIds);

// A live process other than this one that serves the object: the publisher of its
// "__config__|" channel, else a process subscribed to one of its "__rpc__|" queues;
// 0 when there is none. Clients only push into request queues, so they never count.
std::uint32_t findRemotePid(const JxString& domain, const JxString& object);

// The method a request channel serves: the text after "__rpc__|", the capacity and its
// '|'; empty when the name has no such form.
JxString rpcChannelMethod(const JxString& signal);

// The JSON object of one entry (texts up to their field and first NUL).
JxJsonValue registryEntryJson(const RegistryEntry& entry);

// Under the registry mutex (waited for without limit), after the sweep when sweep is set:
// visit(first, n) with the counted entries. The mutex is released however visit ends;
// what it throws propagates. False when the registry cannot be opened.
[[nodiscard]] bool visitRegistryEntries_(const JxString& domain,
                                         const std::function<void(const RegistryEntry*, std::uint32_t)>& visit,
                                         bool sweep = true);

// Whether a sweep could remove one of the copied entries (no owner, no or an old tick, an
// owner known dead). Asks for each owner's liveness once, without any lock.
bool anyStaleEntry_(const std::vector<RegistryEntry>& entries);

} // namespace jx::ipc::detail
