// JxCrashTestArgument.h: the command-line switch that makes a program crash on purpose
// right after its crash handling is set up, to show that a report gets written.
//   installCrashHooks();  if (jx::hasCrashTestArgument(argc, argv)) jx::forceCrash();
// Any thread; no state.
#pragma once

namespace jx {

// True when an argument after the program name is exactly "-crash_test", "--crash-test"
// or "--crash-handler-smoke".
[[nodiscard]] bool hasCrashTestArgument(int argc, const char* const* argv) noexcept;

} // namespace jx
