#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"

#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/log/JxLog.h"
#include "core/log/JxLogger.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/os/ExecutablePath.h"
#include "core/os/RecordChannel.h"
#include "core/os/SystemError.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/os/DescriptorWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace jx::launch {

namespace {

constexpr const char* kHelperName = "JxLaunchGuard";
// The helper's grace between SIGTERM and SIGKILL, and a second more.
constexpr int kHelperEndWaitMs = 3000;
// Starts after the first; a helper that keeps dying is given up on.
constexpr int kMaxRestarts = 5;

} // namespace

std::unique_ptr<JxLaunchLifetimeGuard> JxLaunchLifetimeGuard::start()
{
    const std::string folder = jx::os::executableFolder();
    return start(folder.empty() ? JxString() : JxString(folder + "/" + kHelperName));
}

std::unique_ptr<JxLaunchLifetimeGuard> JxLaunchLifetimeGuard::start(const JxString& helperProgram)
{
    // A write to a helper that died must answer EPIPE, not end the launcher.
    jx::os::ignoreBrokenPipe();
    std::unique_ptr<JxLaunchLifetimeGuard> guard(new JxLaunchLifetimeGuard);
    guard->program_ = helperProgram;
    JxString error;
    if (!guard->spawn_(error)) {
        JX_LOG_WARNING("") << "[launcher] lifetime guard failed to start: " << error << " (" << helperProgram
                           << "); children may outlive the launcher";
        return nullptr;
    }
    guard->watchHelper_();
    return guard;
}

bool JxLaunchLifetimeGuard::spawn_(JxString& error)
{
    jx::os::SpawnRequest request;
    request.program = program_;
    request.argv = {request.program, std::to_string(::getpid()), std::to_string(::getpgrp())};
    // A helper started again knows every watched group from its first instruction on: the
    // launcher may die before it could write a record.
    for (const int pid : watched_)
        request.argv.push_back(std::to_string(pid));
    // Its own group (a kill of ours misses it) and no parent-death signal: it must live on
    // when we die. Its input is the channel; its output and error are ours, where the
    // units' last lines go once we are gone. Only 0..2 reach it.
    jx::os::FileHandle theirs;
    jx::os::FileHandle mine;
    if (const jx::os::Status made = jx::os::makeRecordChannel(mine, theirs); !made) {
        error = JxString(made.text());
        return false;
    }
    request.redirect = true;
    request.attached = false;
    request.streams[0] = theirs.get();
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) >= 0)
            request.streams[stream] = stream; // else a pipe that closes with `child`
    }
    jx::os::SpawnedChild child;
    const jx::os::Status started = program_.empty()
                                       ? jx::os::Status::failure("the launcher's own folder is unknown")
                                       : jx::os::spawnChild(request, child);
    if (!started) {
        error = JxString(started.text());
        return false;
    }
    helperPid_ = child.pid;
    helper_ = std::move(child.pidfd);
    records_ = std::move(mine);
    // A stopped or stuck helper must never block the launcher's loop.
    const int flags = ::fcntl(records_.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(records_.get(), F_SETFL, flags | O_NONBLOCK);
    sentLogTarget_.clear();
    sentFilter_ = guard::formatFilterRecord({}); // a new helper keeps every line
    sendLogTarget_();
    return true;
}

void JxLaunchLifetimeGuard::watchHelper_()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || !helper_)
        return; // no loop: the next record finds out
    helperWatch_ = app->ioDispatcher().watchDescriptor(
        helper_.get(), jx::os::DescriptorWatch::Readable, app->ioDispatcher().loopPoster(),
        [this](int) { restart_("ended"); });
}

void JxLaunchLifetimeGuard::unwatch_(std::uint64_t& watch)
{
    if (watch == 0)
        return;
    if (JxCoreApplication* app = JxCoreApplication::instance())
        app->ioDispatcher().unwatch(watch);
    watch = 0;
}

