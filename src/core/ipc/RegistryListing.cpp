/*
 * Reads a domain's channel table and answers questions from copies of it. Entries are copied out
 * while the table's mutex is held; judging them stale, turning them into JSON and searching them
 * happen after it is released. The look-ups by interface and by owner both start from the JSON
 * snapshot, which takes the mutex a second time, to sweep, only when the first copy holds a stale
 * entry. A domain that can't be opened or locked reads as an empty list, not as an error.
 */
#include "core/ipc/RegistryListing.h"

#include "core/ipc/IpcNames.h"
#include "core/ipc/RegistryInternals.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>

namespace jx::ipc::detail {
namespace {

const JxString kRpcPrefix = "__rpc__|";
const JxString kConfigPrefix = "__config__|";

bool startsWith(const JxString& text, const JxString& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Foreign pids: 0 and anything above INT_MAX (a negative "pid") are never live.
bool liveOther(long long pid, std::uint32_t me)
{
    if (pid <= 0 || pid > INT_MAX || static_cast<std::uint32_t>(pid) == me) {
        return false;
    }
    // Liveness 1 is dead; an owner whose liveness can't be told (2) still counts as live here.
    return processLiveness(static_cast<std::uint32_t>(pid)) != 1;
}

// The "pid" value: an integer's low 32 bits (as signed), a bool 0 or 1, a double cut
// toward zero; -1 (never live) for anything else.
long long pidOf(const JxJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is checked before the cast, which is undefined for a value that doesn't fit.
        // The bounds are exclusive and one wider than 32 bits, so -2147483648.5 still cuts to
        // -2147483648; NaN fails both comparisons and gives -1.
        return d > -2147483649.0 && d < 2147483648.0 ? static_cast<long long>(d) : -1;
    }
    if (value.isNumber()) {
        // 4294967295 becomes -1, which liveOther refuses.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value.toLongLong()));
    }
    return -1;
}

} // namespace

// Runs visit under the table's mutex, on pointers into the mapping itself: visit must copy what it
// keeps and stay short. False means visit was not called. An exception from visit passes through
// to the caller, and the lock is released on the way.
bool visitRegistryEntries_(const JxString& domain, const std::function<void(const RegistryEntry*, std::uint32_t)>& visit,
                           bool sweep)
{
    std::shared_ptr<TableMapping> mapping;
    try {
        mapping = Registry::open(domain);
    } catch (...) {
        return false;
    }
    if (!mapping) {
        return false;
    }
    TableLock lock(mapping, LockMode::Wait); // released on every way out
    if (!lock.locked()) {
        return false;
    }
    auto* table = static_cast<RegistryLayout*>(mapping->data());
    if (sweep) {
        RegistryInternals::sweep(table, os::tickMs(), true);
    }
    // The count is read after the sweep, which may have removed entries, and is clamped so that a
    // damaged header can't send visit past the section's end.
    visit(table->entries, clampedCount(table->header, capacityOf(table)));
    return true;
}

// Tells from a copy, without the mutex, whether a sweep would find something to remove, so that
// asking the system about owners doesn't hold up the table's other users.
bool anyStaleEntry_(const std::vector<RegistryEntry>& entries)
{
    const std::uint64_t now = os::tickMs();
    const std::uint32_t me = os::currentProcessId();
    struct Owner {
        std::uint32_t pid;
        int liveness;
        std::uint32_t stamp; // of the process that has the pid now (0: not read yet)
    };
    std::vector<Owner> owners; // each pid asked once
    for (const RegistryEntry& e : entries) {
        if (e.ownerPid == 0 || e.lastSeenMs == 0) {
            return true;
        }
        if (e.ownerPid == me) {
            if (stampLost(me, e.ownerStart)) {
                return true; // left by a process that had our pid before us
            }
            continue;
        }
        auto it = std::find_if(owners.begin(), owners.end(), [&](const Owner& o) { return o.pid == e.ownerPid; });
        if (it == owners.end()) {
            owners.push_back({e.ownerPid, processLiveness(e.ownerPid), 0});
            // push_back may have moved the vector's storage, so the iterator is taken afresh.
            it = owners.end() - 1;
        }
        // Read only for a live owner, and only once an entry carries a stamp to compare with.
        if (it->liveness == 0 && e.ownerStart != 0 && it->stamp == 0) {
            it->stamp = startStamp(e.ownerPid);
        }
        // The sweep's rule: dead (or its pid handed on), or of unknown liveness and silent
        // too long.
        const bool handedOn = e.ownerStart != 0 && it->stamp != 0 && it->stamp != e.ownerStart;
        // For example, an entry stamped 7 whose pid now belongs to a process stamped 9 was handed
        // on and is stale. A 0 on either side proves nothing, so that entry stays while the pid is
        // live.
        if (it->liveness == 1 || (it->liveness == 0 && handedOn) ||
            (it->liveness == 2 && silentTooLong(e.lastSeenMs, now))) {
            return true;
        }
    }
    return false;
}

JxJsonValue registryEntryJson(const RegistryEntry& e)
{
    JxJsonObject o;
    // Hashes go out as text: a JSON number held as a double is exact only up to 2^53.
    o["hash"] = JxJsonValue(toHex16(e.hash));
    o["typeId"] = JxJsonValue(toHex16(e.typeId));
    o["pid"] = JxJsonValue(static_cast<long long>(static_cast<std::int32_t>(e.ownerPid)));
    o["lastSeenMs"] = JxJsonValue(static_cast<double>(e.lastSeenMs));
    o["shmName"] = JxJsonValue(fixedText(e.shmName, sizeof e.shmName));
    o["domain"] = JxJsonValue(fixedText(e.domain, sizeof e.domain));
    o["object"] = JxJsonValue(fixedText(e.object, sizeof e.object));
    o["signal"] = JxJsonValue(fixedText(e.signal, sizeof e.signal));
    o["typeName"] = JxJsonValue(fixedText(e.typeName, sizeof e.typeName));
    return JxJsonValue(std::move(o));
}

JxJsonArray registrySnapshot(const JxString& domain)
{
    JxJsonArray out;
    std::vector<RegistryEntry> copy;
    try {
        // assign replaces the earlier copy, so a second visit leaves only what the sweep kept. If
        // that visit can't get the table, the first copy stands, stale entries included.
        const auto take = [&](const RegistryEntry* first, std::uint32_t n) { copy.assign(first, first + n); };
        if (visitRegistryEntries_(domain, take, false) && anyStaleEntry_(copy)) {
            (void)visitRegistryEntries_(domain, take, true);
        }
        out.reserve(copy.size());
        for (const RegistryEntry& e : copy) {
            out.append(registryEntryJson(e));
        }
    } catch (...) {
        // Out of memory: the entries converted so far.
    }
    return out;
}

// "__rpc__|12|add" gives "add": the prefix is 8 characters, the digits end at the bar at index 10,
// and the rest starts at 11. Later bars stay in the method name. An empty result means the signal
// is no such channel, or names no method.
JxString rpcChannelMethod(const JxString& signal)
{
    if (!startsWith(signal, kRpcPrefix)) {
        return {};
    }
    const std::size_t bar = signal.find('|', kRpcPrefix.size());
    if (bar == JxString::npos || bar == kRpcPrefix.size()) {
        return {};
    }
    for (std::size_t i = kRpcPrefix.size(); i < bar; ++i) {
        if (signal[i] < '0' || signal[i] > '9') {
            return {};
        }
    }
    return signal.substr(bar + 1);
}

std::vector<JxString> findObjectsByInterface(const JxString& domain, const std::vector<InterfaceMethod>& interface,
                                             bool matchTypeIds)
{
    std::vector<JxString> paths;
    if (domain.empty()) {
        return paths;
    }
    // A method named twice keeps the last type id. With an empty interface nothing is required,
    // and every object with at least one RPC method matches.
    std::map<JxString, JxString> required;
    for (const InterfaceMethod& m : interface) {
        required[m.name] = toHex16(m.typeId);
    }
    std::map<JxString, std::map<JxString, JxString>> found;
    for (const JxJsonValue& element : registrySnapshot(domain)) {
        if (!element.isObject()) {
            continue;
        }
        const JxJsonObject& o = element.asObject();
        const JxString signal = o.value("signal").toString();
        if (!startsWith(signal, kRpcPrefix)) {
            continue;
        }
        const JxString method = rpcChannelMethod(signal);
        if (method.empty() || (!required.empty() && required.count(method) == 0)) {
            continue;
        }
        // Channels of one object that differ only in their digits fall together here; the last
        // one's type id is the one compared.
        found[o.value("object").toString()][method] = o.value("typeId").toString();
    }
    for (const auto& [object, methods] : found) {
        bool ok = true;
        for (const auto& [name, typeId] : required) {
            const auto it = methods.find(name);
            if (it == methods.end() || (matchTypeIds && it->second != typeId)) {
                ok = false;
                break;
            }
        }
        if (ok) {
            paths.push_back(domain + "/" + object);
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// Gives the pid of another process that serves the object, or 0 when none is found; this process
// never counts.
std::uint32_t findRemotePid(const JxString& domain, const JxString& object)
{
    if (domain.empty() || object.empty()) {
        return 0;
    }
    const std::uint32_t me = os::currentProcessId();
    std::vector<JxString> requestQueues;
    for (const JxJsonValue& element : registrySnapshot(domain)) {
        if (!element.isObject()) {
            continue;
        }
        const JxJsonObject& o = element.asObject();
        if (o.value("object").toString() != object) {
            continue;
        }
        const JxString signal = o.value("signal").toString();
        if (startsWith(signal, kConfigPrefix)) {
            const long long pid = pidOf(o.value("pid"));
            if (liveOther(pid, me)) {
                return static_cast<std::uint32_t>(pid);
            }
        } else if (startsWith(signal, kRpcPrefix)) {
            // Kept for later, so that a config entry further down the table still wins over any
            // request queue.
            requestQueues.push_back(signal);
        }
    }
    // The owner of a request-queue entry may be a client that opened it first; the server
    // is the process that drains it.
    std::vector<std::uint32_t> pids;
    for (const JxString& queue : requestQueues) {
        Subscribers::subscriberPids(domain, object, queue, pids);
        for (std::uint32_t pid : pids) {
            if (liveOther(pid, me)) {
                return pid;
            }
        }
    }
    return 0;
}

} // namespace jx::ipc::detail
