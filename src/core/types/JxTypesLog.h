// JxTypesLog.h: the error-level log point of the value types (JxAny, JSON, crypto).
//   jx::detail::logTypesError("jx.core.types.jxany", "JxAny::convert", message);
// Any thread. The message is built by the caller only when typesErrorEnabled says so.
#pragma once
#include <string_view>

namespace jx::detail {

bool typesErrorEnabled(const char* category);
void logTypesError(const char* category, const char* function, std::string_view message);

} // namespace jx::detail
