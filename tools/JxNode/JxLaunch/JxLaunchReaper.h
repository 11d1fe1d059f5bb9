// JxLaunchReaper.h: runs the graceful stops of the units' children on the loop's events.
// Nothing waits out a grace on the loop: the unit sends SIGTERM to the child's group and
// hands the process over; the reaper forwards what the child still prints, shuts it
// down once its group has ended (the child's exit, then a short look at the group) or
// the grace is over (SIGKILL to the group then), and logs the unit's one stop line.
//   unit->setStopReaper(&reaper);   // the controller, for every unit it makes
//   delete unit;                    // returns at once; the reaper ends the child later
//   reaper.whenDone([] { ... });    // once every stop handed over so far has ended
// Main loop thread of the launcher, the owner of the processes.
#pragma once
#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"

#include "core/object/JxObject.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace jx {
class JxProcess;
}

namespace jx::launch {

class JxLaunchLifetimeGuard;

// The one line a stop logs: "[launcher] stopped <kind>=<id>: <how> exitCode=<code>".
// mode 1 is the graceful stop, mode 2 the forced one.
void logStopReport(const char* kind, const JxString& runtimeId, int mode, const JxProcess& process);

class JxLaunchReaper : public JxObject {
    JX_OBJECT(JxLaunchReaper, JxObject)

public:
    explicit JxLaunchReaper(JxObject* parent = nullptr);
    // Nobody is left to wait on the loop: what still runs gets the rest of its grace
    // here (one grace shared by all, as they were asked together), then SIGKILL.
    ~JxLaunchReaper() override;

    // Takes the process over (it becomes our child) with its unfinished output lines.
    // The child must have been asked to stop (JxProcess::requestStop).
    void adopt(JxProcess* process, const char* kind, const JxString& runtimeId, ChildLineAssembler out,
               ChildLineAssembler err);
    // Told each child's group when it is gone; null for none.
    void setLifetimeGuard(JxLaunchLifetimeGuard* guard) noexcept { guard_ = guard; }
    // Children still winding down.
    std::size_t pendingCount() const noexcept { return pending_.size(); }
    // Runs next on the loop once every stop adopted until now has ended (on a later turn
    // when none is pending). Dropped unrun when the reaper goes first.
    void whenDone(std::function<void()> next);

private:
    struct Pending {
        std::uint64_t sequence = 0;   // adoption order
        bool exited = false;          // the child has, its group may not have
        JxProcess* process = nullptr; // our child
        const char* kind = "node";
        JxString runtimeId;
        ChildLineAssembler lines[2];
    };

    void forward_(Pending& entry, int which);
    // Everything still buffered, the unfinished lines, the shutdown and its line. With
    // waitGrace the shutdown waits out what is left of the grace for the group (the
    // destructor's); else the group has ended or its grace is over.
    void finish_(Pending& entry, bool waitGrace);
    void finishLater_(JxProcess* process);
    void onExited_(JxProcess* process);
    // The exited children whose groups have ended are finished; one look at /proc for
    // them all. Those whose group lives on within the grace are looked at again shortly.
    void sweep_();
    void sweepLater_(int delayMs);
    void runWaiters_();

    struct Waiter {
        std::uint64_t upTo = 0; // the stops adopted before it
        std::function<void()> next;
    };

    std::vector<std::unique_ptr<Pending>> pending_;
    std::vector<Waiter> waiters_;
    std::uint64_t adopted_ = 0;
    bool sweepScheduled_ = false;
    JxLaunchLifetimeGuard* guard_ = nullptr;
};

} // namespace jx::launch
