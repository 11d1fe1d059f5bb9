// QueueSection.h: the QUE1 section of a request queue (a header, N slots of one message
// each, a reserved tail) and the owner of its mapping.
//   auto mapping = jx::ipc::ShmMappingT<jx::ipc::ShmQueueLayout<4096, 100>>::openOrCreate(name, typeId);
//   jx::ipc::detail::QueueView view = mapping->queueView();
// Any thread. The counters and slots change only under the queue mutex; writeSeq and
// readSeq are read without it through atomic references (acquire), and stored under it
// with release.
#pragma once
#include "core/ipc/Forward.h"
#include "core/ipc/TypedSection.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace jx::ipc {

namespace detail {

inline constexpr std::uint32_t kQueueMagic = 0x51554531; // "QUE1"
inline constexpr std::uint32_t kQueueVersion = 1;

struct QueueHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t typeId;
    std::uint64_t writeSeq;
    std::uint64_t readSeq;
    std::int32_t waiters;
    std::uint32_t reserved;
};
static_assert(sizeof(QueueHeader) == 40 && offsetof(QueueHeader, typeId) == 8 &&
              offsetof(QueueHeader, writeSeq) == 16 && offsetof(QueueHeader, readSeq) == 24 &&
              offsetof(QueueHeader, waiters) == 32 && offsetof(QueueHeader, reserved) == 36);

struct QueueSlot {
    std::uint64_t seq;
    std::uint32_t len;
    std::uint8_t data[4096];
    std::uint32_t padding;
};
static_assert(sizeof(QueueSlot) == 4112 && offsetof(QueueSlot, len) == 8 && offsetof(QueueSlot, data) == 12 &&
              offsetof(QueueSlot, padding) == 4108);
static_assert(std::atomic_ref<std::uint64_t>::required_alignment <= 8);

inline std::uint64_t loadWriteSeq(QueueHeader& h) noexcept
{
    return std::atomic_ref<std::uint64_t>(h.writeSeq).load(std::memory_order_acquire);
}
inline std::uint64_t loadReadSeq(QueueHeader& h) noexcept
{
    return std::atomic_ref<std::uint64_t>(h.readSeq).load(std::memory_order_acquire);
}
inline void storeWriteSeq(QueueHeader& h, std::uint64_t v) noexcept
{
    std::atomic_ref<std::uint64_t>(h.writeSeq).store(v, std::memory_order_release);
}
inline void storeReadSeq(QueueHeader& h, std::uint64_t v) noexcept
{
    std::atomic_ref<std::uint64_t>(h.readSeq).store(v, std::memory_order_release);
}

// The untyped view of one mapped queue, what the compiled queue code works on.
struct QueueView {
    QueueHeader* header = nullptr;
    QueueSlot* slots = nullptr;
    std::uint32_t slotCount = 0;
    const os::SectionView* section = nullptr; // to learn that another process cut it short

    QueueSlot& slot(std::uint64_t seq) const { return slots[seq % slotCount]; }
};

// The queue's section of size bytes and slotCount slots, set up as a new one needs;
// throws and takes existingOnly as openTypedSection does.
OpenedSection openQueueSection(const JxString& name, std::uint64_t typeId, std::size_t size,
                               std::uint32_t slotCount, bool existingOnly = false);
// Counters, waiters, the reserved word and every slot's seq and len to 0; leaves magic,
// version, typeId, the slot data and the tail. Null does nothing.
void resetQueueHeader(QueueView view) noexcept;

} // namespace detail

template <std::size_t PayloadCapacity, std::uint32_t N>
struct ShmQueueLayout {
    static_assert(PayloadCapacity == 4096 && N > 0);
    static constexpr std::uint32_t kSlots = N;
    detail::QueueHeader header;
    detail::QueueSlot slots[N];
    std::uint8_t tail[64];
};

namespace detail {
template <std::size_t P, std::uint32_t N>
void resetQueueLayout(ShmQueueLayout<P, N>* layout) noexcept
{
    if (layout != nullptr) {
        resetQueueHeader(QueueView{&layout->header, layout->slots, N});
    }
}
} // namespace detail

template <class Layout>
class ShmMappingT : public detail::SectionMapping {
public:
    static_assert(sizeof(Layout) == 104 + Layout::kSlots * 4112);

    // A mapping whose view shows a QUE1 header of version 1 with this type id, found or
    // initialised (only when magic and version are both 0, so messages pushed by a
    // faster opener are kept). Throws as detail::openTypedSection says (a section made
    // for fewer slots is too small).
    static std::shared_ptr<ShmMappingT> openOrCreate(const JxString& name, std::uint64_t typeId)
    {
        detail::OpenedSection opened = detail::openQueueSection(name, typeId, sizeof(Layout), Layout::kSlots);
        return std::shared_ptr<ShmMappingT>(new ShmMappingT(name, std::move(opened)));
    }
    // The same for a section that some process holds already; null when none does.
    static std::shared_ptr<ShmMappingT> openExisting(const JxString& name, std::uint64_t typeId)
    {
        detail::OpenedSection opened = detail::openQueueSection(name, typeId, sizeof(Layout), Layout::kSlots, true);
        if (!opened.section.isOpen()) {
            return nullptr;
        }
        return std::shared_ptr<ShmMappingT>(new ShmMappingT(name, std::move(opened)));
    }

    Layout* layout() const { return static_cast<Layout*>(data()); }
    detail::QueueView queueView() const { return {&layout()->header, layout()->slots, Layout::kSlots, &view()}; }

private:
    using SectionMapping::SectionMapping;
};

} // namespace jx::ipc
