// JxLaunchGuard: ends the launcher's children when the launcher is gone, however it went.
//   JxLaunchGuard <launcher pid> <launcher group> [<group>...]   (standard input: the records)
// The groups named on the command line are watched from the start: a guard started again
// knows them before the launcher could die.
// Started once by the launcher in a process group of its own and without a parent-death
// signal, so it outlives the launcher; the end of its standard input (the launcher's
// end of the pipe closed, by exit or by kill) starts the clean-up.
#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/os/FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kGraceMs = 2000;

bool parsePid(const char* text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0 || value > 0x7fffffff)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int launcherPid = 0;
    int launcherGroup = 0;
    if (argc < 3 || !parsePid(argv[1], launcherPid) || !parsePid(argv[2], launcherGroup))
        return 2;
    // Nothing is written anywhere; the launcher closed its ends of our output pipes.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
    }
    // Only the end of the input ends the guard: not a terminal's interrupt or hang-up.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);

    jx::launch::guard::GuardGroups groups(launcherPid, launcherGroup, ::getpgrp());
    for (int i = 3; i < argc; ++i) {
        int group = 0;
        if (parsePid(argv[i], group))
            groups.feed(jx::launch::guard::formatRecord('+', group));
    }
    char buffer[4096];
    for (;;) {
        const long n = jx::os::readSome(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            break; // the end, or a read error: either way no launcher writes any more
        groups.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    jx::launch::guard::endGroups(groups.groups(), kGraceMs);
    return 0;
}
