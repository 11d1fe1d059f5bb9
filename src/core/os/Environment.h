// Environment.h: reading the process environment.
//   std::string rules = jx::os::environmentValue("JX_LOGGING_RULES");
// Any thread, as long as nothing calls setenv concurrently (tests set variables before
// they start threads).
#pragma once
#include <string>

namespace jx::os {

// The variable's value; empty when it is unset or the name is null.
std::string environmentValue(const char* name);

} // namespace jx::os
