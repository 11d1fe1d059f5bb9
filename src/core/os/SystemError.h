// SystemError.h: the one place where an errno value becomes a text.
//   error = jx::os::detail::callError("openat", errno, fileName);
// Any thread; locale-independent.
#pragma once
#include <string>
#include <string_view>

namespace jx::os::detail {

// "<call>(<subject>) failed: ENOENT (No such file or directory)"; the subject is left
// out when empty.
std::string callError(std::string_view call, int err, std::string_view subject = {});

} // namespace jx::os::detail
