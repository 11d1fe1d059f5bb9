/*
 * Opens or creates the section that holds one signal's latest value.
 */
#include "core/ipc/SignalSection.h"

#include <atomic>

namespace jx::ipc {

std::shared_ptr<ShmMapping<4096>> ShmMapping<4096>::openOrCreate(const JxString& name, std::uint64_t typeId)
{
    using detail::SignalLayout;
    detail::OpenedSection opened = detail::openTypedSection(
        name, {detail::kSignalMagic, detail::kSignalVersion, sizeof(SignalLayout)}, typeId, [](std::uint8_t* bytes) {
            // Starting at 1 keeps seq apart from the drain's initial servedSeq_ of 0; were they
            // equal, the first pass would return early.
            std::atomic_ref<std::uint64_t>(reinterpret_cast<SignalLayout*>(bytes)->seq)
                .store(1, std::memory_order_release);
        });
    return std::shared_ptr<ShmMapping>(new ShmMapping(name, std::move(opened)));
}

} // namespace jx::ipc
