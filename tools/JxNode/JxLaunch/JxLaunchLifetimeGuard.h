// JxLaunchLifetimeGuard.h: ends the launcher's children when the launcher dies, however
// it dies. A tiny helper process holds one end of a channel; the launcher tells it each
// attached child's process group, and when the channel closes (the launcher exited or
// was killed) the helper kills every group it still knows of. A unit's output pipes go
// to the helper too: it holds them, and after the launcher's death it reads them into
// the log until the unit is gone, so a unit that prints while it stops does not die of
// a broken pipe and its last lines are kept.
//   auto guard = jx::launch::JxLaunchLifetimeGuard::start();   // null: warned, go on
//   if (guard) guard->watchUnit(child.processId(), "ns/name", outRead, errRead);
//   ...                                                         // child ended:
//   if (guard) guard->forgetProcessGroup(pid);
// A helper that ends early (killed, say) is started again with every group still watched
// on its command line, and is handed the pipes of the units still running; the loop
// watches it, and so does every record sent. The helper writes the units' lines through
// the launcher's message filter too. Records the channel cannot take
// at once wait in order and go out as it drains. Where it cannot be started again, one
// warning says so.
// Main thread of the launcher.
#pragma once
#include "core/os/FileHandle.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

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
    // The same for a unit, whose output pipes' read ends (still ours) the helper holds
    // from now on, with where the log goes now.
    void watchUnit(int pid, const JxString& name, int stdoutRead, int stderrRead);
    // Before a unit's child starts: the channel over which the child sends its own
    // record just before exec, so that no kill of ours between its start and our record
    // leaves it unwatched; -1 while records wait (they go first) or without a helper.
    // Where the log goes is sent first.
    [[nodiscard]] int announcementChannel();
    // The child sent its record itself, with its pipes: its group is watched, and the
    // read ends (still ours) go to a helper started again.
    void noteAnnounced(int pid, const JxString& name, int stdoutRead, int stderrRead);
    // The child was reaped: its group id may be reused, so the helper must not kill it.
    void forgetProcessGroup(int pid);

    int helperProcessId() const noexcept { return helperPid_; }
    // False once the helper ended and could not be started again.
    bool isRunning() const noexcept { return static_cast<bool>(records_); }

private:
    JxLaunchLifetimeGuard() = default;
    [[nodiscard]] bool spawn_(JxString& error);
    void watchHelper_();
    // Ends a watch of ours (0: none) and clears its id.
    static void unwatch_(std::uint64_t& watch);
    // The helper is gone: reaps it, starts another and tells it every watched group.
    void restart_(const JxString& why);
    // One record for the helper, with up to two descriptors; kept in order behind any
    // that wait. A group's end drops its start while that still waits.
    void send_(char sign, int pid, const std::string& record, const int* fds, int count);
    // Sends what waits, as far as the channel takes it.
    void flushPending_();
    void watchWritable_();
    // A helper started again: the output pipes of every unit still running.
    void handUnitPipes_();
    // The log and filter records when they changed since the helper last heard.
    void sendLogTarget_();

    struct Pending {
        char sign = 0;
        int pid = 0;
        std::string record;
        jx::os::FileHandle fds[2]; // copies, taken when the record had to wait
        int count = 0;
    };

    JxString program_;
    jx::os::FileHandle records_;  // our end of the channel, non-blocking
    jx::os::FileHandle helper_;   // pidfd of the helper, reaped by the destructor
    int helperPid_ = -1;
    // The read ends of a unit's output pipes, open until its group is forgotten.
    struct UnitPipes {
        std::string name;
        int fds[2] = {-1, -1};
    };

    std::set<int> watched_;
    std::map<int, UnitPipes> units_;
    std::uint64_t helperWatch_ = 0;
    std::uint64_t writableWatch_ = 0;
    std::deque<Pending> pending_;
    std::string sentLogTarget_; // the log record the helper has
    std::string sentFilter_;    // and its filter record
    int restarts_ = 0;
    bool lostRecordWarned_ = false;
};

} // namespace jx::launch
