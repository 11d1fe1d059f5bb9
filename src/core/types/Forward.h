// Forward.h: forward declarations of the value types, for headers that only name them.
// Any thread.
#pragma once

namespace jx {
class JxString;
enum class JxCaseSensitivity : int;
} // namespace jx
