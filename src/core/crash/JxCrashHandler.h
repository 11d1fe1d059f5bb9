// JxCrashHandler.h: crash reports. A program that installs the handler leaves, when it
// dies of a fatal signal or std::terminate, a crash log with a stack trace, a dump and
// "last_crash.txt" in its crash folder; the next start reads them (JxCrashReport.h).
//   jx::crash::install("JxLaunch");               // first thing in main
//   jx::crash::installTerminateAndAbortHandlers(); // also record start-up failures
// install and the handler set-up run on the main thread before other threads exist;
// everything else may run on any thread. The handlers themselves are async-signal-safe.
#pragma once
#include <string>

namespace jx::crash {

// The stored application name; empty before install.
std::string applicationName();
// <Application Local Data, else Cache, else Temporary>/JxCrashDumps/<name>, without a
// trailing '/'; empty when none of the three is known.
std::string folderFor(const std::string& applicationName);
// The stored crash folder, computed from the name first when it is still empty.
std::string folder();
// JX_CRASH_DUMPS, trimmed and lower-cased, is "1", "true", "yes" or "on".
bool dumpsEnabled();
// Stores the trimmed name (a blank one does nothing) and its folder. With dumps enabled
// and a folder, once per process: creates the folder (mode 0700), prepares the report
// buffers and installs the fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) on an alternate signal stack, then reads the loaded modules' symbols for the
// trace (most of its time): a crash while it reads is reported, its frames as addresses.
// Later calls change name and folder only.
void install(const std::string& applicationName);
// std::set_terminate and SIGABRT also record a start-up failure (stages "terminate" and
// "abort") next to the crash report. Needs a folder; does nothing without one.
void installTerminateAndAbortHandlers();

// folder + '/' + name ('/' left out when folder ends with '/' or '\'); an empty side
// gives the other.
std::string joinPath(const std::string& folder, const std::string& name);
// Local time now as YYYYMMDD_HHMMSS.
std::string fileTimeStamp();
// folder() joined with "last_crash.txt"; empty without a folder.
std::string lastCrashMarkerPath();
// The text of the exception in flight, "Unknown C++ exception", or "Unhandled
// termination" when none is in flight.
std::string describeCurrentException();

// The terminate handler: records the failure, then aborts (the abort writes the crash
// report once). Never returns.
[[noreturn]] void onTerminate();
// The SIGABRT handler: writes the start-up failure (when enabled) and the crash report,
// then re-raises with the default action.
void onAbortSignal(int signalNumber);

} // namespace jx::crash

namespace jx {

// Ends the process through the crash path: a store through a null pointer, then abort.
[[noreturn]] void forceCrash();

// Names other parts of the framework use.
inline void installCrashHandler(const std::string& applicationName) { crash::install(applicationName); }
inline std::string crashDumpDirectory() { return crash::folder(); }
inline std::string crashAppName() { return crash::applicationName(); }
inline std::string crashDumpDirectoryFor(const std::string& name) { return crash::folderFor(name); }

} // namespace jx

namespace jx {

// The console's set-up, first thing in its main (before any thread starts, since it
// sets JX_CRASH_DUMPS): crash handler for "TarnelVpnConsole", its runtime log
// "TarnelVpnConsole_runtime.log" in the crash folder, and the terminate and abort
// handlers. Without a crash folder only the handler's name and folder are set.
void installConsoleCrashHandling();

} // namespace jx
