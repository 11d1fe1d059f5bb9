#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"

#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/log/JxLog.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/os/ExecutablePath.h"
#include "core/os/FileIo.h"
#include "core/os/Pipe.h"
#include "core/os/SystemError.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/os/DescriptorWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
    // when we die. Only its standard input matters; only 0..2 reach it.
    request.redirect = true;
    request.attached = false;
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
    records_ = std::move(child.stdinWrite);
    // A stopped or stuck helper must never block the launcher's loop.
    const int flags = ::fcntl(records_.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(records_.get(), F_SETFL, flags | O_NONBLOCK);
    return true; // the helper's output pipes close with `child`: it writes nothing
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

void JxLaunchLifetimeGuard::unwatchHelper_()
{
    if (helperWatch_ == 0)
        return;
    if (JxCoreApplication* app = JxCoreApplication::instance())
        app->ioDispatcher().unwatch(helperWatch_);
    helperWatch_ = 0;
}

void JxLaunchLifetimeGuard::restart_(const JxString& why)
{
    unwatchHelper_();
    records_.reset();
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
        return;
    }
    if (lostRecordWarned_)
        return;
    lostRecordWarned_ = true;
    JX_LOG_WARNING("") << "[launcher] lifetime guard (pid " << oldPid << ") " << why
                       << " and could not be started again: " << error << "; children may outlive the launcher";
}

JxLaunchLifetimeGuard::~JxLaunchLifetimeGuard()
{
    unwatchHelper_(); // its end from here on is ours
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
        send_('+', pid);
}

void JxLaunchLifetimeGuard::forgetProcessGroup(int pid)
{
    if (pid > 1)
        send_('-', pid);
}

void JxLaunchLifetimeGuard::send_(char sign, int pid)
{
    if (sign == '+')
        watched_.insert(pid);
    else
        watched_.erase(pid);
    if (!records_)
        return; // told once already
    if (write_(sign, pid))
        return;
    const int error = errno;
    if (error == EPIPE) {
        restart_("was gone"); // the new one hears of every watched group
        return;
    }
    if (lostRecordWarned_)
        return;
    lostRecordWarned_ = true;
    JX_LOG_WARNING("") << "[launcher] lifetime guard did not take a record: "
                       << jx::os::detail::callError("write", error) << "; children may outlive the launcher";
}

bool JxLaunchLifetimeGuard::write_(char sign, int pid)
{
    // A record is far below PIPE_BUF: it goes in whole or not at all.
    return jx::os::writeAll(records_.get(), guard::formatRecord(sign, pid));
}

} // namespace jx::launch
