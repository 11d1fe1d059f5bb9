// JxLaunchGuard: ends the launcher's children when the launcher is gone, however it went.
//   JxLaunchGuard <launcher pid> <launcher group> [<group>...]   (standard input: the records)
// The groups named on the command line are watched from the start: a guard started again
// knows them before the launcher could die.
// Started by the launcher in a process group of its own and without a parent-death
// signal, so it outlives the launcher; the end of its standard input (the launcher's end
// of the channel closed, by exit or by kill) starts the clean-up. Its standard output and
// error are the launcher's: the units' last lines go where the launcher's log went.
#include "JxNode/JxLaunchGuard/LaunchGuardGroups.h"

#include "core/log/JxLog.h"
#include "core/log/JxLogger.h"
#include "core/os/FileIo.h"
#include "core/os/RecordChannel.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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

void readRecords(jx::launch::guard::GuardGroups& groups)
{
    char buffer[8192];
    std::vector<jx::os::FileHandle> fds;
    for (;;) {
        fds.clear();
        const long n = jx::os::receiveRecord(STDIN_FILENO, buffer, sizeof buffer, fds);
        if (n > 0) {
            groups.take(std::string_view(buffer, static_cast<std::size_t>(n)), std::move(fds));
            continue;
        }
        if (n < 0 && errno == ENOTSOCK)
            break; // a plain pipe: records without descriptors
        return; // the end, or a read error: either way no launcher writes any more
    }
    for (;;) {
        const long n = jx::os::readSome(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return;
        groups.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

} // namespace

int main(int argc, char** argv)
{
    int launcherPid = 0;
    int launcherGroup = 0;
    if (argc < 3 || !parsePid(argv[1], launcherPid) || !parsePid(argv[2], launcherGroup))
        return 2;
    // Only the end of the input ends the guard: not a terminal's interrupt or hang-up,
    // nor a console whose reader went with the launcher.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);

    jx::launch::guard::GuardGroups groups(launcherPid, launcherGroup, ::getpgrp());
    for (int i = 3; i < argc; ++i) {
        int group = 0;
        if (parsePid(argv[i], group))
            groups.feed(jx::launch::guard::formatRecord('+', group));
    }
    readRecords(groups);
    const jx::launch::guard::LogTarget& target = groups.logTarget();
    jx::JxLogger& logger = jx::JxLogger::instance();
    logger.setApplicationName("JxLaunch");
    logger.setConsoleEnabled(target.console);
    logger.setLogFilePath(target.path);
    logger.setFileLoggingEnabled(target.file && !target.path.empty());
    logger.setMessageFilter(target.filter);
    // A launcher killed (kill -9, say) left its units to us: one line says who ends them.
    if (!groups.closedByLauncher())
        JX_LOG_WARNING("") << "[launcher] lifetime guard (pid " << ::getpid() << ") took over: the launcher (pid "
                           << launcherPid << ") is gone; ending " << groups.groups().size()
                           << " unit group(s) with SIGTERM and a " << kGraceMs << " ms grace";
    jx::launch::guard::endGroups(groups, kGraceMs);
    return 0;
}