void JxLaunchLifetimeGuard::restart_(const JxString& why)
{
    unwatch_(helperWatch_);
    unwatch_(writableWatch_);
    records_.reset();
    pending_.clear(); // the next helper hears of every watched group on its command line
    if (helper_) {
        int exitCode = 0;
        if (jx::os::peekChildExit(helper_.get(), exitCode))
            (void)jx::os::reapChild(helper_.get(), exitCode);
        else
            jx::os::reapInBackground(std::move(helper_));
        helper_.reset();
    }
    const int oldPid = helperPid_;
    helperPid_ = -1;
    JxString error = "it ended again and again";
    if (restarts_ < kMaxRestarts && (++restarts_, spawn_(error))) {
        JX_LOG_WARNING("") << "[launcher] lifetime guard (pid " << oldPid << ") " << why << "; started it again (pid "
                           << helperPid_ << ")";
        watchHelper_();
        handUnitPipes_();
        return;
    }
    if (lostRecordWarned_)
        return;
    lostRecordWarned_ = true;
    JX_LOG_WARNING("") << "[launcher] lifetime guard (pid " << oldPid << ") " << why
                       << " and could not be started again: " << error << "; children may outlive the launcher";
}

void JxLaunchLifetimeGuard::handUnitPipes_()
{
    // A copy: a send that finds this helper gone too starts the next one, which is
    // handed them all again.
    const std::map<int, UnitPipes> units = units_;
    const int helper = helperPid_;
    for (const auto& [pid, unit] : units) {
        if (helperPid_ != helper || !records_)
            return;
        send_('+', pid, guard::formatUnitRecord(pid, unit.name), unit.fds, 2);
    }
}

JxLaunchLifetimeGuard::~JxLaunchLifetimeGuard()
{
    unwatch_(helperWatch_); // its end from here on is ours
    unwatch_(writableWatch_);
    if (records_) {
        flushPending_(); // what the channel still takes
        // Our own close, not a death: the helper says nothing of taking over.
        if (pending_.empty())
            (void)jx::os::sendRecord(records_.get(), guard::formatEndRecord(), nullptr, 0);
    }
    records_.reset(); // the helper's end of input: it ends what is still watched
    if (!helper_)
        return;
    pollfd exited{helper_.get(), POLLIN, 0};
    int waited = ::poll(&exited, 1, kHelperEndWaitMs);
    while (waited < 0 && errno == EINTR)
        waited = ::poll(&exited, 1, kHelperEndWaitMs);
    int exitCode = 0;
    if (waited > 0)
        (void)jx::os::reapChild(helper_.get(), exitCode); // its code carries nothing
    else
        jx::os::reapInBackground(std::move(helper_)); // never a zombie, never a hang
}

void JxLaunchLifetimeGuard::watchProcessGroup(int pid)
{
    if (pid > 1)
        send_('+', pid, guard::formatRecord('+', pid), nullptr, 0);
}

void JxLaunchLifetimeGuard::watchUnit(int pid, const JxString& name, int stdoutRead, int stderrRead)
{
    if (pid <= 1)
        return;
    if (stdoutRead < 0 || stderrRead < 0) {
        watchProcessGroup(pid);
        return;
    }
    sendLogTarget_();
    const int fds[2] = {stdoutRead, stderrRead};
    units_[pid] = {std::string(name), {stdoutRead, stderrRead}};
    send_('+', pid, guard::formatUnitRecord(pid, name), fds, 2);
}

int JxLaunchLifetimeGuard::announcementChannel()
{
    if (!records_)
        return -1;
    sendLogTarget_();
    return records_ && pending_.empty() ? records_.get() : -1;
}

void JxLaunchLifetimeGuard::noteAnnounced(int pid, const JxString& name, int stdoutRead, int stderrRead)
{
    if (pid <= 1)
        return;
    watched_.insert(pid);
    if (stdoutRead >= 0 && stderrRead >= 0)
        units_[pid] = {std::string(name), {stdoutRead, stderrRead}};
}

