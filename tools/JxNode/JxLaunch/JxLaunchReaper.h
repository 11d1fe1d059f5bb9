// JxLaunchReaper.h: finishes the graceful stop of a child whose unit went away while the
// child still ran. A destructor cannot wait out the grace on the loop: the unit sends
// SIGTERM to the child's group and hands the process over; the reaper forwards what the
// child still prints, shuts it down once it exited or the grace is over (SIGKILL to the
// group then), and logs the unit's one stop line.
//   unit->setStopReaper(&reaper);  // the controller, for every unit it makes
//   delete unit;                   // returns at once; the reaper ends the child later
// Main loop thread of the launcher, the owner of the processes.
#pragma once
#include "JxNode/JxLaunch/JxLaunchChildOutput.h"

#include "core/object/JxObject.h"
#include "core/types/JxString.h"

#include <cstddef>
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

private:
    struct Pending {
        JxProcess* process = nullptr; // our child
        const char* kind = "node";
        JxString runtimeId;
        ChildLineAssembler lines[2];
    };

    void forward_(Pending& entry, int which);
    // Everything still buffered, the unfinished lines, the shutdown and its line.
    void finish_(Pending& entry);
    void finishLater_(JxProcess* process);

    std::vector<std::unique_ptr<Pending>> pending_;
    JxLaunchLifetimeGuard* guard_ = nullptr;
};

} // namespace jx::launch
