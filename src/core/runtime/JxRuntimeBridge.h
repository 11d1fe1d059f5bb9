// JxRuntimeBridge.h: plugs the runtime into the object library (thread adoption, the
// fallback thread, posting to a thread's application, notify and postEvent).
//   jx::detail::installRuntimeBridge(); // once, by the first application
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
