// JxLaunchLifetimeGuard.h: ends the launcher's children when the launcher dies, however
// it dies. A tiny helper process holds one end of a pipe; the launcher tells it each
// attached child's process group, and when the pipe closes (the launcher exited or was
// killed) the helper kills every group it still knows of.
//   auto guard = jx::launch::JxLaunchLifetimeGuard::start();   // null: warned, go on
//   if (guard) guard->watchProcessGroup(child.processId());
//   ...                                                         // child ended:
//   if (guard) guard->forgetProcessGroup(pid);
// Main thread of the launcher.
#pragma once
#include "core/os/FileHandle.h"
#include "core/types/JxString.h"

#include <memory>

namespace jx::launch {

class JxLaunchLifetimeGuard {
public:
    // Starts the helper "JxLaunchGuard" from the launcher's own folder. On failure logs
    // the warning and answers null; the launcher then runs without a guard.
    [[nodiscard]] static std::unique_ptr<JxLaunchLifetimeGuard> start();
    // The same with the helper program given.
    [[nodiscard]] static std::unique_ptr<JxLaunchLifetimeGuard> start(const JxString& helperProgram);
    // Closing the guard on a normal exit kills the groups still watched; it never ends
    // the launcher itself. Waits a few seconds at most for the helper to finish.
    ~JxLaunchLifetimeGuard();
    JxLaunchLifetimeGuard(const JxLaunchLifetimeGuard&) = delete;
    JxLaunchLifetimeGuard& operator=(const JxLaunchLifetimeGuard&) = delete;

    // The group led by an attached child (its pid). Ignored for pid <= 1.
    void watchProcessGroup(int pid);
    // The child was reaped: its group id may be reused, so the helper must not kill it.
    void forgetProcessGroup(int pid);

    int helperProcessId() const noexcept { return helperPid_; }

private:
    JxLaunchLifetimeGuard() = default;
    void send_(char sign, int pid);

    jx::os::FileHandle records_;  // the pipe's write end, non-blocking
    jx::os::FileHandle helper_;   // pidfd of the helper, reaped by the destructor
    int helperPid_ = -1;
    bool lostRecordWarned_ = false;
};

} // namespace jx::launch
