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
#include <memory>

namespace jx::launch {

class JxLaunchLifetimeGuard {
public:
    // Starts the helper. On failure logs the warning and answers null; the launcher then
    // runs without a guard.
    [[nodiscard]] static std::unique_ptr<JxLaunchLifetimeGuard> start();
    // Closing the guard on a normal exit kills the groups still watched; it never ends
    // the launcher itself.
    ~JxLaunchLifetimeGuard();
    JxLaunchLifetimeGuard(const JxLaunchLifetimeGuard&) = delete;
    JxLaunchLifetimeGuard& operator=(const JxLaunchLifetimeGuard&) = delete;

    // The group led by an attached child (its pid). Ignored for pid <= 1.
    void watchProcessGroup(int pid);
    // The child was reaped: its group id may be reused, so the helper must not kill it.
    void forgetProcessGroup(int pid);

private:
    JxLaunchLifetimeGuard() = default;
};

} // namespace jx::launch
