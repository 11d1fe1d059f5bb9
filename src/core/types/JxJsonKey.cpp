#include "core/types/JxJsonKey.h"

#include <new>
#include <ostream>

namespace jx {

namespace detail {

char* newJsonText(std::string_view text)
{
    const std::size_t size = text.size();
    auto* block = static_cast<char*>(::operator new(sizeof size + size));
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, text.data(), size);
    return block;
}

void deleteJsonText(char* block) noexcept
{
    ::operator delete(block);
}

} // namespace detail

std::ostream& operator<<(std::ostream& out, const JxJsonKey& key)
{
    return out << key.view();
}

} // namespace jx
