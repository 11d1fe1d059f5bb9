// JxLaunchCrashHooks.h: the launcher's crash set-up. Crash reports for "JxLaunch", early
// log lines in "JxLaunch_runtime.log" next to them, and an uncaught exception or an abort
// that ends logged and reported.
//   jx::launch::installLauncherCrashHooks();   // first thing in main
// Main thread, before any other thread starts (it sets JX_CRASH_DUMPS, which the
// children inherit).
#pragma once

namespace jx::launch {

// Without a crash folder only the crash handler's name is set: no runtime log, and the
// framework's default terminate and abort behaviour stay.
void installLauncherCrashHooks();

} // namespace jx::launch
