// JxLaunchController.cpp: construction, start, the control listener, stopping and the
// global shutdown.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"

#include "core/log/JxLog.h"
#include "core/os/Environment.h"
#include "core/os/ShutdownProgress.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <chrono>
#include <thread>

namespace jx::launch {

JxLaunchController::JxLaunchController(JxCoreApplication* application, const JxJsonObject& desiredState,
                                       const JxString& baseDir, const JxString& configFilePath, const JxString& sys,
                                       int durationMs, bool preferExe, const JxString& bindAddress,
                                       std::uint16_t port, const JxString& token, JxObject* parent)
    : JxObject(parent), application_(application), desiredState_(stripControlToken(desiredState)),
      baseDir_(baseDir), configFilePath_(configFilePath), sys_(sys), durationMs_(durationMs),
      preferExe_(preferExe), bindAddress_(bindAddress.empty() ? JxString("127.0.0.1") : bindAddress), port_(port),
      token_(token)
{
    logStream_ = std::make_unique<JxLaunchLogStream>(application_);
    // A client coming back after a restart brings an id of the earlier run: ids that
    // begin at the run's start time tell it apart, however low it is.
    logStream_->setFirstSequence(runFirstSequence(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count()));
    // Test knobs: the end-to-end tests cannot wait 15 s for a heartbeat or 10 s for a
    // stalled client's close.
    const auto knobMs = [](const char* name) {
        const std::string text = os::environmentValue(name);
        bool ok = false;
        const int ms = text.empty() ? 0 : JxString(text).toInt(&ok);
        return ok && ms > 0 ? ms : 0;
    };
    if (const int ms = knobMs("JX_LAUNCH_TEST_HEARTBEAT_MS"))
        logStream_->setHeartbeatIntervalMs(ms);
    if (const int ms = knobMs("JX_LAUNCH_TEST_STALL_MS"))
        logStream_->setStallCloseMs(ms);
    if (port_ != 0)
        installLogTap_();
    registerRoutes_();
}

// The tap goes first, then the stream clients; then the units, whose children still
// running go to the reaper: they all had their SIGTERM now and share what is left of one
// grace when the reaper goes.
JxLaunchController::~JxLaunchController()
{
    logStream_.reset();
    std::map<JxString, ManagedUnit> units;
    units.swap(liveUnits_);
    for (auto& [key, managed] : units)
        delete managed.unit();
}

void JxLaunchController::setLifetimeGuard(JxLaunchLifetimeGuard* guard)
{
    guard_ = guard;
    reaper_.setLifetimeGuard(guard);
    for (auto& [key, managed] : liveUnits_) {
        if (LaunchUnit* unit = managed.unit())
            unit->setLifetimeGuard(guard);
    }
}

bool JxLaunchController::start(JxString& error)
{
    error.clear();
    std::map<JxString, DesiredUnit> plan;
    std::vector<JxString> order;
    if (!collectDesiredUnits(desiredState_, baseDir_, sys_, preferExe_, plan, order, error))
        return false;
    // The port first: a launcher that cannot serve its API starts no unit.
    if (!startControlListener_(error))
        return false;
    if (!serveWhileStarting_) {
        if (!startManagedUnits_(plan, order, order, error)) {
            stopAll();
            return false;
        }
        return true;
    }
    // Hundreds of starts take seconds, and the first units may already exit and restart:
    // after each start the loop serves what is ready, so a request waits for one start,
    // not for the queue the earlier ones left. Bounded, so a storm cannot hold the starts.
    // Mutations are refused until every unit is up.
    constexpr int kTurnsBetweenStarts = 64;
    mutationInProgress_ = true;
    bool started = true;
    for (const JxString& key : order) {
        // A SIGTERM or a clean exit's shutdown served in between: the rest never starts,
        // and the stop does not wait for starts that outlast its grace.
        if (shutdownRequested_ || (application_ != nullptr && !application_->isRunning()))
            break;
        started = startManagedUnits_(plan, {key}, {key}, error);
        if (!started || &key == &order.back())
            break; // after the last start, what is ready is served with mutations admitted
        for (int turn = 0; application_ != nullptr && turn < kTurnsBetweenStarts; ++turn) {
            if (application_->processNextEvent(false) != 0)
                break; // nothing ready
        }
    }
    mutationInProgress_ = false;
    if (!started)
        stopAll();
    return started;
}

bool JxLaunchController::startControlListener_(JxString& error)
{
    if (port_ == 0)
        return true;
    if (token_.empty()) {
        error = "control API requires --control_token";
        return false;
    }
    if (!server_.listen(bindAddress_, port_)) {
        error = "failed to start control API on " + bindAddress_ + ":" + JxString(std::to_string(port_)) + ": " +
                JxString(server_.listenError());
        return false;
    }
    JX_LOG_DEBUG("") << "[launcher] control API listening on " << bindAddress_ << ":" << server_.boundPort();
    (void)warnIfReachableFromNetwork(bindAddress_);
    return true;
}

void JxLaunchController::stopAll()
{
    // Every child is asked first, so they wind down side by side within one grace.
    for (auto& [key, managed] : liveUnits_) {
        if (LaunchUnit* unit = managed.unit())
            unit->beginStop_();
    }
    for (auto& [key, managed] : liveUnits_) {
        if (LaunchUnit* unit = managed.unit())
            unit->stopChild_(1);
    }
}

void JxLaunchController::finishStops()
{
    // A stopped loop does not wait for its events: it is turned with a short pause
    // whenever a turn found nothing to do.
    constexpr auto kIdlePause = std::chrono::milliseconds(1);
    std::size_t filePieces = fileWorker_.pendingCount();
    while (stopsPending() || mutationInProgress_) {
        if (application_ == nullptr || application_->processNextEvent(false) != 0)
            std::this_thread::sleep_for(kIdlePause);
        if (const std::size_t left = fileWorker_.pendingCount(); left != filePieces) {
            filePieces = left;
            jx::os::noteShutdownProgress(); // a long copy is not a hang
        }
        if (application_ == nullptr && !stopsPending())
            break; // nothing would carry the mutation on
    }
}

void JxLaunchController::requestGlobalShutdown_(const JxString& runtimeId, int exitCode)
{
    if (shutdownRequested_)
        return;
    shutdownRequested_ = true;
    // The unit calling us is inside its own exit handling: let it return first.
    const std::uint64_t serial = this->serial();
    JxTimer::singleShot(0, [this, serial, runtimeId, exitCode] {
        if (!JxObject::isAlive(this, serial))
            return;
        JX_LOG_WARNING("") << "[launcher] clean exit requested global shutdown id=" << runtimeId
                           << " exitCode=" << exitCode;
        stopAll();
        if (application_ != nullptr)
            application_->quit();
    });
}

} // namespace jx::launch
