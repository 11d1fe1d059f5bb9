// JxEnvironment.h: reading the process environment.
//   std::string rules = jx::detail::environmentValue("JX_LOGGING_RULES");
// Any thread, as long as nothing calls setenv concurrently (tests set variables before
// they start threads).
#pragma once
#include <string>

namespace jx::detail {

// The variable's value; empty when it is unset.
std::string environmentValue(const char* name);

} // namespace jx::detail
