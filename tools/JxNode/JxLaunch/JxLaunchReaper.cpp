// JxLaunchReaper.cpp: the stops that outlive their units, and the stop line they share.
#include "JxNode/JxLaunch/JxLaunchReaper.h"

#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunch/JxLaunchUnits.h"

#include "core/io/JxProcess.h"
#include "core/log/JxLog.h"
#include "core/os/ProcessGroups.h"
#include "core/os/ShutdownProgress.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace jx::launch {

void logStopReport(const char* kind, const JxString& runtimeId, int mode, const JxProcess& process)
{
    const JxProcess::StopReport& report = process.lastStop();
    // A stop that went as asked is no alarm; only a child that had to be killed after
    // its grace, or a stop without an outcome, is a warning. The log has no level
    // between debug and warning: debug is its informational one.
    bool alarm = false;
    const char* how = "killed (SIGKILL)";
    switch (report.outcome) {
    case JxProcess::StopOutcome::Kept:
        how = nullptr;
        break;
    case JxProcess::StopOutcome::AlreadyExited:
        how = "had already exited";
        break;
    case JxProcess::StopOutcome::Terminated:
        how = "exited after SIGTERM";
        break;
    case JxProcess::StopOutcome::Killed:
        how = mode == 1 ? "killed (SIGKILL) after the grace" : "killed (SIGKILL)";
        alarm = mode == 1;
        break;
    case JxProcess::StopOutcome::None:
        alarm = true;
        break;
    }
    JxString line = "[launcher] stopped " + JxString(kind) + "=" + runtimeId + ": ";
    if (how == nullptr)
        line += "released, left running (detached)";
    else
        line += JxString(how) + " exitCode=" + JxString(std::to_string(report.exitCode));
    if (alarm)
        JX_LOG_WARNING("") << line;
    else
        JX_LOG_DEBUG("") << line;
}

JxLaunchReaper::JxLaunchReaper(JxObject* parent) : JxObject(parent) {}

JxLaunchReaper::~JxLaunchReaper()
{
    waiters_.clear();
    for (const std::unique_ptr<Pending>& entry : pending_) {
        JxObject::disconnect(entry->process, this);
        finish_(*entry, true);
    }
    pending_.clear(); // the processes are our children: they go with us
}

void JxLaunchReaper::adopt(JxProcess* process, const char* kind, const JxString& runtimeId, ChildLineAssembler out,
                           ChildLineAssembler err)
{
    if (process == nullptr)
        return;
    auto entry = std::make_unique<Pending>();
    entry->sequence = ++adopted_;
    entry->process = process;
    entry->kind = kind;
    entry->runtimeId = runtimeId;
    entry->lines[0] = std::move(out);
    entry->lines[1] = std::move(err);
    process->setParent(this);
    Pending* raw = entry.get();
    pending_.push_back(std::move(entry));
    // One slice per notification keeps a flooding child from holding the loop; what is
    // left when it ends goes out with the finish.
    connect(process, &JxProcess::readyReadStdOut, this, [this, raw] { forward_(*raw, 0); });
    connect(process, &JxProcess::readyReadStdErr, this, [this, raw] { forward_(*raw, 1); });
    connect(process, &JxProcess::processTerminated, this, [this, process](int) { onExited_(process); });
    auto* grace = new JxTimer(process);
    grace->setSingleShot(true);
    connect(grace, &JxTimer::timeout, this, [this, process] { finishLater_(process); });
    grace->start(std::max(process->stopGraceLeftMs(), 0));
    // It may have ended before the hand-over: its exit went to the unit then.
    if (process->waitForExit(0)) {
        const std::uint64_t serial = this->serial();
        JxTimer::singleShot(0, [this, serial, process] {
            if (JxObject::isAlive(this, serial))
                onExited_(process);
        });
    }
}

void JxLaunchReaper::whenDone(std::function<void()> next)
{
    if (!next)
        return;
    waiters_.push_back(Waiter{adopted_, std::move(next)});
    if (pending_.empty()) {
        const std::uint64_t serial = this->serial();
        JxTimer::singleShot(0, [this, serial] {
            if (JxObject::isAlive(this, serial))
                runWaiters_();
        });
    }
}

