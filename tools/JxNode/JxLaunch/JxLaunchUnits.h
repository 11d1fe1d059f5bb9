// JxLaunchUnits.h: the launcher's units: one child program of the desired state each,
// with its command line, its temporary config file, its output forwarded to the log and
// its supervision (restart after a crash or a lost registry heartbeat, launcher shutdown
// on a clean exit).
//   auto* unit = new jx::launch::LaunchNodeProcess(entry, baseDir, sys, preferExe, controller);
//   unit->setConfigFolder(&folder);
//   if (!unit->start()) unit->deleteLater();
// Main thread of the launcher: the child's signals, the timers and the controller's calls
// all arrive there.
#pragma once
#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"

#include "core/object/JxObject.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>

namespace jx {
class JxProcess;
class JxTimer;
} // namespace jx

namespace jx::launch {

class JxLaunchController;
class JxLaunchLifetimeGuard;
class JxLaunchReaper;

// The body both unit kinds share; a node differs in "config_root", in passing
// "--config_file" only when it has one, and in its config file's prefix.
class LaunchUnit : public JxObject {
    JX_OBJECT(LaunchUnit, JxObject)

public:
    using CleanExitHandler = std::function<void(const JxString& runtimeId, int exitCode)>;

    // A running attached child gets its SIGTERM here and goes to the stop reaper, which
    // ends it on the loop's events: the destructor returns at once. Without a reaper it
    // waits the grace itself; a detached child is only released.
    ~LaunchUnit() override;

    // Reads the entry again, writes the config file once, starts the child. False (with
    // an error line logged) when the entry does not resolve or the child does not start.
    [[nodiscard]] bool start();

    // Where the temporary config file goes; without one an inline config fails the start.
    void setConfigFolder(LaunchConfigFolder* folder) noexcept { configFolder_ = folder; }
    // Told each attached child's group; null for none.
    void setLifetimeGuard(JxLaunchLifetimeGuard* guard) noexcept { guard_ = guard; }
    void setCleanExitHandler(CleanExitHandler handler) { onCleanExit_ = std::move(handler); }
    // Told whenever isRunning() may have changed (a child started, ended, or was handed
    // to the stop reaper); empty for none.
    void setRunStateHandler(std::function<void()> handler) { onRunState_ = std::move(handler); }
    // Finishes the stop of a child still running when the unit goes; null for none.
    void setStopReaper(JxLaunchReaper* reaper) noexcept { reaper_ = reaper; }

    // Output is forwarded to the log in slices of this size, one per loop turn, so a
    // chatty child cannot hold the loop (and the control API) for long.
    static constexpr std::uint64_t kForwardSlice = 64 * 1024;

    bool isStopping() const noexcept { return stopping_; }
    bool isRunning() const;
    bool isDetached() const noexcept { return (processFlags_ & kDetachedProcessFlag) != 0; }
    bool isNode() const noexcept { return isNode_; }
    // The running child's pid, -1 when none.
    int processId() const;

    const JxJsonObject& spec() const noexcept { return spec_; }
    const JxString& runtimeId() const noexcept { return runtimeId_; }
    const JxString& executable() const noexcept { return executable_; }
    const JxString& workingDirectory() const noexcept { return workingDirectory_; }
    const JxString& configFile() const noexcept { return configFile_; }
    std::uint32_t processFlags() const noexcept { return processFlags_; }
    const UnitOptions& options() const noexcept { return options_; }
    bool restartPending() const;
    bool heartbeatCheckActive() const;

protected:
    LaunchUnit(bool isNode, const JxJsonObject& spec, const JxString& baseDir, const JxString& launcherSys,
               bool preferExe, JxObject* parent);

private:
    // The controller stops its units.
    friend class JxLaunchController;

    // The controller's stop: no restart from now on (pending ones included), no heartbeat
    // check, and the child shut down unless it is detached, which is only released. Mode
    // 1 is graceful: SIGTERM to the child's group, and the child handed to the stop
    // reaper, which forwards its output while it winds down, SIGKILLs it once the grace
    // (2 s) is over and logs one line with how it ended; without a reaper this waits for
    // it. Mode 2 kills at once and logs the line.
    void stopChild_(int mode);
    // The first half of a graceful stop of several units: no restart from now on, and
    // SIGTERM to the child's group, starting its grace; stopChild_(1) then hands it over.
    void beginStop_();
    // Stops a pending restart, noting it for the stop line.
    void cancelRestart_();

