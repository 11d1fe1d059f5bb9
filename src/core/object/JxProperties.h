// JxProperties.h: the per-object property storage behind JxObject's property calls.
// Internal to the object library. The object's own thread only.
#pragma once
#include "core/types/JxAny.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace jx::detail {

struct RegisteredProperty {
    std::function<void(void*)> setter;
    std::function<void*()> getter;
    std::string typeName;
    std::string declaringClass;
};

// Made on first registration, so a plain object pays one null pointer; its built-in
// "ObjectName" is answered without an entry until a class registers that name itself.
struct PropertyTable {
    std::map<std::string, RegisteredProperty, std::less<>> registered;
    std::map<std::string, JxAny, std::less<>> dynamic;
};

} // namespace jx::detail
