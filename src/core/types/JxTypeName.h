// JxTypeName.h: the one place that names a C++ type.
//   if (storedType == jx::detail::typeName<JxString>()) ...
//   log(jx::detail::demangledTypeName(storedType));
// Any thread. GCC's typeid names are mangled: compare them as they are, and demangle
// only for messages.
#pragma once
#include <string>
#include <string_view>
#include <typeinfo>

namespace jx::detail {

// The mangled, process-stable name of T (static storage). Cv-qualifiers and references
// are dropped, as typeid drops them.
template <class T>
std::string_view typeName() noexcept
{
    return typeid(T).name();
}

inline std::string_view typeName(const std::type_info& info) noexcept
{
    return info.name();
}

// The readable form of a mangled name ("jx::JxString"); the input itself when it does
// not demangle.
std::string demangledTypeName(std::string_view mangled);

} // namespace jx::detail
