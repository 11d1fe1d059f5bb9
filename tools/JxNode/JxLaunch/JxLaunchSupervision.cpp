// JxLaunchSupervision.cpp: what a unit does when its child ends or its registry heartbeat
// stops: restart after the delay, shut the launcher down on a clean exit, or stay down.
#include "JxNode/JxLaunch/JxLaunchUnits.h"

#include "JxNode/JxLaunch/JxLaunchReaper.h"
#include "core/io/JxProcess.h"
#include "core/ipc/RegistryListing.h"
#include "core/log/JxLog.h"
#include "core/os/Time.h"
#include "core/runtime/JxTimer.h"

namespace jx::launch {
namespace {

const JxString kConfigPrefix = "__config__|";

// A delay of 0 or less waits the default.
int restartDelay(const UnitOptions& options) { return options.restartDelayMs > 0 ? options.restartDelayMs : 1000; }

std::uint64_t lastSeenOf(const JxJsonValue& value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        return d > 0 ? static_cast<std::uint64_t>(d) : 0;
    }
    return value.isNumber() ? static_cast<std::uint64_t>(value.toLongLong()) : 0;
}

} // namespace

std::uint64_t registryLastSeenMs(const JxString& domain, const JxString& objectId)
{
    if (domain.empty() || objectId.empty())
        return 0;
    std::uint64_t newest = 0;
    for (const JxJsonValue& entry : jx::ipc::detail::registrySnapshot(domain)) {
        if (!entry.isObject())
            continue;
        const JxJsonObject& object = entry.asObject();
        if (object.value("object").toString() != objectId || !object.value("signal").toString().startsWith(kConfigPrefix))
            continue;
        newest = std::max(newest, lastSeenOf(object.value("lastSeenMs")));
    }
    return newest;
}

void LaunchUnit::onTerminated_(int exitCode)
{
    forwardTheRest_();
    JX_LOG_WARNING("") << "[launcher] " << kind_() << " terminated=" << runtimeId_ << " exitCode=" << exitCode;
    if (process_->isOpen())
        shutdownChild_(0, false); // reaps it and ends what it left in its group
    runStateChanged_();
    if (stopping_)
        return;
    if (exitCode == 0) {
        if (options_.shutdownLauncherOnCleanExit && onCleanExit_)
            onCleanExit_(runtimeId_, exitCode);
        return; // a clean exit never restarts
    }
    if (options_.reloadOnCrash)
        scheduleRestart_(false);
}

void LaunchUnit::checkOnline_()
{
    if (stopping_ || !options_.reloadOnDisconnect || !process_->isOpen())
        return;
    const std::uint64_t now = jx::os::tickMs();
    const std::uint64_t seen = registryLastSeenMs(sys_, runtimeId_);
    if (seen != 0) {
        seenOnline_ = true;
        lastSeenMs_ = seen;
        return;
    }
    const std::uint64_t reference = seenOnline_ ? lastSeenMs_ : startedAtMs_;
    if (reference == 0 || now < reference ||
        now - reference < static_cast<std::uint64_t>(options_.disconnectTimeoutMs))
        return;
    JX_LOG_WARNING("") << "[launcher] " << kind_() << " offline (registry heartbeat) => restart id=" << runtimeId_;
    checkTimer_->stop();
    if (!handOverStop_(true)) {
        scheduleRestart_(true);
        return;
    }
    // The next child starts once this one has gone.
    const std::uint64_t serial = this->serial();
    reaper_->whenDone([this, serial] {
        if (JxObject::isAlive(this, serial) && !stopping_)
            scheduleRestart_(true);
    });
}

void LaunchUnit::restartDueToDisconnect_()
{
    if (stopping_)
        return;
    JX_LOG_WARNING("") << "[launcher] restarting " << kind_() << " (disconnect) id=" << runtimeId_;
    (void)start(); // a failed restart logged its reason; the unit stays down
}

void LaunchUnit::scheduleRestart_(bool afterDisconnect)
{
    restartTimer_->stop();
    restartAfterDisconnect_ = afterDisconnect;
    restartTimer_->start(restartDelay(options_));
}

void LaunchUnit::restartNow_()
{
    if (restartAfterDisconnect_) {
        restartDueToDisconnect_();
        return;
    }
    if (stopping_)
        return;
    JX_LOG_WARNING("") << "[launcher] restarting " << kind_() << "=" << runtimeId_;
    (void)start();
}

} // namespace jx::launch
