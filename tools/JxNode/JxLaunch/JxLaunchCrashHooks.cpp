#include "JxNode/JxLaunch/JxLaunchCrashHooks.h"

#include "core/crash/JxCrashHandler.h"
#include "core/log/JxLog.h"
#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>

namespace jx::launch {

namespace {

constexpr const char* kCrashCategory = "jx.tools.jxlaunch.crash";
constexpr const char* kRuntimeLogName = "JxLaunch_runtime.log";
constexpr char kAbortTail[] = "] [ERROR] [jx.tools.jxlaunch.crash] Abort signal raised in JxLaunch\n";

// What the abort handler needs, made at install: it runs in a signal handler and may not
// use the logger (its lock may be held by the aborting thread).
struct AbortLog {
    jx::os::FileHandle runtimeLog; // O_APPEND, like the logger's own descriptor
    bool lineOn = false;           // the category's rule: rules never change after start
    long utcOffsetSeconds = 0;
    std::atomic<bool> terminating{false}; // the terminate handler logged already
};

// Never destroyed: an abort may come while the process exits.
AbortLog& abortLog()
{
    alignas(AbortLog) static unsigned char storage[sizeof(AbortLog)];
    static AbortLog* const log = new (storage) AbortLog;
    return *log;
}

void putDigits(char* out, long value, int count) noexcept
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The logger's line form, "[HHMMSS.uuuuuu] [ERROR] [category] text", from async-signal-
// safe calls only.
void writeAbortLine() noexcept
{
    AbortLog& log = abortLog();
    if (!log.lineOn || !log.runtimeLog.valid())
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + log.utcOffsetSeconds;
    const long secondOfDay = static_cast<long>(((local % 86400) + 86400) % 86400);
    char line[16 + sizeof kAbortTail];
    line[0] = '[';
    putDigits(line + 1, secondOfDay / 3600, 2);
    putDigits(line + 3, secondOfDay / 60 % 60, 2);
    putDigits(line + 5, secondOfDay % 60, 2);
    line[7] = '.';
    putDigits(line + 8, now.tv_nsec / 1000, 6);
    std::size_t used = 14;
    for (const char* c = kAbortTail; *c; ++c)
        line[used++] = *c;
    // In a signal handler: a line that cannot be written has nowhere else to go.
    (void)jx::os::writeAll(log.runtimeLog.get(), line, used);
}

void signalAbortHandler_(int signalNumber)
{
    if (!abortLog().terminating.load(std::memory_order_acquire))
        writeAbortLine();
    crash::onAbortSignal(signalNumber); // writes the crash report, then dies of SIGABRT
}

[[noreturn]] void terminateHandler_()
{
    abortLog().terminating.store(true, std::memory_order_release);
    JX_LOG_ERROR(kCrashCategory) << "Unhandled termination in JxLaunch:" << crash::describeCurrentException();
    crash::onTerminate(); // keeps the reason for the report and aborts
}

long currentUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

} // namespace

void installLauncherCrashHooks()
{
    ::setenv("JX_CRASH_DUMPS", "1", 1);
    installCrashHandler("JxLaunch");
    const std::string dir = crashDumpDirectory(); // computed from the name when still empty
    if (dir.empty())
        return;
    const std::string runtimeLog = crash::joinPath(dir, kRuntimeLogName);
    JxLogger& logger = JxLogger::instance();
    logger.setApplicationName("JxLaunch");
    logger.setLogFilePath(runtimeLog);
    logger.setFileLoggingEnabled(true);

    AbortLog& log = abortLog();
    log.runtimeLog.reset(::open(runtimeLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    log.lineOn = isLogCategoryEnabled(kCrashCategory, JxLogLevel::Error);
    log.utcOffsetSeconds = currentUtcOffset();

    std::set_terminate(terminateHandler_);
    struct sigaction action {};
    action.sa_handler = signalAbortHandler_;
    action.sa_flags = SA_ONSTACK; // the crash handler set up the alternate stack
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGABRT, &action, nullptr);
}

} // namespace jx::launch
