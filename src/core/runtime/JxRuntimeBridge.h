// JxRuntimeBridge.h: plugs the runtime into the object library (thread adoption, the
// fallback thread, posting to a thread's application, notify and postEvent).
//   jx::detail::installRuntimeBridge(); // done once at start-up by JxRuntimeBridge.cpp
// A program that links jx_runtime has the bridge before main, whether or not it names a
// runtime class (its static initialisers run in an unspecified order: records started
// from another file's static initialiser may find no bridge yet). A program linked
// without the target's link options still has it once it has an application: the
// application's constructor names it.
// Any thread.
#pragma once

namespace jx::atomic {
class Thread;
}

namespace jx::detail {

// Installs the runtime's hooks; repeated calls do nothing more.
void installRuntimeBridge();

// The process-wide fallback thread "JxFallbackCoreThread", started on first use with its
// own application and loop; null when the thread could not be started.
jx::atomic::Thread* fallbackThread();

} // namespace jx::detail
