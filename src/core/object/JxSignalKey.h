// JxSignalKey.h: the identity of a signal, built from its member-function pointer.
//   JxSignalKey key(&JxObject::destroyed);
//   if (key == JxSignalKey(&JxObject::destroyed)) ...
// Any thread; a key is an immutable value.
//
// The key holds the type of the pointer and all of its bytes (16 under the Itanium ABI:
// address and this-adjustment), in a fixed array so that building one never allocates.
#pragma once
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace jx {

class JxSignalKey {
public:
    static constexpr std::size_t Size = sizeof(void (JxSignalKey::*)());

    template <class M>
        requires std::is_member_function_pointer_v<M>
    explicit JxSignalKey(M member) noexcept : type_(&typeid(M))
    {
        static_assert(sizeof(M) == Size, "member-function pointers differ in size");
        std::memcpy(bytes_.data(), &member, Size);
    }

    const std::type_info& type() const noexcept { return *type_; }
    std::string_view bytes() const noexcept
    {
        return {reinterpret_cast<const char*>(bytes_.data()), Size};
    }

    friend bool operator==(const JxSignalKey& a, const JxSignalKey& b) noexcept
    {
        return std::memcmp(a.bytes_.data(), b.bytes_.data(), Size) == 0 && *a.type_ == *b.type_;
    }
    // By type first (type_info::before), then by the bytes.
    friend bool operator<(const JxSignalKey& a, const JxSignalKey& b) noexcept
    {
        if (*a.type_ != *b.type_)
            return a.type_->before(*b.type_);
        return a.bytes() < b.bytes();
    }

private:
    const std::type_info* type_;
    std::array<unsigned char, Size> bytes_;
};

} // namespace jx
