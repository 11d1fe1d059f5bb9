/*
 * Opens a queue's section through openTypedSection, handing it the callback that clears a new
 * queue's counters and slots.
 */
#include "core/ipc/QueueSection.h"

namespace jx::ipc::detail {

OpenedSection openQueueSection(const JxString& name, std::uint64_t typeId, std::size_t size,
                               std::uint32_t slotCount, bool existingOnly)
{
    return openTypedSection(
        name, {kQueueMagic, kQueueVersion, size}, typeId,
        [slotCount](std::uint8_t* bytes) {
            // The slots start directly behind the 40-byte header.
            resetQueueHeader(
                QueueView{reinterpret_cast<QueueHeader*>(bytes),
                          reinterpret_cast<QueueSlot*>(bytes + sizeof(QueueHeader)), slotCount});
        },
        existingOnly);
}

void resetQueueHeader(QueueView view) noexcept
{
    if (view.header == nullptr) {
        return;
    }
    storeWriteSeq(*view.header, 0);
    storeReadSeq(*view.header, 0);
    view.header->waiters = 0;
    view.header->reserved = 0;
    // Drains look for sequence numbers from 1 up, so a slot with seq 0 never matches as a message.
    for (std::uint32_t i = 0; i < view.slotCount; ++i) {
        view.slots[i].seq = 0;
        view.slots[i].len = 0;
    }
}

} // namespace jx::ipc::detail
