/*
 * Copies environment variables into strings the caller owns.
 */
#include "core/os/Environment.h"

#include <cstdlib>

namespace jx::os {

std::string environmentValue(const char* name)
{
    // Neither getenv nor std::string accepts a null pointer.
    const char* value = name ? std::getenv(name) : nullptr;
    return value ? std::string(value) : std::string();
}

} // namespace jx::os
