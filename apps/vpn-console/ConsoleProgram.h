// ConsoleProgram.h: TarnelVpnConsole's application main and what its process entry needs.
//   jx::installConsoleCrashHandling();
//   if (jx::hasCrashTestArgument(argc, argv)) jx::forceCrash();
//   return jx::consoleMain(argc, argv);
// Main thread only; consoleMain runs the GUI loop until the user chooses Quit.
#pragma once
#include <functional>
#include <memory>

namespace jx {

class JxMessageBox;
class JxWidget;

// True when an argument after the program name is exactly "-crash_test", "--crash-test"
// or "--crash-handler-smoke".
[[nodiscard]] bool hasCrashTestArgument(int argc, char** argv);

// Builds the console, connects it, starts discovery and the tray, runs the loop and
// tears everything down; returns the loop's exit code. Throws what the start-up throws
// (no display, a builder, the settings): the caller records it as a start-up failure.
int consoleMain(int argc, char** argv);

// The previous run's crash report, else its start-up failure report, in a message box
// run by a posted task (so it waits on a pooled fiber, after start-up). Its marker goes
// only when the user closes the box; then whenClosed runs. A box never closed (the
// console quit first) comes again at the next start. Null when there is nothing to show;
// otherwise the box, which the caller destroys before what whenClosed uses.
[[nodiscard]] std::unique_ptr<JxMessageBox> showPreviousRunReport(JxWidget* parent, std::function<void()> whenClosed);

} // namespace jx