    // Supervision handlers (JxLaunchSupervision.cpp).
    void onTerminated_(int exitCode);
    void checkOnline_();
    void restartDueToDisconnect_();

    // A fresh idle process with the unit's handlers.
    void attachProcess_();
    // SIGTERM to the running child's group and the child to the reaper with its
    // unfinished lines (keepUnit: a fresh idle process takes its place). Without a reaper,
    // or for a detached child, the stop runs here; false then.
    bool handOverStop_(bool keepUnit);
    [[nodiscard]] bool parseSpec_();
    [[nodiscard]] bool ensureConfigFile_();
    void forwardBuffered_();
    // One slice of a stream (0 output, 1 error) into its line assembler; while more
    // waits, the next slice is scheduled for a later loop turn.
    void forwardSlice_(int which);
    // Everything still buffered or in the pipes of a child that ended, then the
    // unfinished lines.
    void forwardTheRest_();
    // Shuts the child down (mode 1 gracefully) and logs how it ended.
    void stopAndReport_(int mode);
    // Logs the reason (when there is one) and the failed start; false.
    bool failStart_(const JxString& reason);
    // Shuts the child down and tells the guard the group is gone.
    void shutdownChild_(int mode, bool keepChild);
    void scheduleRestart_(bool afterDisconnect);
    void restartNow_();
    const char* kind_() const noexcept { return isNode_ ? "node" : "container"; }

    const bool isNode_;
    JxJsonObject spec_;
    JxString baseDir_;
    JxString launcherSys_;
    bool preferExe_ = true;
    JxProcess* process_ = nullptr; // child object
    JxTimer* checkTimer_ = nullptr; // child object, repeating
    JxTimer* restartTimer_ = nullptr; // child object, single shot: dies with the unit
    ChildLineAssembler lines_[2];     // standard output, standard error
    bool sliceScheduled_[2] = {false, false};
    bool restartAfterDisconnect_ = false;
    bool restartCancelled_ = false; // by a stop, whose line says so
    LaunchConfigFolder* configFolder_ = nullptr;
    JxLaunchLifetimeGuard* guard_ = nullptr;
    JxLaunchReaper* reaper_ = nullptr;
    CleanExitHandler onCleanExit_;
    std::function<void()> onRunState_;
    void runStateChanged_() const
    {
        if (onRunState_)
            onRunState_();
    }

    JxString sys_, ns_, name_, runtimeId_;
    JxString executable_, workingDirectory_;
    JxString configFile_; // set once, reused by every restart
    JxString configRoot_;
    UnitOptions options_;
    int durationMs_ = 0;
    std::uint32_t processFlags_ = 0;
    bool stopping_ = false; // set by the controller, never cleared
    std::uint64_t startedAtMs_ = 0;
    std::uint64_t lastSeenMs_ = 0;
    bool seenOnline_ = false;
};

class LaunchNodeProcess : public LaunchUnit {
    JX_OBJECT(LaunchNodeProcess, LaunchUnit)

public:
    LaunchNodeProcess(const JxJsonObject& spec, const JxString& baseDir, const JxString& launcherSys, bool preferExe,
                      JxObject* parent)
        : LaunchUnit(true, spec, baseDir, launcherSys, preferExe, parent)
    {
    }
};

class LaunchContainerProcess : public LaunchUnit {
    JX_OBJECT(LaunchContainerProcess, LaunchUnit)

public:
    LaunchContainerProcess(const JxJsonObject& spec, const JxString& baseDir, const JxString& launcherSys,
                           bool preferExe, JxObject* parent)
        : LaunchUnit(false, spec, baseDir, launcherSys, preferExe, parent)
    {
    }
};

// A live unit of the controller: its plan record and the unit of its kind.
struct ManagedUnit {
    DesiredUnit desired;
    LaunchContainerProcess* container = nullptr;
    LaunchNodeProcess* node = nullptr;

    LaunchUnit* unit() const noexcept
    {
        return container != nullptr ? static_cast<LaunchUnit*>(container) : static_cast<LaunchUnit*>(node);
    }
};

// The newest "lastSeenMs" of the object's "__config__|" entries in the domain's registry,
// 0 when there is none (or either text is empty).
std::uint64_t registryLastSeenMs(const JxString& domain, const JxString& objectId);

} // namespace jx::launch
