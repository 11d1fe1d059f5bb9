// SweepLooks.h: what one heartbeat sweep of a registry table asks the system, so that a
// beat costs the same however many processes share the table.
//   SweepLooks looks(nowMs, timestamped, count);
//   if (looks.stale(e.pid, e.lastSeenMs, stamp)) removeAt_(table, i);
// One sweep, one thread, under the table's mutex.
//
// In a table of up to kAskAllUpTo entries every process is asked about. In a larger one
// an entry whose tick is fresh (its process refreshed it within three beats) is proof of
// life enough, except for those of a few processes a sweep picks at random: every process
// sweeps, so between them they still look at each live entry about every beat, while a
// beat of one process asks about at most kFreshAsks of them. An entry whose tick looks
// stale is always looked at, and each process is asked about once a sweep.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace jx::ipc::detail {

class SweepLooks {
public:
    static constexpr std::uint32_t kFreshAsks = 4;
    // Up to this many entries every one is asked about: a small table costs little.
    static constexpr std::uint32_t kAskAllUpTo = 32;

    // Whether a heartbeat sweeps a table that this many processes share this beat:
    // always with few; with many, about kSweepsPerBeat of their beats sweep, so that
    // the processes do not each walk every entry every beat.
    static bool sweepsThisBeat(std::uint32_t processes);
    static constexpr std::uint32_t kSweepsPerBeat = 4;

    SweepLooks(std::uint64_t nowMs, bool timestamped, std::uint32_t entries);
    // isStaleRecord's answer, or false for a fresh entry this sweep does not ask about.
    // asked (optional) says whether the system was, or had been, asked about the process.
    bool stale(std::uint32_t pid, std::uint64_t lastSeenMs, std::uint32_t stamp, bool* asked = nullptr);

private:
    // 1 gone (dead, or its pid is another process's now), 0 alive, -1 unknown.
    int verdict_(std::uint32_t pid, std::uint32_t stamp);

    std::uint64_t nowMs_;
    bool timestamped_;
    std::uint32_t entries_;
    std::uint64_t salt_;
    std::uint32_t me_;
    std::uint32_t freshAsked_ = 0;
    std::vector<std::pair<std::uint64_t, int>> known_; // (pid << 32 | stamp, verdict)
};

} // namespace jx::ipc::detail
