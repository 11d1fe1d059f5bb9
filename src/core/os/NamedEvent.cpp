#include "core/os/NamedEvent.h"

namespace jx::os {

Status NamedEvent::createOrOpen(std::string_view name, EventReset reset, EventState initial)
{
    const detail::NamedObject::Initialise init = [&](detail::ObjectHeader& header) {
        header.sync.manualReset = reset == EventReset::Manual ? 1 : 0;
        header.sync.word.store(initial == EventState::Signalled ? 1 : 0);
        return Status();
    };
    return open_(name, detail::ObjectKind::Event, &init);
}

Status NamedEvent::openExisting(std::string_view name)
{
    return open_(name, detail::ObjectKind::Event, nullptr);
}

void NamedEvent::set() noexcept
{
    if (sync_ == nullptr)
        return;
    // Clears the sleepers bit too: the sleepers it names are woken and announce again.
    wakeSleepers_(sync_->word.exchange(1));
}

void NamedEvent::reset() noexcept
{
    if (sync_ != nullptr)
        sync_->word.fetch_and(detail::kSleepersBit); // sleepers still sleep on it
}

} // namespace jx::os
