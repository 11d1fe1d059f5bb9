// JxLaunchUnits.cpp: reading the entry, the config file, starting and stopping the child.
#include "JxNode/JxLaunch/JxLaunchUnits.h"

#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchReaper.h"
#include "JxNode/JxLaunchGuard/JxLaunchChildOutput.h"
#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/io/JxProcess.h"
#include "core/log/JxLog.h"
#include "core/os/Time.h"
#include "core/platform/JxDirPlatform.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxJsonDocument.h"

#include <csignal>
#include <utility>

namespace jx::launch {
namespace {

// An empty text counts as missing here: an entry with "ns" set to "" and "namespace" set to "app"
// yields "app". When both are empty the caller gets an empty text and must refuse it itself, as
// parseSpec_ does for the identity.
JxString textOr(const JxJsonObject& entry, const char* key, const char* fallback)
{
    JxString text = memberText(entry, key);
    return text.empty() ? memberText(entry, fallback) : text;
}

} // namespace

// Nothing is read or started here: identity, executable and flags stay at their defaults until
// start() runs parseSpec_. The process and both timers are children of the unit, so the lambdas
// below, which capture this, have the same owner as what they touch.
LaunchUnit::LaunchUnit(bool isNode, const JxJsonObject& spec, const JxString& baseDir, const JxString& launcherSys,
                       bool preferExe, JxObject* parent)
    : JxObject(parent), isNode_(isNode), spec_(spec), baseDir_(baseDir), launcherSys_(launcherSys),
      preferExe_(preferExe), checkTimer_(new JxTimer(this)), restartTimer_(new JxTimer(this))
{
    restartTimer_->setSingleShot(true);
    attachProcess_();
    connect(checkTimer_, &JxTimer::timeout, this, [this] { checkOnline_(); });
    connect(restartTimer_, &JxTimer::timeout, this, [this] { restartNow_(); });
}

LaunchUnit::~LaunchUnit()
{
    onRunState_ = {}; // whoever listened may be going first (the controller, our parent)
    if (process_ == nullptr || !process_->isOpen())
        return;
    stopping_ = true;
    // No replacement process is attached for a unit that is going, so after a handover process_
    // stays null; that is harmless only because onRunState_ was emptied above and no handler can
    // ask isRunning() now.
    handOverStop_(false);
}

// Runs in the constructor and again after each handover that keeps the unit, so a replacement
// process gets the same three handlers as the first.
void LaunchUnit::attachProcess_()
{
    process_ = new JxProcess(this);
    // A crash storm leaves no zombie waiting behind the loop's other work.
    process_->setReapAtExit(true);
    connect(process_, &JxProcess::readyReadStdOut, this, [this] { forwardSlice_(0); });
    connect(process_, &JxProcess::readyReadStdErr, this, [this] { forwardSlice_(1); });
    connect(process_, &JxProcess::processTerminated, this, [this](int code) { onTerminated_(code); });
}

bool LaunchUnit::handOverStop_(bool keepUnit)
{
    // The flags come from the last parseSpec_. In both cases the stop completes before this
    // returns, and process_ stays in place.
    if (reaper_ == nullptr || isDetached()) {
        stopAndReport_(1);
        return false;
    }
    process_->requestStop();
    // The handlers read through process_, not through the sender. Left connected, output of the
    // adopted child would make them read the fresh idle process, or a null pointer.
    JxObject::disconnect(process_, this);
    JxProcess* process = std::exchange(process_, nullptr);
    // The half-read lines travel with the child, so the reaper can complete them; the emptied
    // assemblers keep the old child's fragment from being joined to the next child's first line.
    reaper_->adopt(process, kind_(), runtimeId_, std::exchange(lines_[0], {}), std::exchange(lines_[1], {}));
    // This has to come before runStateChanged_(): a listener may call isRunning() or processId(),
    // and both use process_ without a null check.
    if (keepUnit)
        attachProcess_();
    runStateChanged_();
    return true;
}

bool LaunchUnit::isRunning() const { return process_->isOpen(); }

int LaunchUnit::processId() const { return process_->isOpen() ? process_->processId() : -1; }

bool LaunchUnit::restartPending() const { return restartTimer_->isActive(); }

bool LaunchUnit::heartbeatCheckActive() const { return checkTimer_->isActive(); }

// Each start() derives these fields again from spec_. The identity is stored before it is checked,
// so runtimeId() can hold text even when this returns false: an entry with neither ns nor name
// leaves "/".
bool LaunchUnit::parseSpec_()
{
    // Presence decides, not content: a "sys" that is there but empty still replaces the launcher's
    // own.
    sys_ = spec_.contains("sys") ? spec_.value("sys").toString() : launcherSys_;
    const JxString ns = textOr(spec_, "ns", "namespace");
    const JxString name = textOr(spec_, "name", "object");
    const JxString executable = memberText(spec_, "executable");
    if (executable.empty()) {
        JX_LOG_ERROR("") << "[launcher] " << kind_() << " spec missing 'executable'";
        return false;
    }
    ns_ = ns;
    name_ = name;
    runtimeId_ = ns + "/" + name;
    executable_ = resolveExecutable(baseDir_, executable, preferExe_);
    if (isNode_)
        configRoot_ = memberText(spec_, "config_root");
    if (ns.empty() || name.empty()) {
        JX_LOG_ERROR("") << "[launcher] invalid " << kind_() << " identity (need ns+name)";
        return false;
    }
    if (executable_.empty()) {
        JX_LOG_ERROR("") << "[launcher] invalid executable path";
        return false;
    }
    JxString dir = spec_.contains("workingDirectory") ? resolvePath(baseDir_, memberText(spec_, "workingDirectory"))
                                                      : JxString();
    // Covers both an absent "workingDirectory" and one that resolves to nothing: the child then
    // runs in its executable's folder.
    if (dir.empty())
        dir = directoryOf(executable_);
    workingDirectory_ = dir.empty() ? dir : JxDirPlatform::instance().absolutePath(dir);
    const JxJsonObject options = jsonObjectOrEmpty(spec_.value("options"));
    options_ = unitOptionsFrom(options);
    durationMs_ = unitDurationMs(spec_);
    processFlags_ = processFlagsFromOptions_(options);
    return true;
}

bool LaunchUnit::ensureConfigFile_()
{
    if (!configFile_.empty())
        return true;
    // A file named by the entry wins over inline content: nothing is written, and whether the file
    // exists is not checked here.
    if (spec_.contains("config_file")) {
        configFile_ = resolvePath(baseDir_, memberText(spec_, "config_file"));
        return !configFile_.empty();
    }
    JxJsonObject document;
    if (isNode_) {
        if (!nodeConfigDocument(spec_, document))
            return true; // nothing inline: the node gets no config file
    } else {
        document = containerConfigDocument(spec_);
    }
    const JxString name = configFileName(isNode_ ? "jx_node_" : "jx_launch_", runtimeId_);
    const JxString text = JxJsonDocument(document).toJson(JxJsonDocument::Indented);
    JxString path = name;
    // Without a folder the condition below stops before rewriteFile, so this text and the bare
    // file name are what the log shows.
    JxString error = "no private config folder";
    if (configFolder_ == nullptr || !configFolder_->rewriteFile(name, text, path, error)) {
        configFile_ = path;
        JX_LOG_ERROR("") << "[launcher] failed to write temp config: " << path;
        JX_LOG_ERROR("") << "[launcher] " << error;
        return false;
    }
    configFile_ = path;
    return true;
}

bool LaunchUnit::start()
{
    if (!parseSpec_())
        return false;
    // exec and open cut a text at a NUL byte: refuse before a file is named after it.
    JxString error;
    // The config path is not known yet and goes in empty; the second check below covers it.
    if (!checkNoNulBytes(executable_, childArguments(isNode_, sys_, ns_, name_, {}, configRoot_, durationMs_), error))
        return failStart_(error);
    if (!ensureConfigFile_())
        return false;
    // Run state is reset before the child exists, so a restarted unit does not carry over the
    // previous run's sighting.
    startedAtMs_ = jx::os::tickMs();
    lastSeenMs_ = 0;
    seenOnline_ = false;
    const std::vector<JxString> arguments =
        childArguments(isNode_, sys_, ns_, name_, configFile_, configRoot_, durationMs_);
    // Now the config path is among the arguments, and one taken from the entry's "config_file"
    // could hold a NUL byte too.
    if (!checkNoNulBytes(executable_, arguments, error))
        return failStart_(error);
    JX_LOG_DEBUG("") << "[launcher] start " << kind_() << "=" << runtimeId_ << " exe=" << executable_
                     << " wd=" << workingDirectory_ << " config=" << configFile_;
    // Where the guard holds the group, it gives SIGTERM and the grace when we die; a
    // parent-death SIGKILL would come first. Without one the kernel's SIGTERM is all.
    process_->setParentDeathSignal(guard_ != nullptr && guard_->isRunning() ? 0 : SIGTERM);
    // The child tells the guard itself, before its program runs: a kill of ours right
    // after the start must not leave it unwatched.
    const int announce = !isDetached() && guard_ != nullptr ? guard_->announcementChannel() : -1;
    // A detached child, or a unit without a guard, has channel -1 and an empty record.
    process_->setStartAnnouncement(announce, "+", announce >= 0 ? guard::formatUnitRecordTail(runtimeId_) : "", "-");
    if (!process_->start(executable_, arguments, processFlags_, workingDirectory_))
        return failStart_({});
    runStateChanged_();
    checkTimer_->stop();
    if (!isDetached() && guard_ != nullptr) {
        // An announced child is already known to the guard through its own record and is only
        // noted; otherwise the launcher has to ask for the watch itself.
        if (process_->startAnnounced())
            guard_->noteAnnounced(process_->processId(), runtimeId_, process_->outputDescriptor(0),
                                  process_->outputDescriptor(1));
        else
            guard_->watchUnit(process_->processId(), runtimeId_, process_->outputDescriptor(0),
                              process_->outputDescriptor(1));
    }
    if (options_.reloadOnDisconnect)
        checkTimer_->start(options_.disconnectCheckMs);
    // What the child printed before its first notification reached us.
    const std::uint64_t serial = this->serial();
    // Runs on a later loop turn, after start() has returned. The caller may delete the unit before
    // then, hence the isAlive test before any member is touched.
    JxTimer::singleShot(0, [this, serial] {
        if (JxObject::isAlive(this, serial))
            forwardBuffered_();
    });
    return true;
}

// An empty reason logs only the second line, as when the process itself did not start. Stopping
// the timer ends heartbeat checks left from an earlier run.
bool LaunchUnit::failStart_(const JxString& reason)
{
    if (!reason.empty())
        JX_LOG_ERROR("") << "[launcher] " << reason;
    JX_LOG_ERROR("") << "[launcher] failed to start " << kind_() << "=" << runtimeId_;
    checkTimer_->stop();
    return false;
}

// Reads until both streams give nothing, with no limit per loop turn, unlike forwardSlice_. Output
// goes before error, so the order in which the child wrote across the two streams is not kept.
void LaunchUnit::forwardBuffered_()
{
    for (int which = 0; which < 2; ++which) {
        for (;;) {
            const JxString chunk = which == 0 ? process_->read(kForwardSlice) : process_->readStdErr(kForwardSlice);
            if (chunk.empty())
                break;
            lines_[which].feed(runtimeId_, which == 1, chunk);
        }
    }
}

void LaunchUnit::forwardSlice_(int which)
{
    const JxString chunk = which == 0 ? process_->read(kForwardSlice) : process_->readStdErr(kForwardSlice);
    lines_[which].feed(runtimeId_, which == 1, chunk);
    // A short read counts as drained. With 150 KiB waiting, the reads are 64, 64 and 22 KiB on
    // three loop turns. The flag allows one pending continuation per stream, however many ready
    // signals arrive meanwhile.
    if (chunk.size() < kForwardSlice || sliceScheduled_[which])
        return;
    sliceScheduled_[which] = true;
    const std::uint64_t serial = this->serial();
    JxTimer::singleShot(0, [this, serial, which] {
        if (!JxObject::isAlive(this, serial))
            return;
        // Cleared before the read, so that this slice can schedule the next one.
        sliceScheduled_[which] = false;
        if (process_->isOpen())
            forwardSlice_(which);
    });
}

void LaunchUnit::forwardTheRest_()
{
    // Bounded: a grandchild may hold a pipe open and keep printing.
    constexpr int kSteps = 100;
    // 100 steps of 20 ms bound the wait to about 2 s.
    constexpr int kStepMs = 20;
    for (int step = 0; step < kSteps && process_->isOpen(); ++step) {
        forwardBuffered_();
        if (process_->waitForExit(kStepMs))
            break;
    }
    // Output may have arrived between the last read and the exit, so the pipes are drained once
    // more before the unfinished lines are flushed.
    forwardBuffered_();
    lines_[0].flush(runtimeId_, false);
    lines_[1].flush(runtimeId_, true);
}

void LaunchUnit::shutdownChild_(int mode, bool keepChild)
{
    // Pid and flags are taken while the process still stands; after shutdown_ it may no longer
    // report them.
    const int pid = process_->processId();
    const bool attached = (process_->flags() & kDetachedProcessFlag) == 0;
    process_->shutdown_(jx::detail::ProcessStopKey(), mode, keepChild);
    // start() reports only attached children to the guard, so a detached one has no group to
    // forget.
    if (attached && guard_ != nullptr)
        guard_->forgetProcessGroup(pid);
}

// The flag is raised only when a restart was really waiting. A second call, as when stopChild_
// follows beginStop_, finds the timer idle and leaves the flag as it is.
void LaunchUnit::cancelRestart_()
{
    if (!restartTimer_->isActive())
        return;
    restartTimer_->stop();
    restartCancelled_ = true;
}

void LaunchUnit::beginStop_()
{
    stopping_ = true;
    checkTimer_->stop();
    cancelRestart_();
    if (process_->isOpen() && !isDetached())
        process_->requestStop();
}

void LaunchUnit::stopChild_(int mode)
{
    stopping_ = true;
    checkTimer_->stop();
    cancelRestart_();
    if (!process_->isOpen()) {
        // Between runs: no child to end, but the stop is still told, once.
        if (std::exchange(restartCancelled_, false))
            JX_LOG_DEBUG("") << "[launcher] stopped " << kind_() << "=" << runtimeId_
                             << ": between runs, its pending restart cancelled";
        return;
    }
    restartCancelled_ = false;
    // The result can be ignored: without a reaper, or for a detached child, handOverStop_ has
    // already run stopAndReport_(1) itself.
    if (mode == 1)
        (void)handOverStop_(true);
    else
        stopAndReport_(mode);
}

void LaunchUnit::stopAndReport_(int mode)
{
    const bool detached = (process_->flags() & kDetachedProcessFlag) != 0;
    if (!detached && mode == 1) {
        // Its last words while it winds down: forwarded, so the pipes never fill.
        process_->requestStop();
        // Waits in 20 ms steps, forwarding output between them, until the child exits or no grace
        // is left; shutdownChild_ then deals with either case.
        while (process_->isOpen() && !process_->waitForExit(20)) {
            forwardBuffered_();
            if (process_->stopGraceLeftMs() == 0)
                break;
        }
    }
    forwardBuffered_();
    lines_[0].flush(runtimeId_, false);
    lines_[1].flush(runtimeId_, true);
    // Comes after the drain and flush, and before logStopReport, which takes the outcome from the
    // process. A detached child is passed as one to keep.
    shutdownChild_(mode, detached);
    runStateChanged_();
    logStopReport(kind_(), runtimeId_, mode, *process_);
}

} // namespace jx::launch
