/*
 * Keeps a hash table from object address to serial behind one read-write lock: adding and removing
 * take it exclusively, lookups share it. The table stays at most half full, so every probe meets
 * either its key or an empty slot and ends.
 */
#include "core/object/JxLiveObjects.h"

namespace jx::detail {

void LiveObjects::add(const JxObject* object, std::uint64_t serial)
{
    lock_.lockExclusiveRaw_();
    // Inserting may allocate when the table grows, so the lock is released before an exception
    // goes on.
    try {
        table_.insert(object, serial);
        lock_.unlockExclusiveRaw_();
    } catch (...) {
        lock_.unlockExclusiveRaw_();
        throw;
    }
}

void LiveObjects::remove(const JxObject* object)
{
    lock_.lockExclusiveRaw_();
    table_.erase(object);
    lock_.unlockExclusiveRaw_();
}

bool LiveObjects::contains(const JxObject* object) noexcept
{
    lock_.lockSharedRaw_();
    const bool found = table_.serialOf(object) != 0;
    lock_.unlockSharedRaw_();
    return found;
}

std::uint64_t LiveObjects::serialOf(const JxObject* object) noexcept
{
    lock_.lockSharedRaw_();
    const std::uint64_t serial = table_.serialOf(object);
    lock_.unlockSharedRaw_();
    return serial;
}

bool LiveObjects::contains(const JxObject* object, std::uint64_t serial) noexcept
{
    // Lookup gives 0 for an absent object, so without the first test serial 0 would match one.
    return serial != 0 && serialOf(object) == serial;
}

std::size_t LiveObjects::size() noexcept
{
    lock_.lockSharedRaw_();
    const std::size_t n = table_.size();
    lock_.unlockSharedRaw_();
    return n;
}

void LiveObjects::Table::insert(const JxObject* key, std::uint64_t serial)
{
    // With 1024 slots the 512th entry still fits; the 513th gives 1026 > 1024 and doubles the
    // table first.
    if ((size_ + 1) * 2 > slots_.size())
        grow();
    std::size_t i = indexOf(key);
    while (slots_[i].key != nullptr && slots_[i].key != key)
        i = (i + 1) & mask_;
    if (slots_[i].key == nullptr)
        ++size_;
    slots_[i] = {key, serial};
}

void LiveObjects::Table::erase(const JxObject* key) noexcept
{
    if (slots_.empty())
        return;
    std::size_t i = indexOf(key);
    while (slots_[i].key != key) {
        if (slots_[i].key == nullptr)
            return;
        i = (i + 1) & mask_;
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    slots_[i] = {};
    --size_;
    for (std::size_t j = (i + 1) & mask_; slots_[j].key != nullptr; j = (j + 1) & mask_) {
        // With the hole at 5 and an entry at 7, home 6 stays, since its probe never crosses 5;
        // home 4 moves to 5, or its lookup would stop at the hole.
        const std::size_t home = indexOf(slots_[j].key);
        // Move the entry into the hole unless its home lies cyclically in (i, j].
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!stays) {
            slots_[i] = slots_[j];
            slots_[j] = {};
            i = j;
        }
    }
}

void LiveObjects::Table::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 1024 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    // The hash's top bits become the index: 1024 slots take ten steps, leaving a shift of 54 and
    // indexes 0 to 1023.
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1)
        --shift_;
    // Reinserting counts the entries again; they fill at most a quarter of the doubled table, so
    // insert cannot call back into grow.
    size_ = 0;
    for (const Slot& slot : old) {
        if (slot.key != nullptr)
            insert(slot.key, slot.serial);
    }
}

LiveObjects& liveObjects() noexcept
{
    // Never destroyed: objects die in static destructors and on framework threads until
    // the process ends, and each of them asks this registry.
    static LiveObjects* registry = new LiveObjects;
    return *registry;
}

} // namespace jx::detail
