// JxSpawn.h: starts a program as a child with its stdin and stdout piped to us, and ends
// one within a deadline; the tests' helper children and the benchmarks' peers alike.
//   jx::test::Spawned child;
//   if (!jx::test::spawnPiped({"/proc/self/exe"}, {"JX_MY_PEER=1"}, {socketEnd}, child)) return false;
//   ...
//   (void)jx::test::endChild(child.pid, std::chrono::seconds(5)); // killed if still there
// Any thread; the caller owns the descriptors and must reap the child (endChild).
#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace jx::test {

struct Spawned {
    pid_t pid = -1;
    int in = -1;  // our end of its stdin
    int out = -1; // our end of its stdout
};

// argv[0] is the program's path. env: "NAME=value" entries the child gets over ours.
// extraFds become the child's descriptors 3, 4, ... . False, with nothing left open,
// when a pipe or the start fails.
[[nodiscard]] bool spawnPiped(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              const std::vector<int>& extraFds, Spawned& out);

// Waits up to grace for the child to end, then kills it (SIGKILL ends a stopped one too)
// and reaps it. True when it ended by itself within grace; status as from waitpid.
bool endChild(pid_t pid, std::chrono::milliseconds grace, int* status = nullptr);

} // namespace jx::test
