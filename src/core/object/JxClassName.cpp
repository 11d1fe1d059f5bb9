/*
 * Turns a mangled type name into a readable class name without its leading qualifiers.
 */
#include "core/object/JxClassName.h"

#include "core/types/JxTypeName.h"

namespace jx::detail {

JxString objectClassName(std::string_view mangled)
{
    JxString name = classNameFromTypeName(demangledTypeName(mangled).c_str());
    // Each prefix is tried once, in this order: "jx::(anonymous namespace)::A" becomes "A", but
    // "(anonymous namespace)::jx::A" becomes "jx::A".
    for (std::string_view prefix : {std::string_view("jx::"), std::string_view("(anonymous namespace)::")}) {
        if (std::string_view(name).substr(0, prefix.size()) == prefix)
            name.erase(0, prefix.size());
    }
    return name;
}

} // namespace jx::detail
