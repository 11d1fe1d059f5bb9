/*
 * Joins type spellings into one fixed signature text and hashes it, so int and bool give "unsigned
 * __int64 __cdecl jx::ipc::detail::type_id<int,bool>(void)" as the input of hash64.
 */
#include "core/ipc/IpcTypeId.h"

#include "core/ipc/IpcNames.h"

namespace jx::ipc::detail {
namespace {

JxString withPrefix(const char* prefix, std::initializer_list<std::string_view> spellings)
{
    JxString text(prefix);
    bool first = true;
    for (std::string_view s : spellings) {
        // The comma has no blank after it; adding one would change the id of each list with two or
        // more types.
        if (!first) {
            text += ',';
        }
        text.append(s);
        first = false;
    }
    text += ">(void)";
    return text;
}

} // namespace

JxString typeIdText(std::initializer_list<std::string_view> spellings)
{
    return withPrefix("unsigned __int64 __cdecl jx::ipc::detail::type_id<", spellings);
}

JxString typeNameText(std::initializer_list<std::string_view> spellings)
{
    return withPrefix("class JxString __cdecl jx::ipc::detail::type_name<", spellings);
}

std::uint64_t typeIdOf(std::initializer_list<std::string_view> spellings)
{
    return hash64(typeIdText(spellings));
}

} // namespace jx::ipc::detail
