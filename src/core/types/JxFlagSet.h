// JxFlagSet.h: a set of flags of one enumeration, held as a 32-bit mask by value.
//   JxFlagSet<DrawTextFormat> align = DrawTextFormat::VCenter | DrawTextFormat::SingleLine;
//   bool centred = align.testFlag(DrawTextFormat::HCenter);
// A plain value; any thread.
#pragma once
#include <cstdint>

namespace jx {

template <class Enum>
class JxFlagSet {
public:
    constexpr JxFlagSet() noexcept = default;
    constexpr JxFlagSet(Enum flag) noexcept : mask_(static_cast<std::uint32_t>(flag)) {}
    constexpr explicit JxFlagSet(std::uint32_t mask) noexcept : mask_(mask) {}

    constexpr std::uint32_t mask() const noexcept { return mask_; }
    // True when every bit of flag is set (a zero flag only in an empty set).
    constexpr bool testFlag(Enum flag) const noexcept
    {
        const auto bits = static_cast<std::uint32_t>(flag);
        return bits == 0 ? mask_ == 0 : (mask_ & bits) == bits;
    }
    constexpr JxFlagSet& setFlag(Enum flag, bool on = true) noexcept
    {
        const auto bits = static_cast<std::uint32_t>(flag);
        mask_ = on ? (mask_ | bits) : (mask_ & ~bits);
        return *this;
    }

    constexpr JxFlagSet operator|(JxFlagSet other) const noexcept { return JxFlagSet(mask_ | other.mask_); }
    constexpr JxFlagSet operator&(JxFlagSet other) const noexcept { return JxFlagSet(mask_ & other.mask_); }
    constexpr JxFlagSet& operator|=(JxFlagSet other) noexcept { mask_ |= other.mask_; return *this; }
    constexpr JxFlagSet& operator&=(JxFlagSet other) noexcept { mask_ &= other.mask_; return *this; }
    constexpr bool operator==(const JxFlagSet&) const noexcept = default;

private:
    std::uint32_t mask_ = 0;
};

} // namespace jx
