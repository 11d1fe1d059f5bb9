// MutexStorm.h: the board that the processes of the named-mutex kill storm keep under the
// mutex, shared by the test and its helper ("mutex-storm").
// Read and written only while holding the mutex.
#pragma once
#include <cstdint>

namespace jx::os::test {

inline constexpr std::uint32_t kStormHolders = 65536; // a minute of kills every 2 to 6 ms

struct StormBoard {
    std::uint64_t mark;            // the holder's number while it holds; 0 between holders.
                                   // Swapped in one step as the lock returns (see mutexStorm)
    std::uint64_t holds;           // answers that gave the mutex
    std::uint64_t abandonedMarked; // Abandoned answers that found a holder's mark
    std::uint64_t abandonedBare;   // Abandoned answers without one (a death inside lock or unlock)
    std::uint64_t missed;          // Signalled answers that found a mark: a death told to nobody
    std::uint64_t lastMissed;      // the number of the last holder whose death was missed
    std::uint32_t reported[kStormHolders]; // per holder number: Abandoned answers naming it
};

} // namespace jx::os::test
