#include "core/crash/JxCrashHandler.h"
#include "core/types/JxAscii.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxStandardPaths.h"
#include "core/crash/JxCrashDump.h"
#include "core/crash/JxCrashSymbols.h"
#include "core/crash/JxCrashWriter.h"
#include "core/log/JxLogger.h"
#include "core/platform/JxDirPlatform.h"
#include "core/platform/JxPlatformWin.h"
#include "core/os/MappingGuard.h"
#include "core/os/Thread.h"
#include "core/types/JxEnvironment.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

namespace jx::crash {

namespace {

using detail::FdWriter;

// Start-up state: written from main before other threads exist, read afterwards.
struct CrashState {
    std::string applicationName;
    std::string folder;
    bool installed = false;
};

CrashState& state()
{
    static CrashState s;
    return s;
}

constexpr std::size_t kPathCapacity = 4096;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the signal handler needs, prepared at install: plain bytes, no allocation
// when a crash comes.
struct Prepared {
    char applicationName[256];
    char folder[kPathCapacity];
    long utcOffsetSeconds;
    bool fatalHandlers;
    bool recordStartupFailures;
    // The exception text of a terminate, copied before the abort that reports it.
    char reason[1024];
};

Prepared g_prepared{};
std::atomic<bool> g_startupRecorded{false};
std::atomic<std::uint32_t> g_crashingThread{0};
std::atomic<bool> g_crashReported{false};

long currentUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

void refreshPrepared()
{
    CrashState& s = state();
    // A cut name still names the files; a cut folder would put them elsewhere, so none.
    (void)detail::copyText(g_prepared.applicationName, sizeof g_prepared.applicationName, s.applicationName.c_str());
    if (!detail::copyText(g_prepared.folder, sizeof g_prepared.folder, s.folder.c_str()))
        g_prepared.folder[0] = '\0';
    g_prepared.utcOffsetSeconds = currentUtcOffset();
}

void makePrivateFolder(const std::string& path)
{
    (void)JxDirPlatform::instance().mkpath(path);
    // The folder and its "JxCrashDumps" parent hold session data: owner only. A folder
    // that cannot be made shows when the reports cannot be written.
    const std::string parent = path.substr(0, path.rfind('/'));
    (void)detail::makeFolderPrivate(parent.c_str());
    (void)detail::makeFolderPrivate(path.c_str());
}

// A thread that never set an alternate stack gets one, so a stack overflow still
// reaches the handler. The stack is kept for the life of the process.
void ensureAlternateStack()
{
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const std::size_t size = 64 * 1024 + static_cast<std::size_t>(SIGSTKSZ);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = size;
    if (::sigaltstack(&alt, nullptr) != 0)
        ::munmap(memory, size);
}

void timestampNow(char ts[16])
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    detail::formatTimestamp(ts, now.tv_sec, g_prepared.utcOffsetSeconds);
}

// The crashing thread's name as the kernel keeps it (15 bytes at most).
void currentThreadName(char (&name)[17])
{
    name[0] = '\0';
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) != 0)
        name[0] = '\0';
    name[16] = '\0';
}

// "last_crash.txt", naming the files that hold the report (an empty path is left out).
// False, with nothing left behind, when it could not be written.
bool writeCrashMarker(const char* markerPath, const char* ts, const char* logPath, const char* dumpPath)
{
    const int fd = detail::createReportFile(markerPath);
    if (fd < 0)
        return false;
    FdWriter out(fd);
    out.text("app=").escaped(g_prepared.applicationName).text("\n");
    out.text("time=").text(ts).text("\n");
    if (logPath[0] != '\0')
        out.text("log=").escaped(logPath).text("\n");
    if (dumpPath[0] != '\0')
        out.text("dump=").escaped(dumpPath).text("\n");
    const bool written = out.flush();
    if (::close(fd) == 0 && written)
        return true;
    (void)::unlink(markerPath);
    return false;
}

