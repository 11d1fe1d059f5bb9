#include "core/types/JxEnvironment.h"

#include <cstdlib>

namespace jx::detail {

std::string environmentValue(const char* name)
{
    const char* value = name ? std::getenv(name) : nullptr;
    return value ? std::string(value) : std::string();
}

} // namespace jx::detail
