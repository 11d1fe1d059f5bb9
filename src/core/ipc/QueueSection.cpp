#include "core/ipc/QueueSection.h"

#include "core/ipc/SectionTexts.h"
#include "core/os/NamedMutex.h"

#include <cstring>
#include <stdexcept>

namespace jx::ipc::detail {

OpenedQueueSection openQueueSection(const JxString& name, std::uint64_t typeId, std::size_t size,
                                    std::uint32_t slotCount, bool existingOnly)
{
    std::string error;
    OpenedQueueSection out;
    // The layer's text goes with ours: a refused folder names its owner, its mode and
    // what to do.
    if (existingOnly) {
        if (!out.section.openExisting(name, error)) {
            return {};
        }
    } else if (!out.section.createOrOpen(name, size, error)) {
        throw std::runtime_error(sectionOpenFailure(name, error));
    }
    // An existing section keeps its size: one made for fewer slots cannot show ours.
    if (out.section.size() < size) {
        throw std::runtime_error(sectionTooSmall(name, out.section.size(), size));
    }
    if (!out.section.map(size, out.view, error)) {
        throw std::runtime_error(sectionMapFailure(name, error));
    }
    os::NamedMutex init;
    if (!init.createOrOpen(name + "_init", error)) {
        throw std::runtime_error(initMutexFailure(name, error));
    }
    (void)init.lock(os::kInfinite, error);
    os::NamedMutexRelease release(init);
    auto* bytes = static_cast<std::uint8_t*>(out.view.data());
    auto& header = *reinterpret_cast<QueueHeader*>(bytes);
    if (header.magic == 0 && header.version == 0) {
        // New, or made by an opener that has not initialised it yet: whoever comes first
        // under the init mutex does it, and a creator that comes second keeps it.
        std::memset(bytes, 0, size);
        header.magic = kQueueMagic;
        header.version = kQueueVersion;
        header.typeId = typeId;
        resetQueueHeader(QueueView{&header, reinterpret_cast<QueueSlot*>(bytes + sizeof(QueueHeader)), slotCount});
        return out;
    }
    if (header.magic != kQueueMagic || header.version != kQueueVersion) {
        throw std::runtime_error("SHM layout mismatch (magic/version)");
    }
    if (header.typeId != typeId) {
        throw std::runtime_error("SHM type mismatch (subscriber/publisher types differ)");
    }
    return out;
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
    for (std::uint32_t i = 0; i < view.slotCount; ++i) {
        view.slots[i].seq = 0;
        view.slots[i].len = 0;
    }
}

} // namespace jx::ipc::detail