// When a report file could not be written (a full disk), the one line that still tells
// of the crash, on standard error.
void writeCrashLine(int sig, const siginfo_t* info, const char* threadName, const char* missing)
{
    FdWriter out(STDERR_FILENO);
    out.text(g_prepared.applicationName).text(" crash: ").text(detail::signalName(sig)).text(" (").decimal(sig);
    out.text(") in thread ").decimal(jx::os::currentThreadId()).text(" (").escaped(threadName).text(")");
    if (info && info->si_code > 0)
        out.text(" at ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    out.text("; could not write ").text(missing).text(" in ").escaped(g_prepared.folder).text("\n");
    (void)out.flush(); // standard error is the last place to tell
}

// The crash log, the dump and the marker, from the prepared buffers only. A file that
// could not be written whole is removed, so the next start shows only what holds the
// report, and the crash is told on standard error.
void writeCrashReport(int sig, const siginfo_t* info, const ucontext_t* uc)
{
    if (g_prepared.folder[0] == '\0')
        return;
    // A file size limit must fail the writes, not end the process before it is told.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    char threadName[17];
    currentThreadName(threadName);
    char ts[16];
    timestampNow(ts);
    if (!detail::makeFolderPrivate(g_prepared.folder)) {
        writeCrashLine(sig, info, threadName, "any report");
        return;
    }
    // The names fit their buffers (255 + 7 + 15 + 4 bytes); a path too long for its
    // buffer skips that file.
    char name[512];
    (void)detail::copyText(name, sizeof name, g_prepared.applicationName);
    (void)detail::appendText(name, sizeof name, "_crash_");
    (void)detail::appendText(name, sizeof name, ts);
    char logPath[kPathCapacity];
    char dumpPath[kPathCapacity];
    char markerPath[kPathCapacity];
    char logName[600];
    (void)detail::copyText(logName, sizeof logName, name);
    (void)detail::appendText(logName, sizeof logName, ".log");
    char dumpName[600];
    (void)detail::copyText(dumpName, sizeof dumpName, name);
    (void)detail::appendText(dumpName, sizeof dumpName, ".dmp");
    if (!detail::joinInto(logPath, sizeof logPath, g_prepared.folder, logName))
        logPath[0] = '\0';
    if (!detail::joinInto(dumpPath, sizeof dumpPath, g_prepared.folder, dumpName))
        dumpPath[0] = '\0';
    if (!detail::joinInto(markerPath, sizeof markerPath, g_prepared.folder, "last_crash.txt"))
        return;

    // The dump and the marker first: they need nothing but system calls, while the
    // trace walks the stack and may die on a damaged one.
    bool dumpWritten = false;
    const int dumpFd = dumpPath[0] ? detail::createReportFile(dumpPath) : -1;
    if (dumpFd >= 0) {
        dumpWritten = detail::writeDump(dumpFd, g_prepared.applicationName, ts, sig, info, uc);
        dumpWritten = ::close(dumpFd) == 0 && dumpWritten;
        if (!dumpWritten)
            (void)::unlink(dumpPath);
    }
    bool markerWritten = writeCrashMarker(markerPath, ts, logPath, dumpWritten ? dumpPath : "");
    bool logWritten = false;
    const int logFd = logPath[0] ? detail::createReportFile(logPath) : -1;
    if (logFd >= 0) {
        FdWriter out(logFd);
        out.text(g_prepared.applicationName).text(" crash\n");
        out.text("Signal: ").text(detail::signalName(sig)).text(" (").decimal(sig).text(")\n");
        // The crashing thread, as the dump names it.
        out.text("Thread: ").decimal(jx::os::currentThreadId()).text(" (").escaped(threadName).text(")\n");
        if (info) {
            out.text("Signal code: ").decimal(info->si_code).text("\n");
            // Only a signal the kernel raised for a fault carries an address.
            if (info->si_code > 0)
                out.text("Fault address: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr)).text("\n");
            else
                out.text("Sent by process: ").decimal(info->si_pid).text("\n");
        }
        if (g_prepared.reason[0] != '\0')
            out.text("Reason: ").escaped(g_prepared.reason).text("\n");
        // Written out before the walk, so a walk that dies leaves the lines above.
        (void)out.flush();
        detail::writeStackTrace(out, uc);
        logWritten = out.flush();
        logWritten = ::close(logFd) == 0 && logWritten;
        if (!logWritten)
            (void)::unlink(logPath);
    }
    if (markerWritten && !logWritten) {
        // The marker named the log: it now names only the dump, or goes when nothing is left.
        if (dumpWritten)
            markerWritten = writeCrashMarker(markerPath, ts, "", dumpPath);
        else
            (void)::unlink(markerPath);
    }
    if (dumpWritten && logWritten && markerWritten)
        return;
    char missing[64] = "";
    for (const auto& [written, what] : {std::pair{logWritten, "the log"}, std::pair{dumpWritten, "the dump"},
                                        std::pair{markerWritten, "last_crash.txt"}}) {
        if (written)
            continue;
        if (missing[0] != '\0')
            (void)detail::appendText(missing, sizeof missing, ", ");
        (void)detail::appendText(missing, sizeof missing, what);
    }
    writeCrashLine(sig, info, threadName, missing);
}

// One start-up failure per process: a terminate followed by its abort reports once.
void recordStartupFailureOnce(const char* stage, const char* message)
{
    if (!g_prepared.recordStartupFailures || g_startupRecorded.exchange(true))
        return;
    while (*message == ' ' || *message == '\t' || *message == '\r' || *message == '\n')
        ++message;
    if (*message == '\0')
        message = "Unknown startup failure";
    char ts[16];
    timestampNow(ts);
    if (g_prepared.folder[0] == '\0' ||
        detail::writeStartupFailureFiles(g_prepared.folder, g_prepared.applicationName, ts, stage, message))
        return;
    // A full disk, or a name taken by something that is no regular file (a FIFO): the
    // one line that still tells of it.
    FdWriter out(STDERR_FILENO);
    out.text(g_prepared.applicationName).text(" startup failure: could not write the start-up report in ");
    out.escaped(g_prepared.folder).text("\n");
    (void)out.flush();
}

void restoreDefaultAndRaise(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    // Pending until the handler returns (the signal is blocked while it runs); a fault
    // also repeats when its instruction runs again.
    ::raise(sig);
}

void fatalSignalHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // A shared file cut short by another process is mended, not a crash; this handler may
    // have replaced the guard's own.
    if (sig == SIGBUS && info != nullptr && info->si_code > 0 && jx::os::detail::mendMappedFault(info->si_addr)) {
        errno = savedErrno;
        return;
    }
    const std::uint32_t self = jx::os::currentThreadId();
    std::uint32_t expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing the report; it ends the process when done.
            for (;;) {
                timespec pause{0, 10 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        // A fault inside the handler itself: die at once.
        restoreDefaultAndRaise(sig);
        return;
    }
    if (sig == SIGABRT)
        recordStartupFailureOnce("abort", "Abort signal raised");
    if (g_prepared.fatalHandlers && !g_crashReported.exchange(true))
        writeCrashReport(sig, info, static_cast<const ucontext_t*>(context));
    errno = savedErrno;
    restoreDefaultAndRaise(sig);
}

void installSignalHandler(int sig)
{
    struct sigaction action {};
    action.sa_sigaction = fatalSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

void copyCurrentExceptionText(char* out, std::size_t capacity)
{
    if (!std::current_exception()) {
        (void)detail::copyText(out, capacity, "Unhandled termination");
        return;
    }
    try {
        throw;
    } catch (const std::exception& error) {
        const char* what = error.what();
        (void)detail::copyText(out, capacity, what ? what : ""); // a long text is cut
    } catch (...) {
        (void)detail::copyText(out, capacity, "Unknown C++ exception");
    }
}

} // namespace

std::string applicationName()
{
    return state().applicationName;
}

std::string folderFor(const std::string& name)
{
    std::string base = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationLocalData);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::Cache);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::Temporary);
    if (base.empty())
        return std::string();
    base = jx::detail::portablePath(base);
    if (base.back() != '/')
        base += '/';
    base += "JxCrashDumps/";
    base += name;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string folder()
{
    CrashState& s = state();
    if (s.folder.empty() && !s.applicationName.empty())
        s.folder = folderFor(s.applicationName);
    return s.folder;
}

