// IpcTypeId.h: the 64-bit type id and the type-name text of an argument list.
//   std::uint64_t id = jx::ipc::detail::type_id<std::uint64_t, jx::JxString>();
// Any thread. The texts come from a fixed spelling table, never from the compiler, so
// every build and every peer computes the same id.
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace jx::ipc::detail {

// The spelling of one argument type; only the five IPC types have one.
template <class T>
struct TypeSpelling {
    static_assert(sizeof(T) == 0, "no IPC type spelling for this argument type");
};
template <>
struct TypeSpelling<int> {
    static constexpr std::string_view text = "int";
};
template <>
struct TypeSpelling<bool> {
    static constexpr std::string_view text = "bool";
};
template <>
struct TypeSpelling<unsigned int> {
    static constexpr std::string_view text = "unsigned int";
};
template <>
struct TypeSpelling<unsigned long> {
    static_assert(sizeof(unsigned long) == 8);
    static constexpr std::string_view text = "unsigned __int64";
};
template <>
struct TypeSpelling<unsigned long long> {
    static constexpr std::string_view text = "unsigned __int64";
};
template <>
struct TypeSpelling<JxString> {
    static constexpr std::string_view text = "class JxString";
};

// "unsigned __int64 __cdecl jx::ipc::detail::type_id<" spellings joined by "," ">(void)".
JxString typeIdText(std::initializer_list<std::string_view> spellings);
// The same with "class JxString __cdecl jx::ipc::detail::type_name<" in front.
JxString typeNameText(std::initializer_list<std::string_view> spellings);
std::uint64_t typeIdOf(std::initializer_list<std::string_view> spellings);

template <class... Args>
std::uint64_t type_id()
{
    static const std::uint64_t id = typeIdOf({TypeSpelling<std::decay_t<Args>>::text...});
    return id;
}

template <class... Args>
JxString type_name()
{
    return typeNameText({TypeSpelling<std::decay_t<Args>>::text...});
}

} // namespace jx::ipc::detail
