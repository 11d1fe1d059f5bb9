// ExecutablePath.h: where the running program's file lies.
//   std::string folder = jx::os::executableFolder();   // "/usr/lib/jx"
// Any thread; no state.
#pragma once
#include <string>

namespace jx::os {

// The running program's file, through /proc/self/exe; empty when it cannot be read.
std::string executablePath();
// The text of executablePath before its last '/'; empty when there is none.
std::string executableFolder();

} // namespace jx::os
