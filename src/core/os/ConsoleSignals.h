// ConsoleSignals.h: console control events (Ctrl-C, break, close, shut-down).
//   static bool onCtrl(std::uint32_t code) { stopLoops(); return true; }
//   jx::os::addConsoleHandler(&onCtrl);
// Any thread may add or remove handlers. Handlers run on one signal thread, never inside
// a signal handler, so they may take locks.
//
// SIGINT, SIGQUIT, SIGHUP and SIGTERM arrive as the codes below. Handlers run the last
// added first until one returns true. When none does, the signal's default action is
// restored and the signal raised again, so the process ends as it would have. A claimed
// close or shut-down (SIGHUP, SIGTERM) still ends the process, as Windows ends it after
// those handlers: if it is still there 10 s later (10 s after the last
// jx::os::noteShutdownProgress, for a shut-down that notes its progress), the signal's
// default action ends it (a claimed Ctrl-C or break lets it run on). The
// signal handler only wakes the signal thread, so this works whatever signal masks the
// process's other threads have. A handler that throws has not claimed the event; its
// exception goes to jx::os::report. When the program ends (exit, a return from main)
// the handler under way is waited for, up to a few seconds, so none runs into static
// destruction; a signal after that takes its default action.
//
// Not fork-safe (as nothing in this layer is): a child forked without exec has no signal
// thread, so it gets the default action of the four signals back and must exec at once.
#pragma once
#include <cstdint>

namespace jx::os {

inline constexpr std::uint32_t kCtrlC = 0;        // SIGINT
inline constexpr std::uint32_t kCtrlBreak = 1;    // SIGQUIT
inline constexpr std::uint32_t kCtrlClose = 2;    // SIGHUP
inline constexpr std::uint32_t kCtrlShutdown = 6; // SIGTERM

// Returns true when it handled the event.
using ConsoleHandler = bool (*)(std::uint32_t code);

// Adds a handler (the same one may be added more than once). The first add starts the
// signal thread and installs the signal handlers. Throws std::runtime_error when the
// thread or its wake descriptor cannot be made, std::invalid_argument for null.
void addConsoleHandler(ConsoleHandler handler);
// Removes the most recent registration of handler; false when it has none.
[[nodiscard]] bool removeConsoleHandler(ConsoleHandler handler);

} // namespace jx::os
