#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"

#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/log/JxLog.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/os/ExecutablePath.h"
#include "core/os/FileIo.h"
#include "core/os/Pipe.h"
#include "core/os/SystemError.h"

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
    jx::os::SpawnRequest request;
    request.program = helperProgram;
    request.argv = {request.program, std::to_string(::getpid()), std::to_string(::getpgrp())};
    // Its own group (a kill of ours misses it) and no parent-death signal: it must live on
    // when we die. Only its standard input matters; only 0..2 reach it.
    request.redirect = true;
    request.attached = false;
    jx::os::SpawnedChild child;
    std::string error = "the launcher's own folder is unknown";
    if (helperProgram.empty() || !jx::os::spawnChild(request, child, error)) {
        JX_LOG_WARNING("") << "[launcher] lifetime guard failed to start: " << error << " (" << helperProgram
                           << "); children may outlive the launcher";
        return nullptr;
    }
    std::unique_ptr<JxLaunchLifetimeGuard> guard(new JxLaunchLifetimeGuard);
    guard->helperPid_ = child.pid;
    guard->helper_ = std::move(child.pidfd);
    guard->records_ = std::move(child.stdinWrite);
    // A stopped or stuck helper must never block the launcher's loop.
    const int flags = ::fcntl(guard->records_.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(guard->records_.get(), F_SETFL, flags | O_NONBLOCK);
    return guard; // the helper's output pipes close with `child`: it writes nothing
}

JxLaunchLifetimeGuard::~JxLaunchLifetimeGuard()
{
    records_.reset(); // the helper's end of input: it ends what is still watched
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
    // A record is far below PIPE_BUF: it goes in whole or not at all.
    if (jx::os::writeAll(records_.get(), guard::formatRecord(sign, pid)) || lostRecordWarned_)
        return;
    lostRecordWarned_ = true;
    JX_LOG_WARNING("") << "[launcher] lifetime guard did not take a record: "
                       << jx::os::detail::callError("write", errno) << "; children may outlive the launcher";
}

} // namespace jx::launch
