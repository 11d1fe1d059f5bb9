#include "core/object/JxLiveObjects.h"

namespace jx::detail {

std::uint64_t LiveObjects::add(const JxObject* object)
{
    lock_.lockExclusiveRaw_();
    try {
        const std::uint64_t serial = nextSerial_++;
        objects_[object] = serial;
        lock_.unlockExclusiveRaw_();
        return serial;
    } catch (...) {
        lock_.unlockExclusiveRaw_();
        throw;
    }
}

void LiveObjects::remove(const JxObject* object)
{
    lock_.lockExclusiveRaw_();
    objects_.erase(object);
    lock_.unlockExclusiveRaw_();
}

bool LiveObjects::contains(const JxObject* object) noexcept
{
    lock_.lockSharedRaw_();
    const bool found = objects_.find(object) != objects_.end();
    lock_.unlockSharedRaw_();
    return found;
}

std::uint64_t LiveObjects::serialOf(const JxObject* object) noexcept
{
    lock_.lockSharedRaw_();
    auto it = objects_.find(object);
    const std::uint64_t serial = it == objects_.end() ? 0 : it->second;
    lock_.unlockSharedRaw_();
    return serial;
}

bool LiveObjects::contains(const JxObject* object, std::uint64_t serial) noexcept
{
    return serial != 0 && serialOf(object) == serial;
}

std::size_t LiveObjects::size() noexcept
{
    lock_.lockSharedRaw_();
    const std::size_t n = objects_.size();
    lock_.unlockSharedRaw_();
    return n;
}

LiveObjects& liveObjects() noexcept
{
    // Never destroyed: objects die in static destructors and on framework threads until
    // the process ends, and each of them asks this registry.
    static LiveObjects* registry = new LiveObjects;
    return *registry;
}

} // namespace jx::detail
