/*
 * Judges whether a registry entry's process is gone while limiting how many processes one sweep
 * asks about. stale() lets most fresh entries of a large table through unasked, and verdict_ keeps
 * each answer in known_ for the rest of the sweep.
 */
#include "core/ipc/SweepLooks.h"

#include "core/ipc/RegistryTables.h"
#include "core/os/Process.h"
#include "core/os/Time.h"

namespace jx::ipc::detail {
namespace {

std::uint64_t mixBits(std::uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

} // namespace

bool SweepLooks::sweepsThisBeat(std::uint32_t processes)
{
    constexpr std::uint32_t kAlwaysUpTo = 16;
    if (processes <= kAlwaysUpTo) {
        return true;
    }
    // With 64 processes each has a 4 in 64 chance, so about four sweep per beat. The pid keeps
    // draws apart when clocks read alike.
    const std::uint64_t draw = mixBits(os::counterNs() ^ (static_cast<std::uint64_t>(os::currentProcessId()) << 32));
    return draw % processes < kSweepsPerBeat;
}

SweepLooks::SweepLooks(std::uint64_t nowMs, bool timestamped, std::uint32_t entries)
    : nowMs_(nowMs), timestamped_(timestamped), entries_(entries), me_(os::currentProcessId())
{
    salt_ = mixBits(os::counterNs() ^ (static_cast<std::uint64_t>(me_) << 32));
}

int SweepLooks::verdict_(std::uint32_t pid, std::uint32_t stamp)
{
    const std::uint64_t key = (static_cast<std::uint64_t>(pid) << 32) | stamp;
    for (const auto& [k, v] : known_) {
        if (k == key) {
            return v;
        }
    }
    int v = 0;
    // The caller's own pid is plainly running, so only the stamp can show that the entry belonged
    // to an earlier process.
    if (pid == me_) {
        v = stampLost(pid, stamp) ? 1 : 0;
    } else {
        switch (processLiveness(pid)) {
        case 0: v = stampLost(pid, stamp) ? 1 : 0; break;
        case 1: v = 1; break;
        default: v = -1; break;
        }
    }
    known_.emplace_back(key, v);
    return v;
}

bool SweepLooks::stale(std::uint32_t pid, std::uint64_t lastSeenMs, std::uint32_t stamp, bool* asked)
{
    if (asked != nullptr) {
        *asked = false;
    }
    if (lastSeenMs == 0) {
        return true;
    }
    // A process already in known_ skips the sampling below, since its answer costs no further
    // question.
    const std::uint64_t key = (static_cast<std::uint64_t>(pid) << 32) | stamp;
    bool seen = false;
    for (const auto& known : known_) {
        seen = seen || known.first == key;
    }
    if (!seen && pid != me_ && entries_ > kAskAllUpTo && !tickLooksStale(lastSeenMs, nowMs_)) {
        // A fresh entry: asked about only when this sweep picked its process.
        const bool picked = mixBits(key ^ salt_) % entries_ < kFreshAsks;
        // With 100 entries about 4 in 100 keys are picked; the counter caps an unlucky draw that
        // picks more.
        if (!picked || freshAsked_ >= kFreshAsks) {
            return false;
        }
        ++freshAsked_;
    }
    if (asked != nullptr) {
        *asked = true;
    }
    const int v = verdict_(pid, stamp);
    // An unknown verdict counts as stale only in a timestamped table and after a long silence.
    return v == 1 || (v == -1 && timestamped_ && silentTooLong(lastSeenMs, nowMs_));
}

} // namespace jx::ipc::detail