void JxLaunchLifetimeGuard::forgetProcessGroup(int pid)
{
    if (pid > 1)
        send_('-', pid, guard::formatRecord('-', pid), nullptr, 0);
}

void JxLaunchLifetimeGuard::sendLogTarget_()
{
    const JxLogger& logger = JxLogger::instance();
    std::string record =
        guard::formatLogRecord(logger.isConsoleEnabled(), logger.isFileLoggingEnabled(), logger.logFilePath());
    if (record != sentLogTarget_) {
        sentLogTarget_ = record;
        send_('L', 0, record, nullptr, 0);
    }
    // The lines the guard writes for us are kept or dropped as ours are.
    record = guard::formatFilterRecord(logger.messageFilter());
    if (record != sentFilter_) {
        sentFilter_ = record;
        send_('F', 0, record, nullptr, 0);
    }
}

void JxLaunchLifetimeGuard::send_(char sign, int pid, const std::string& record, const int* fds, int count)
{
    if (sign == '+') {
        watched_.insert(pid);
    } else if (sign == '-') {
        watched_.erase(pid);
        units_.erase(pid); // its pipes close now
    }
    if (!records_)
        return; // told once already
    if (sign == '-') {
        const auto start =
            std::find_if(pending_.begin(), pending_.end(), [pid](const Pending& p) { return p.sign == '+' && p.pid == pid; });
        if (start != pending_.end()) {
            pending_.erase(start); // the helper never heard of it
            return;
        }
    }
    if (pending_.empty()) {
        if (jx::os::sendRecord(records_.get(), record, fds, count))
            return;
        const int error = errno;
        if (error == EPIPE || error == ECONNRESET) {
            restart_("was gone"); // the new one hears of every watched group
            return;
        }
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) {
            if (lostRecordWarned_)
                return;
            lostRecordWarned_ = true;
            JX_LOG_WARNING("") << "[launcher] lifetime guard did not take a record: "
                               << jx::os::detail::callError("sendmsg", error) << "; children may outlive the launcher";
            return;
        }
    }
    // Full for now: the record waits, with copies of its descriptors (ours may close first).
    Pending waiting;
    waiting.sign = sign;
    waiting.pid = pid;
    waiting.record = record;
    for (int i = 0; i < count && i < 2; ++i) {
        waiting.fds[i].reset(::fcntl(fds[i], F_DUPFD_CLOEXEC, 3));
        if (waiting.fds[i])
            ++waiting.count;
    }
    if (waiting.count != count) {
        waiting.record = guard::formatRecord(sign, pid); // the group without the pipes
        waiting.count = 0;
    }
    pending_.push_back(std::move(waiting));
    watchWritable_();
}

void JxLaunchLifetimeGuard::flushPending_()
{
    while (!pending_.empty()) {
        const Pending& front = pending_.front();
        const int fds[2] = {front.fds[0].get(), front.fds[1].get()};
        if (!jx::os::sendRecord(records_.get(), front.record, fds, front.count))
            return; // full again, or the helper is gone: its exit watch starts another
        pending_.pop_front();
    }
}

void JxLaunchLifetimeGuard::watchWritable_()
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr)
        return; // no loop: the next record or the end sends them
    if (writableWatch_ != 0) {
        app->ioDispatcher().setDescriptorInterest(writableWatch_, jx::os::DescriptorWatch::Writable);
        return;
    }
    writableWatch_ = app->ioDispatcher().watchDescriptor(
        records_.get(), jx::os::DescriptorWatch::Writable, app->ioDispatcher().loopPoster(), [this](int) {
            flushPending_();
            if (pending_.empty())
                if (JxCoreApplication* loop = JxCoreApplication::instance())
                    loop->ioDispatcher().setDescriptorInterest(writableWatch_, 0);
        });
}

} // namespace jx::launch
