/*
 * Keeps the process's heartbeat records and decides whether a heartbeat pass may run. ensureBeat
 * notes the gate's generation when it starts a heartbeat, and each pass then builds a
 * HeartbeatPass from that number, which stays counted in the gate's running until the beat
 * returns. Closing the gate or raising its generation therefore refuses later passes, while a
 * waiter on idle learns when the admitted ones are done.
 */
#include "core/ipc/RegistryOwnState.h"

#include "core/ipc/RegistryTables.h"

namespace jx::ipc::detail {
namespace {

std::atomic<std::uint64_t> gSubscriberBeatWalks{0};

// Admits one heartbeat pass of its generation while the gate is open.
class HeartbeatPass {
public:
    explicit HeartbeatPass(std::uint64_t generation)
    {
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        // Tested and counted under one lock: a pass is either in running before the gate closes or
        // the generation moves, or it is refused.
        admitted_ = !gate.closed && gate.generation == generation;
        gate.running += admitted_ ? 1 : 0;
    }
    ~HeartbeatPass()
    {
        // A refused pass was never counted; lowering running for it would end a drain too early.
        if (!admitted_) {
            return;
        }
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        if (--gate.running == 0) {
            gate.idle.notify_all();
        }
    }
    HeartbeatPass(const HeartbeatPass&) = delete;
    HeartbeatPass& operator=(const HeartbeatPass&) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
};

} // namespace

HeartbeatRecords& appsBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}

HeartbeatRecords& registryBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}

HeartbeatRecords& subscribersBeats()
{
    static auto* records = new HeartbeatRecords;
    return *records;
}

bool beatRuns(HeartbeatRecords& records, const JxString& domain)
{
    std::lock_guard lock(records.lock);
    const auto it = records.tokens.find(domain);
    return it != records.tokens.end() && it->second->load(std::memory_order_acquire);
}

std::set<JxString>& touchedDomains()
{
    static auto* domains = new std::set<JxString>;
    return *domains;
}

OwnEntries& ownEntries()
{
    static auto* entries = new OwnEntries; // used by heartbeats until the process ends
    return *entries;
}

std::uint32_t domainSharers(const JxString& domain)
{
    OwnEntries& own = ownEntries();
    std::lock_guard ownLock(own.lock);
    const auto memo = own.beatMemos.find(domain);
    return memo != own.beatMemos.end() && memo->second.valid ? memo->second.processes : 0;
}

void countSubscriberBeatWalk() noexcept
{
    gSubscriberBeatWalks.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t subscriberBeatWalkCount() noexcept
{
    return gSubscriberBeatWalks.load(std::memory_order_relaxed);
}

PassGate& passGate()
{
    static auto* gate = new PassGate; // read by passes until the process ends
    return *gate;
}

void ensureBeat(HeartbeatRecords& records, const JxString& domain, void (*beat)(const JxString&))
{
    std::lock_guard lock(records.lock);
    auto it = records.tokens.find(domain);
    // A record alone does not prove a running heartbeat: stopBeats without forget leaves it with a
    // false token, which is replaced below.
    if (it != records.tokens.end() && it->second->load(std::memory_order_acquire)) {
        return;
    }
    std::uint64_t generation = 0;
    {
        PassGate& gate = passGate();
        std::lock_guard gateLock(gate.mutex);
        // Captured by value, so a heartbeat started in generation 4 is refused once a reset makes
        // it 5.
        generation = gate.generation;
    }
    // A heartbeat whose application went marks itself ended; this starts a new one.
    records.tokens[domain] = startHeartbeat_(kHeartbeatMs, [domain, beat, generation] {
        HeartbeatPass pass(generation);
        if (pass.admitted()) {
            beat(domain);
        }
    });
}

void stopBeats(HeartbeatRecords& records, bool forget)
{
    std::lock_guard lock(records.lock);
    for (auto& [domain, token] : records.tokens) {
        // Only asks the heartbeat to stop; waiting for a pass under way is left to the gate. Must
        // precede the clear, which drops the tokens this loop reaches.
        token->store(false, std::memory_order_release);
    }
    if (forget) {
        records.tokens.clear();
    }
}

} // namespace jx::ipc::detail
