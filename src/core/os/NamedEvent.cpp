#include "core/os/NamedEvent.h"

namespace jx::os {

bool NamedEvent::createOrOpen(std::string_view name, EventReset reset, EventState initial,
                              std::string& error)
{
    return open_(name, detail::ObjectKind::Event,
                 [&](detail::ObjectHeader& header, std::string&) {
                     header.sync.manualReset = reset == EventReset::Manual ? 1 : 0;
                     header.sync.word.store(initial == EventState::Signalled ? 1 : 0);
                     return true;
                 },
                 error);
}

void NamedEvent::set() noexcept
{
    if (sync_ == nullptr)
        return;
    // Already set: whoever set it first has woken the waiters.
    if (sync_->word.exchange(1) == 0)
        wakeWaiters_();
}

void NamedEvent::reset() noexcept
{
    if (sync_ != nullptr)
        sync_->word.store(0);
}

} // namespace jx::os
