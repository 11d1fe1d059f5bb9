// ChannelIndex.h: where one channel's entries are in a domain's subscribers table, as
// its publisher last found them, so that a publish looks at one entry per process only.
//   ChannelIndex index;  Subscribers::publishTargets(domain, object, signal, pids, index);
// One publisher's; its user keeps it from being used by two threads at once.
#pragma once
#include <cstdint>
#include <vector>

namespace jx::ipc::detail {

// Good while the table's change count and entry count are what they were when it was
// made (publishTargets checks that, and each entry's key, under the table's mutex).
struct ChannelIndex {
    bool valid = false;
    std::uint64_t changes = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> slots; // one entry index per process
    std::vector<std::uint64_t> keys;  // the keys found there
    std::vector<std::uint32_t> pids;  // distinct, sorted
    std::uint64_t walks = 0;          // full walks of the table (tests)
};

} // namespace jx::ipc::detail
