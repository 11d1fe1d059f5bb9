/*
 * Forwards the lookup to the function of the same name in jx::os.
 */
#include "core/types/JxEnvironment.h"

#include "core/os/Environment.h"

namespace jx::detail {

std::string environmentValue(const char* name)
{
    return jx::os::environmentValue(name);
}

} // namespace jx::detail
