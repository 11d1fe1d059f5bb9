// JxCrashDump.h: the stack trace and the dump file of a crash report.
//   jx::crash::detail::writeDump(fd, "JxLaunch", ts, sig, info, context);
// Inside a fatal-signal handler: async-signal-safe, no allocation, locks or stdio.
// Private to src/core/crash.
#pragma once
#include "core/crash/JxCrashWriter.h"

#include <signal.h>
#include <ucontext.h>

namespace jx::crash::detail {

// "SIGSEGV", ... for the fatal signals; "signal" for any other.
const char* signalName(int sig);
// "\nStack trace:\n" and up to 64 frames from the faulting instruction on.
void writeStackTrace(FdWriter& out, const ucontext_t* context);
// The dump (see README): header lines, registers, the readable part of the faulting
// stack, then /proc/self/maps. False when a write failed (a full disk): the file is cut.
[[nodiscard]] bool writeDump(int fd, const char* applicationName, const char* ts, int sig, const siginfo_t* info,
               const ucontext_t* context);

} // namespace jx::crash::detail
