#include "core/ipc/SignalSection.h"

#include "core/ipc/SectionTexts.h"
#include "core/os/AddressWake.h"
#include "core/os/NamedMutex.h"

#include <cstring>
#include <stdexcept>

namespace jx::ipc {

namespace detail {
namespace {

std::atomic<bool> gWakeAvailable{true};

} // namespace

WakeByAddressFn resolveWakeByAddressAll() noexcept
{
    return gWakeAvailable.load(std::memory_order_acquire) ? &os::wakeByAddressAll : nullptr;
}

void wakeByAddressAll(const void* address) noexcept
{
    if (WakeByAddressFn fn = resolveWakeByAddressAll()) {
        fn(address);
    }
}

void setWakeByAddressAllAvailable_(bool available) noexcept
{
    gWakeAvailable.store(available, std::memory_order_release);
}

void wakeSectionWaiters(const void* address, std::int32_t& waiters, os::NamedSemaphore& semaphore) noexcept
{
    if (WakeByAddressFn wake = resolveWakeByAddressAll()) {
        wake(address);
        return;
    }
    const std::int32_t n = std::atomic_ref<std::int32_t>(waiters).load(std::memory_order_acquire);
    if (n > 0) {
        std::string error;
        (void)semaphore.release(static_cast<std::uint32_t>(n), error);
    }
}

} // namespace detail

ShmMapping<4096>::ShmMapping(JxString name, os::SectionView view, os::SharedSection section)
    : name_(std::move(name)), view_(std::move(view)), section_(std::move(section))
{
}

ShmMapping<4096>::~ShmMapping()
{
    view_.unmap();
    section_.close();
}

std::shared_ptr<ShmMapping<4096>> ShmMapping<4096>::openOrCreate(const JxString& name, std::uint64_t typeId)
{
    using detail::SignalLayout;
    std::string error;
    os::SharedSection section;
    if (!section.createOrOpen(name, sizeof(SignalLayout), error)) {
        throw std::runtime_error(detail::sectionOpenFailure(name, error)); // the folder's text too
    }
    os::SectionView view;
    if (!section.map(sizeof(SignalLayout), view, error)) {
        throw std::runtime_error(detail::sectionMapFailure(name, error));
    }
    std::shared_ptr<ShmMapping> mapping(new ShmMapping(name, std::move(view), std::move(section)));
    os::NamedMutex init;
    if (!init.createOrOpen(name + "_init", error)) {
        throw std::runtime_error(detail::initMutexFailure(name, error));
    }
    (void)init.lock(os::kInfinite, error);
    os::NamedMutexRelease release(init);
    SignalLayout& l = *mapping->layout();
    if (l.magic == 0 && l.version == 0) {
        // New, or made by an opener that has not initialised it yet: the first of us
        // under the init mutex does it, the others find it valid.
        std::memset(reinterpret_cast<std::uint8_t*>(&l) + offsetof(SignalLayout, data), 0,
                    sizeof(SignalLayout) - offsetof(SignalLayout, data));
        l.magic = detail::kSignalMagic;
        l.version = detail::kSignalVersion;
        l.typeId = typeId;
        std::atomic_ref<std::uint64_t>(l.seq).store(1, std::memory_order_release);
        l.len = 0;
        return mapping;
    }
    if (l.magic != detail::kSignalMagic || l.version != detail::kSignalVersion) {
        throw std::runtime_error("SHM layout mismatch (magic/version)");
    }
    if (l.typeId != typeId) {
        throw std::runtime_error("SHM type mismatch (subscriber/publisher types differ)");
    }
    return mapping;
}

} // namespace jx::ipc
