// JxLaunchManagedUnits.cpp: bringing planned units up and taking live ones down, for the
// start and for the control API's mutations.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "core/runtime/JxCoreApplication.h"

#include <algorithm>

namespace jx::launch {
namespace {

constexpr int kStopWaitMs = 50;
constexpr int kTerminateWaits = 60; // 3 s
constexpr int kForcedWaits = 40;    // 2 s

// Waits in 50 ms steps (suspending only the fiber when on one) while the unit's child
// still runs; true once it is gone.
bool waitStopped(const LaunchUnit& unit, int waits)
{
    for (int i = 0; i < waits && unit.isRunning(); ++i)
        JxCoreApplication::fiberSleep(kStopWaitMs);
    return !unit.isRunning();
}

} // namespace

bool JxLaunchController::startManagedUnits_(const std::map<JxString, DesiredUnit>& plan,
                                            const std::vector<JxString>& order,
                                            const std::vector<JxString>& selection, JxString& error)
{
    error.clear();
    for (const JxString& key : order) {
        const auto planned = plan.find(key);
        if (std::find(selection.begin(), selection.end(), key) == selection.end() || planned == plan.end() ||
            liveUnits_.count(key) != 0)
            continue;
        const DesiredUnit& desired = planned->second;
        ManagedUnit managed;
        managed.desired = desired;
        LaunchUnit* unit = nullptr;
        if (desired.kind == "container")
            unit = managed.container = new LaunchContainerProcess(desired.spec, baseDir_, sys_, preferExe_, this);
        else
            unit = managed.node = new LaunchNodeProcess(desired.spec, baseDir_, sys_, preferExe_, this);
        unit->setConfigFolder(&configFolder_);
        unit->setLifetimeGuard(guard_);
        unit->setStopReaper(&reaper_);
        unit->setCleanExitHandler([this](const JxString& id, int code) { requestGlobalShutdown_(id, code); });
        if (!unit->start()) {
            unit->deleteLater();
            error = JxString("failed to start managed ") + (desired.kind == "container" ? "container" : "node") +
                    ": " + key;
            return false;
        }
        liveUnits_.emplace(key, std::move(managed));
    }
    return true;
}

bool JxLaunchController::stopManagedUnits_(const std::vector<JxString>& keys, JxString& error)
{
    error.clear();
    // Every child is asked first, so they wind down side by side within one grace.
    for (const JxString& key : keys) {
        const auto live = liveUnits_.find(key);
        if (live != liveUnits_.end() && live->second.unit() != nullptr)
            live->second.unit()->beginStop_();
    }
    for (const JxString& key : keys) {
        const auto live = liveUnits_.find(key);
        if (live == liveUnits_.end())
            continue;
        LaunchUnit* unit = live->second.unit();
        if (unit != nullptr) {
            unit->stopChild_(1);
            // JxProcess::shutdown_ reports the child closed before it returns, so today
            // the waits end at their first test and the two branches below never run;
            // they stay for a process that takes its time to close.
            if (!waitStopped(*unit, kTerminateWaits)) {
                unit->stopChild_(2);
                if (!waitStopped(*unit, kForcedWaits)) {
                    error = "failed to stop managed unit: " + key;
                    return false;
                }
            }
            unit->deleteLater();
        }
        liveUnits_.erase(live);
    }
    return true;
}

} // namespace jx::launch
