/*
 * Creates or opens a semaphore whose count and sleepers bit share one atomic word, and raises that
 * count with a compare-and-swap loop.
 */
#include "core/os/NamedSemaphore.h"

#include <stdexcept>

namespace jx::os {

Status NamedSemaphore::createOrOpen(std::string_view name, std::uint32_t initial, std::uint32_t maximum)
{
    // The upper limit keeps the count clear of kSleepersBit, the top bit of the same word.
    if (maximum == 0 || maximum > 0x7fffffffu || initial > maximum)
        throw std::invalid_argument("NamedSemaphore: need 0 <= initial <= maximum, 0 < maximum <= 0x7fffffff");
    const detail::NamedObject::Initialise init = [&](detail::ObjectHeader& header) {
        header.sync.maximum = maximum;
        header.sync.word.store(initial);
        return Status();
    };
    return open_(name, detail::ObjectKind::Semaphore, &init);
}

Status NamedSemaphore::release(std::uint32_t count, std::uint32_t* previous)
{
    if (sync_ == nullptr)
        return Status::failure("release of a semaphore that is not open");
    if (count == 0)
        return Status::failure("semaphore release count must be at least 1");
    const std::uint32_t maximum = sync_->maximum;
    std::uint32_t word = sync_->word.load();
    std::uint32_t current = 0;
    do {
        current = word & detail::kValueMask;
        // Subtracting avoids the wraparound a sum could have, and the first test keeps the
        // difference from wrapping: with maximum 5 and current 3, count 2 passes and 3 fails.
        if (current > maximum || count > maximum - current)
            return Status::failure("semaphore release past its maximum count");
        // The new count without the sleepers bit: those it names are woken below.
    } while (!sync_->word.compare_exchange_weak(word, current + count));
    if (previous != nullptr)
        *previous = current;
    // A successful exchange leaves in word the value it replaced, sleepers bit included.
    wakeSleepers_(word);
    return {};
}

} // namespace jx::os
