// The launcher's stand-in for the crash-hook and lifetime-guard tests.
//   jx_launch_test_helper throw|abort <state folder>
//     installs the launcher's crash hooks with XDG_STATE_HOME and HOME in the folder,
//     logs one line, then throws out of main or aborts.
//   jx_launch_test_helper guard-kill|guard-close <guard program>
//     starts the guard, a child `sh -c 'sleep 60 & sleep 60'` through JxProcess and tells
//     the guard its group (and groups it must never end: ours among them), then prints "ready <child pid> <guard pid>". guard-kill runs
//     on until killed; guard-close waits for the line "close" on its input, destroys
//     the guard, prints "closed" and returns 7.
#include "JxNode/JxLaunch/JxLaunchCrashHooks.h"
#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"

#include "core/io/JxProcess.h"
#include "core/log/JxLog.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

int crash(const std::string& mode, const std::string& stateFolder)
{
    ::setenv("XDG_STATE_HOME", stateFolder.c_str(), 1);
    ::setenv("HOME", stateFolder.c_str(), 1);
    jx::launch::installLauncherCrashHooks();
    JX_LOG_WARNING("") << "[launcher] probe " << mode;
    if (mode == "abort")
        std::abort();
    throw std::runtime_error("launcher probe: thrown out of main");
}

int guard(int argc, char** argv, const std::string& mode, const std::string& guardProgram)
{
    jx::JxCoreApplication app(argc, argv);
    auto guard = jx::launch::JxLaunchLifetimeGuard::start(guardProgram);
    if (!guard) {
        std::printf("no guard\n");
        return 3;
    }
    jx::JxProcess child;
    if (!child.start("/bin/sh", {"-c", "sleep 60 & sleep 60"})) {
        std::printf("no child\n");
        return 4;
    }
    // Groups the guard must never end: none, init, ours and the group we were started in.
    for (const int pgid : {0, 1, static_cast<int>(::getpid()), static_cast<int>(::getpgrp())})
        guard->watchProcessGroup(pgid);
    guard->watchProcessGroup(child.processId());
    std::printf("ready %d %d\n", child.processId(), guard->helperProcessId());
    std::fflush(stdout);
    if (mode == "guard-kill")
        return app.exec(0);
    std::string line;
    if (!std::getline(std::cin, line) || line != "close")
        return 5;
    guard.reset();
    std::printf("closed\n");
    std::fflush(stdout);
    return 7;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jx_launch_test_helper <mode> <path>\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "throw" || mode == "abort")
        return crash(mode, argv[2]);
    if (mode == "guard-kill" || mode == "guard-close")
        return guard(argc, argv, mode, argv[2]);
    return 2;
}
