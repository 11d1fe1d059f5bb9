// JxLaunchReaper.cpp: the stops that outlive their units, and the stop line they share.
#include "JxNode/JxLaunch/JxLaunchReaper.h"

#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunch/JxLaunchUnits.h"

#include "core/io/JxProcess.h"
#include "core/log/JxLog.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <utility>

namespace jx::launch {

void logStopReport(const char* kind, const JxString& runtimeId, int mode, const JxProcess& process)
{
    const JxProcess::StopReport& report = process.lastStop();
    const char* how = "killed (SIGKILL)";
    switch (report.outcome) {
    case JxProcess::StopOutcome::Kept:
        JX_LOG_WARNING("") << "[launcher] stopped " << kind << "=" << runtimeId << ": released, left running (detached)";
        return;
    case JxProcess::StopOutcome::AlreadyExited:
        how = "had already exited";
        break;
    case JxProcess::StopOutcome::Terminated:
        how = "exited after SIGTERM";
        break;
    case JxProcess::StopOutcome::Killed:
        how = mode == 1 ? "killed (SIGKILL) after the grace" : "killed (SIGKILL)";
        break;
    case JxProcess::StopOutcome::None:
        break;
    }
    JX_LOG_WARNING("") << "[launcher] stopped " << kind << "=" << runtimeId << ": " << how
                       << " exitCode=" << report.exitCode;
}

JxLaunchReaper::JxLaunchReaper(JxObject* parent) : JxObject(parent) {}

JxLaunchReaper::~JxLaunchReaper()
{
    for (const std::unique_ptr<Pending>& entry : pending_) {
        JxObject::disconnect(entry->process, this);
        finish_(*entry);
    }
    pending_.clear(); // the processes are our children: they go with us
}

void JxLaunchReaper::adopt(JxProcess* process, const char* kind, const JxString& runtimeId, ChildLineAssembler out,
                           ChildLineAssembler err)
{
    if (process == nullptr)
        return;
    auto entry = std::make_unique<Pending>();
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
    connect(process, &JxProcess::processTerminated, this, [this, process](int) { finishLater_(process); });
    auto* grace = new JxTimer(process);
    grace->setSingleShot(true);
    connect(grace, &JxTimer::timeout, this, [this, process] { finishLater_(process); });
    grace->start(std::max(process->stopGraceLeftMs(), 0));
}

void JxLaunchReaper::forward_(Pending& entry, int which)
{
    const JxString chunk = which == 0 ? entry.process->read(LaunchUnit::kForwardSlice)
                                      : entry.process->readStdErr(LaunchUnit::kForwardSlice);
    entry.lines[which].feed(entry.runtimeId, which == 1, chunk);
}

void JxLaunchReaper::finish_(Pending& entry)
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
    // It exited, or its grace is over: no wait here but on the loop's last turn, when the
    // destructor runs first.
    process.shutdown_(1, false);
    if (guard_ != nullptr)
        guard_->forgetProcessGroup(pid);
    logStopReport(entry.kind, entry.runtimeId, 1, process);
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
    finish_(*entry);
    process->deleteLater();
}

} // namespace jx::launch
