/*
 * Demangles type names for messages, returning the input when demangling fails.
 */
#include "core/types/JxTypeName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace jx::detail {

std::string demangledTypeName(std::string_view mangled)
{
    // __cxa_demangle needs a null-terminated string, which a view does not promise.
    const std::string input(mangled);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(input.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : input;
}

} // namespace jx::detail