bool dumpsEnabled()
{
    const std::string value =
        jx::detail::lowerAscii(jx::detail::trimBlanksView(jx::detail::environmentValue("JX_CRASH_DUMPS")));
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

void install(const std::string& name)
{
    const std::string trimmed = jx::detail::trimBlanks(name);
    if (trimmed.empty())
        return;
    CrashState& s = state();
    s.applicationName = trimmed;
    s.folder = folderFor(trimmed);
    refreshPrepared();
    if (!dumpsEnabled() || s.folder.empty())
        return;
    if (s.installed) {
        // A new name moves the reports; the handlers stay as they are.
        makePrivateFolder(s.folder);
        return;
    }
    s.installed = true;
    makePrivateFolder(s.folder);
    // The handlers first: reading the symbols below is most of the install's time, and a
    // crash meanwhile is still reported, its frames as addresses with file and offset.
    ensureAlternateStack();
    g_prepared.fatalHandlers = true;
    for (int sig : kFatalSignals)
        installSignalHandler(sig);
    // The first backtrace loads the unwinder (it allocates); later calls in the handler
    // then do not.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);
    detail::prepareSymbols();
}

void installTerminateAndAbortHandlers()
{
    if (folder().empty())
        return;
    refreshPrepared();
    makePrivateFolder(folder());
    ensureAlternateStack();
    g_prepared.recordStartupFailures = true;
    std::set_terminate(onTerminate);
    installSignalHandler(SIGABRT);
    // As in install: the handlers before the symbols.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);
    detail::prepareSymbols();
}

std::string joinPath(const std::string& folderPath, const std::string& name)
{
    return JxDir::joinPath(folderPath, name);
}

std::string fileTimeStamp()
{
    char ts[16];
    detail::formatTimestamp(ts, std::time(nullptr), currentUtcOffset());
    return ts;
}

std::string lastCrashMarkerPath()
{
    const std::string f = folder();
    return f.empty() ? std::string() : joinPath(f, "last_crash.txt");
}

std::string describeCurrentException()
{
    char text[1024];
    copyCurrentExceptionText(text, sizeof text);
    return text;
}

void onTerminate()
{
    copyCurrentExceptionText(g_prepared.reason, sizeof g_prepared.reason);
    recordStartupFailureOnce("terminate", g_prepared.reason);
    // The abort writes the crash report; the start-up failure is already recorded.
    std::abort();
}

void onAbortSignal(int signalNumber)
{
    fatalSignalHandler(signalNumber, nullptr, nullptr);
}

} // namespace jx::crash

namespace jx {

void installConsoleCrashHandling()
{
    ::setenv("JX_CRASH_DUMPS", "1", 1);
    crash::install("TarnelVpnConsole");
    const std::string f = crash::folder();
    if (f.empty())
        return;
    JxLogger& logger = JxLogger::instance();
    logger.setApplicationName("TarnelVpnConsole");
    logger.setLogFilePath(crash::joinPath(f, "TarnelVpnConsole_runtime.log"));
    logger.setFileLoggingEnabled(true);
    crash::installTerminateAndAbortHandlers();
}

// The sanitizer would report the null store itself instead of letting it fault.
__attribute__((no_sanitize("undefined"))) void forceCrash()
{
    volatile std::uint32_t* volatile target = nullptr;
    *target = 0x5157;
    std::abort();
}

} // namespace jx
