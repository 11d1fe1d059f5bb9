// JxLaunchManagedUnits.cpp: bringing planned units up and taking live ones down, for the
// start and for the control API's mutations.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include <algorithm>

namespace jx::launch {

// Walks order, not selection, so units come up in the planner's sequence; a key that is
// unselected, unplanned or already live is passed over. The first unit that fails to start ends
// the call, and units started before it stay live: with a, b, c and b failing, a keeps running and
// c is not tried.
bool JxLaunchController::startManagedUnits_(const std::map<JxString, DesiredUnit>& plan,
                                            const std::vector<JxString>& order,
                                            const std::vector<JxString>& selection, JxString& error)
{
    error.clear();
    if (shutdownRequested_) {
        error = "the launcher is stopping";
        return false;
    }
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
        // Guard, reaper and handlers are set before start(), so a child that ends at once already
        // finds them in place.
        unit->setConfigFolder(&configFolder_);
        unit->setLifetimeGuard(guard_);
        unit->setStopReaper(&reaper_);
        unit->setCleanExitHandler([this](const JxString& id, int code) { requestGlobalShutdown_(id, code); });
        unit->setRunStateHandler([this] { noteLiveUnitsChanged_(); });
        // A unit that failed to start never enters liveUnits_, so it has to be released here.
        if (!unit->start()) {
            unit->deleteLater();
            error = JxString("failed to start managed ") + (desired.kind == "container" ? "container" : "node") +
                    ": " + key;
            return false;
        }
        liveUnits_.emplace(key, std::move(managed));
        noteLiveUnitsChanged_();
    }
    return true;
}

void JxLaunchController::stopManagedUnits_(const std::vector<JxString>& keys, std::function<void()> then)
{
    // Every child is asked first, so they wind down side by side within one grace.
    for (const JxString& key : keys) {
        const auto live = liveUnits_.find(key);
        if (live != liveUnits_.end() && live->second.unit() != nullptr)
            live->second.unit()->beginStop_();
    }
    for (const JxString& key : keys) {
        // Looked up again because a key listed twice was erased on its first turn.
        const auto live = liveUnits_.find(key);
        if (live == liveUnits_.end())
            continue;
        if (LaunchUnit* unit = live->second.unit()) {
            unit->setRunStateHandler({}); // going: its last news are ours to tell
            unit->stopChild_(1);
            unit->deleteLater();
        }
        liveUnits_.erase(live);
        noteLiveUnitsChanged_();
    }
    // Has to follow the loop: whenDone covers the stops adopted before it is called. It also waits
    // for those still pending from earlier calls.
    reaper_.whenDone(std::move(then));
}

} // namespace jx::launch
