// SignalSection.h: the SIG1 section of a typed signal (the latest value, its length and
// its sequence number) and the owner of its mapping.
//   auto mapping = jx::ipc::ShmMapping<4096>::openOrCreate(name, typeId);
//   std::uint64_t seq = jx::ipc::detail::loadSeq(*mapping->layout());
// Any thread. data and len change only under the channel mutex; seq is read without it
// through an atomic reference.
#pragma once
#include "core/ipc/Forward.h"
#include "core/ipc/TypedSection.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace jx::ipc {

namespace detail {

inline constexpr std::uint32_t kSignalMagic = 0x53494731; // "SIG1"
inline constexpr std::uint32_t kSignalVersion = 2;

struct SignalLayout {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t typeId;
    std::uint64_t seq;
    std::uint32_t len;
    std::uint8_t data[4096];
    std::int32_t waiters;
    std::uint8_t tail[64];
};
static_assert(sizeof(SignalLayout) == 4192 && offsetof(SignalLayout, typeId) == 8 &&
              offsetof(SignalLayout, seq) == 16 && offsetof(SignalLayout, len) == 24 &&
              offsetof(SignalLayout, data) == 28 && offsetof(SignalLayout, waiters) == 4124 &&
              offsetof(SignalLayout, tail) == 4128);
static_assert(std::atomic_ref<std::uint64_t>::required_alignment <= 8);

// seq with acquire reads and release writes.
inline std::uint64_t loadSeq(SignalLayout& layout) noexcept
{
    return std::atomic_ref<std::uint64_t>(layout.seq).load(std::memory_order_acquire);
}

} // namespace detail

template <>
class ShmMapping<4096> : public detail::SectionMapping {
public:
    // A mapping whose view shows a SIG1 header of version 2 with this type id, found or
    // set up with seq 1 (only when magic and version are both 0, so a value published by
    // a faster opener is kept). Throws as detail::openTypedSection says.
    static std::shared_ptr<ShmMapping> openOrCreate(const JxString& name, std::uint64_t typeId);

    detail::SignalLayout* layout() const { return static_cast<detail::SignalLayout*>(data()); }

private:
    using SectionMapping::SectionMapping;
};

} // namespace jx::ipc