void JxLaunchReaper::runWaiters_()
{
    std::uint64_t oldest = adopted_ + 1;
    for (const std::unique_ptr<Pending>& entry : pending_)
        oldest = std::min(oldest, entry->sequence);
    std::vector<std::function<void()>> due;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->upTo < oldest) {
            due.push_back(std::move(it->next));
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    // A waiter may adopt again or add waiters: the list is settled before they run.
    for (std::function<void()>& next : due)
        next();
}

void JxLaunchReaper::onExited_(JxProcess* process)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [process](const std::unique_ptr<Pending>& e) { return e->process == process; });
    if (it == pending_.end())
        return; // its grace ended first
    (*it)->exited = true;
    sweepLater_(0);
}

void JxLaunchReaper::sweepLater_(int delayMs)
{
    if (sweepScheduled_)
        return;
    sweepScheduled_ = true;
    const std::uint64_t serial = this->serial();
    JxTimer::singleShot(delayMs, [this, serial] {
        if (!JxObject::isAlive(this, serial))
            return;
        sweepScheduled_ = false;
        sweep_();
    });
}

void JxLaunchReaper::sweep_()
{
    // The leader's exit is not the job's: a background child of its group gets the rest
    // of the grace, looked at every few milliseconds instead of waited for.
    constexpr int kGroupLookMs = 10;
    std::vector<int> groups;
    for (const std::unique_ptr<Pending>& entry : pending_)
        if (entry->exited && entry->process->stopGraceLeftMs() > 0)
            groups.push_back(entry->process->processId());
    const std::vector<int> live = jx::os::liveProcessGroups(groups);
    std::vector<JxProcess*> done;
    bool waiting = false;
    for (const std::unique_ptr<Pending>& entry : pending_) {
        if (!entry->exited)
            continue;
        const int pid = entry->process->processId();
        if (entry->process->stopGraceLeftMs() > 0 && std::find(live.begin(), live.end(), pid) != live.end())
            waiting = true;
        else
            done.push_back(entry->process);
    }
    for (JxProcess* process : done)
        finishLater_(process);
    if (waiting)
        sweepLater_(kGroupLookMs);
}

void JxLaunchReaper::forward_(Pending& entry, int which)
{
    const JxString chunk = which == 0 ? entry.process->read(LaunchUnit::kForwardSlice)
                                      : entry.process->readStdErr(LaunchUnit::kForwardSlice);
    entry.lines[which].feed(entry.runtimeId, which == 1, chunk);
}

void JxLaunchReaper::finish_(Pending& entry, bool waitGrace)
{
    JxProcess& process = *entry.process;
    if (!process.isOpen())
        return;
    // What it printed last; the buffers are bounded, so this is too.
    entry.lines[0].feed(entry.runtimeId, false, process.read(0));
    entry.lines[1].feed(entry.runtimeId, true, process.readStdErr(0));
    entry.lines[0].flush(entry.runtimeId, false);
    entry.lines[1].flush(entry.runtimeId, true);
    const int pid = process.processId();
    // Its group ended, or its grace is over (SIGKILL to what is left): no wait here but
    // on the loop's last turn, when the destructor runs first.
    process.shutdown_(jx::detail::ProcessStopKey(), waitGrace ? 1 : 2, false);
    if (guard_ != nullptr)
        guard_->forgetProcessGroup(pid);
    logStopReport(entry.kind, entry.runtimeId, 1, process);
    // A shut-down that ends its units one by one is not hanging.
    jx::os::noteShutdownProgress();
}

void JxLaunchReaper::finishLater_(JxProcess* process)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [process](const std::unique_ptr<Pending>& e) { return e->process == process; });
    if (it == pending_.end())
        return; // finished already: the exit and the grace's end both ask
    std::unique_ptr<Pending> entry = std::move(*it);
    pending_.erase(it);
    JxObject::disconnect(process, this);
    finish_(*entry, false);
    process->deleteLater();
    runWaiters_();
}

} // namespace jx::launch
