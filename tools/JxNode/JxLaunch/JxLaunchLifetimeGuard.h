// JxLaunchLifetimeGuard.h: ends the launcher's children when the launcher dies, however
// it dies. A tiny helper process holds one end of a pipe; the launcher tells it each
// attached child's process group, and when the pipe closes (the launcher exited or was
// killed) the helper kills every group it still knows of.
//   auto guard = jx::launch::JxLaunchLifetimeGuard::start();   // null: warned, go on
//   if (guard) guard->watchProcessGroup(child.processId());
//   ...                                                         // child ended:
//   if (guard) guard->forgetProcessGroup(pid);
// A helper that ends early (killed, say) is started again with every group still watched
// on its command line; the loop watches it, and so does every record sent. Where it cannot be
// started again, one warning says so.
// Main thread of the launcher.
#pragma once
#include "core/os/FileHandle.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <memory>
#include <set>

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
    // False once the helper ended and could not be started again.
    bool isRunning() const noexcept { return static_cast<bool>(records_); }

private:
    JxLaunchLifetimeGuard() = default;
    [[nodiscard]] bool spawn_(JxString& error);
    void watchHelper_();
    void unwatchHelper_();
    // The helper is gone: reaps it, starts another and tells it every watched group.
    void restart_(const JxString& why);
    void send_(char sign, int pid);
    [[nodiscard]] bool write_(char sign, int pid);

    JxString program_;
    jx::os::FileHandle records_;  // the pipe's write end, non-blocking
    jx::os::FileHandle helper_;   // pidfd of the helper, reaped by the destructor
    int helperPid_ = -1;
    std::set<int> watched_;
    std::uint64_t helperWatch_ = 0;
    int restarts_ = 0;
    bool lostRecordWarned_ = false;
};

} // namespace jx::launch
