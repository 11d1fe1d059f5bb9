#include "core/os/NamedSemaphore.h"

#include <stdexcept>

namespace jx::os {

bool NamedSemaphore::createOrOpen(std::string_view name, std::uint32_t initial,
                                  std::uint32_t maximum, std::string& error)
{
    if (maximum == 0 || maximum > 0x7fffffffu || initial > maximum)
        throw std::invalid_argument("NamedSemaphore: need 0 <= initial <= maximum, 0 < maximum <= 0x7fffffff");
    const detail::NamedObject::Initialise init = [&](detail::ObjectHeader& header, std::string&) {
        header.sync.maximum = maximum;
        header.sync.word.store(initial);
        return true;
    };
    return open_(name, detail::ObjectKind::Semaphore, &init, error);
}

bool NamedSemaphore::release(std::uint32_t count, std::string& error, std::uint32_t* previous)
{
    if (sync_ == nullptr) {
        error = "release of a semaphore that is not open";
        return false;
    }
    if (count == 0) {
        error = "semaphore release count must be at least 1";
        return false;
    }
    const std::uint32_t maximum = sync_->maximum;
    std::uint32_t word = sync_->word.load();
    std::uint32_t current = 0;
    do {
        current = word & detail::kValueMask;
        if (current > maximum || count > maximum - current) {
            error = "semaphore release past its maximum count";
            return false;
        }
        // The new count without the sleepers bit: those it names are woken below.
    } while (!sync_->word.compare_exchange_weak(word, current + count));
    if (previous != nullptr)
        *previous = current;
    wakeSleepers_(word);
    return true;
}

} // namespace jx::os
