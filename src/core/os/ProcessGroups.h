// ProcessGroups.h: which of many process groups still run something, in one pass over
// /proc, so a supervisor ending hundreds of jobs at once looks once, not once per job.
//   const std::vector<int> live = jx::os::liveProcessGroups({1234, 1250});
// Any thread.
#pragma once
#include <vector>

namespace jx::os {

// The ids among pgids (those > 1) with at least one member that is no zombie, in the
// order given. Without /proc a group counts as live while any member, zombie or not, is
// there.
[[nodiscard]] std::vector<int> liveProcessGroups(const std::vector<int>& pgids);

} // namespace jx::os
