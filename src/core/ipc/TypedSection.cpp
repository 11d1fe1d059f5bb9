/*
 * Opens a named shared section, maps it and, holding a companion mutex, either stamps a blank head
 * or checks the one it finds. The size is checked before mapping, and the head is read only once
 * the section is mapped and the mutex step is past. The other half wakes waiters: a process-wide
 * flag picks between the address wake and a semaphore.
 */
#include "core/ipc/TypedSection.h"

#include "core/ipc/SectionTexts.h"
#include "core/os/AddressWake.h"
#include "core/os/NamedMutex.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace jx::ipc::detail {
namespace {

std::atomic<bool> gWakeAvailable{true};

} // namespace

OpenedSection openTypedSection(const JxString& name, const SectionKind& kind, std::uint64_t typeId,
                               const std::function<void(std::uint8_t* bytes)>& initialise, bool existingOnly)
{
    OpenedSection out;
    // The layer's text goes with ours: a refused folder names its owner, its mode and
    // what to do.
    if (existingOnly) {
        // Only a failed open gives an empty result; in this mode too a short section, a failed map
        // or a wrong head throws.
        if (!out.section.openExisting(name)) {
            return {};
        }
    } else if (const os::Status opened = out.section.createOrOpen(name, kind.size); !opened) {
        throw std::runtime_error(sectionOpenFailure(name, opened.text()));
    }
    // An existing section keeps its size: one made for a smaller layout cannot show ours.
    if (out.section.size() < kind.size) {
        throw std::runtime_error(sectionTooSmall(name, out.section.size(), kind.size));
    }
    if (const os::Status mapped = out.section.map(kind.size, out.view); !mapped) {
        throw std::runtime_error(sectionMapFailure(name, mapped.text()));
    }
    os::NamedMutex init;
    if (const os::Status opened = init.createOrOpen(name + "_init"); !opened) {
        throw std::runtime_error(initMutexFailure(name, opened.text()));
    }
    (void)init.lock(os::kInfinite);
    // Declared after init, so it is destroyed first on every way out, a throw from initialise
    // included.
    os::NamedMutexRelease release(init);
    auto* bytes = static_cast<std::uint8_t*>(out.view.data());
    auto& head = *reinterpret_cast<SectionHead*>(bytes);
    // Both fields must be 0: a head with only one of them set goes on to the checks below. A blank
    // section found with existingOnly is set up here as well.
    if (head.magic == 0 && head.version == 0) {
        // Whoever comes first under the init mutex sets it up; a creator that comes
        // second keeps it.
        std::memset(bytes, 0, kind.size);
        head.magic = kind.magic;
        head.version = kind.version;
        head.typeId = typeId;
        if (initialise) {
            // Gets the section's start with the head already stamped, so it must leave the first
            // 16 bytes alone, or later openers would refuse or wipe the section.
            initialise(bytes);
        }
        return out;
    }
    if (head.magic != kind.magic || head.version != kind.version) {
        throw std::runtime_error("SHM layout mismatch (magic/version)");
    }
    if (head.typeId != typeId) {
        throw std::runtime_error("SHM type mismatch (subscriber/publisher types differ)");
    }
    return out;
}

SectionMapping::SectionMapping(JxString name, OpenedSection opened)
    : name_(std::move(name)), view_(std::move(opened.view)), section_(std::move(opened.section))
{
}

SectionMapping::~SectionMapping()
{
    // Left to themselves the members would go in reverse order, section_ before view_; these calls
    // unmap first.
    view_.unmap();
    section_.close();
}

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
    // The count lies in memory that other threads change, hence the atomic_ref on a plain integer.
    // It is a snapshot and is not lowered here: 3 waiters give a release of 3.
    const std::int32_t n = std::atomic_ref<std::int32_t>(waiters).load(std::memory_order_acquire);
    if (n > 0) {
        (void)semaphore.release(static_cast<std::uint32_t>(n));
    }
}

} // namespace jx::ipc::detail
