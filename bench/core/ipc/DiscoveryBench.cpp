// How long a registry snapshot holds the domain's registry mutex (sweep and copy), beside a
// bare copy of the same table under the same mutex; and a whole discovery scan. The
// entries belong to the parent process, so the sweep asks for its liveness as it would
// for any other process.
#include "IpcBenchPeer.h"
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/ipc/RegistryListing.h"
#include "core/ipc/RegistryTables.h"
#include "core/os/Time.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

namespace d = jx::ipc::detail;
using jx::JxString;

const JxString kDomain = "benchdisc";

void fillTable(std::uint32_t count)
{
    auto mapping = d::Registry::open(kDomain);
    if (!mapping) {
        return;
    }
    d::TableLock lock(mapping, d::LockMode::Wait);
    JxString why;
    while (mapping->capacity() < count && mapping->grow(why)) {
        // A domain's table starts small: grown as registrations would grow it.
    }
    auto* table = static_cast<d::RegistryLayout*>(mapping->data());
    count = std::min(count, mapping->capacity());
    for (std::uint32_t i = 0; i < count; ++i) {
        d::RegistryEntry& e = table->entries[i];
        std::memset(&e, 0, sizeof e);
        e.hash = i + 1;
        e.ownerPid = static_cast<std::uint32_t>(::getppid());
        e.lastSeenMs = jx::os::tickMs() + 600000; // stays fresh for the run
        const std::string object = "obj" + std::to_string(i % 8);
        const std::string signal = "__rpc__|100|m" + std::to_string(i);
        std::memcpy(e.object, object.data(), object.size());
        std::memcpy(e.signal, signal.data(), signal.size());
    }
    table->header.count = count;
}

// What registrySnapshot holds the mutex for: the copy, and with sweep (only when the copy
// shows something stale) the sweep and a second copy.
void BM_JxIpc_SnapshotMutexHold(benchmark::State& state)
{
    jx::bench::BenchFolder folder("jx-ipc-discbench");
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const bool sweep = state.range(1) != 0;
    fillTable(n);
    std::vector<d::RegistryEntry> copy;
    for (auto _ : state) {
        (void)d::visitRegistryEntries_(
            kDomain, [&](const d::RegistryEntry* first, std::uint32_t count) { copy.assign(first, first + count); },
            sweep);
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["entries"] = static_cast<double>(copy.size());
}
BENCHMARK(BM_JxIpc_SnapshotMutexHold)->ArgNames({"n", "sweep"})->Args({16, 0})->Args({256, 0})->Args({16, 1})->Args({256, 1});

void BM_JxIpc_SnapshotBareCopyPeer(benchmark::State& state)
{
    jx::bench::BenchFolder folder("jx-ipc-discbench");
    const auto n = static_cast<std::uint32_t>(state.range(0));
    fillTable(n);
    auto mapping = d::Registry::open(kDomain);
    std::vector<d::RegistryEntry> copy;
    for (auto _ : state) {
        d::TableLock lock(mapping, d::LockMode::Wait);
        auto* table = static_cast<d::RegistryLayout*>(mapping->data());
        copy.assign(table->entries, table->entries + table->header.count);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_JxIpc_SnapshotBareCopyPeer)->Arg(16)->Arg(256);

void BM_JxIpc_SnapshotJson(benchmark::State& state)
{
    jx::bench::BenchFolder folder("jx-ipc-discbench");
    fillTable(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(d::registrySnapshot(kDomain));
    }
}
BENCHMARK(BM_JxIpc_SnapshotJson)->Arg(16)->Arg(256);

// A proxy whose interface no filled object covers: the scan lists and matches only.
class BenchProxy {
public:
    BenchProxy(const JxString&, const JxString&, const JxString&) {}
    std::uint32_t findRemotePid() const { return 0; }
    static std::vector<JxString> listMatchingObjects(const JxString& domain, bool matchTypeIds)
    {
        return d::findObjectsByInterface(domain, {{"absent", 1}}, matchTypeIds);
    }
};

void BM_JxIpc_DiscoveryScan(benchmark::State& state)
{
    jx::bench::BenchFolder folder("jx-ipc-discbench");
    fillTable(static_cast<std::uint32_t>(state.range(0)));
    jx::JxProxyObjectBrowser<BenchProxy> scanner(kDomain, "*", "bench");
    for (auto _ : state) {
        scanner.refresh();
    }
    benchmark::DoNotOptimize(scanner.instances().size());
}
BENCHMARK(BM_JxIpc_DiscoveryScan)->Arg(1)->Arg(16)->Arg(256);

} // namespace
