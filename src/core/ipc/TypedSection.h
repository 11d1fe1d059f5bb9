// TypedSection.h: what a signal's and a queue's sections share: the head that says what a
// section holds, opening one under its "_init" mutex (a new one set up, a found one
// checked), the owner of the mapping, and waking the threads that wait on its counters.
//   detail::OpenedSection s = detail::openTypedSection(name, {kSignalMagic, 2, size}, typeId, init);
//   detail::wakeSectionWaiters(&layout->seq, layout->waiters, semaphore);
// Any thread. SignalSection.h and QueueSection.h add the layouts.
#pragma once
#include "core/os/NamedSemaphore.h"
#include "core/os/SharedSection.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace jx::ipc::detail {

// The first 16 bytes of every signal and queue section.
struct SectionHead {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint64_t typeId;
};
static_assert(sizeof(SectionHead) == 16 && offsetof(SectionHead, typeId) == 8);

// What a section of one layout holds: its head's magic and version, and its size.
struct SectionKind {
    std::uint32_t magic;
    std::uint32_t version;
    std::size_t size;
};

// The mapped section before it has an owner.
struct OpenedSection {
    os::SectionView view;
    os::SharedSection section;
};

// Creates or opens the section and maps kind.size bytes. Under the "_init" mutex, a
// section whose magic and version are both 0 (new, or made by an opener that has not set
// it up yet) is zeroed, stamped with kind and typeId and handed to initialise (may be
// empty); any other must show kind's magic and version and typeId, so what a faster
// opener wrote is kept. Throws std::runtime_error with the texts of SectionTexts.h (the
// system's reason with them: a refused folder tells what stands there, its owner, its
// mode; an existing section smaller than kind.size cannot show the layout), "SHM layout
// mismatch (magic/version)" or "SHM type mismatch (subscriber/publisher types differ)".
// existingOnly: creates nothing, and a section that no process holds leaves both members
// closed.
OpenedSection openTypedSection(const JxString& name, const SectionKind& kind, std::uint64_t typeId,
                               const std::function<void(std::uint8_t* bytes)>& initialise,
                               bool existingOnly = false);

// The owner of one mapped section: unmaps and closes it when it goes.
class SectionMapping {
public:
    SectionMapping(JxString name, OpenedSection opened);
    ~SectionMapping();
    SectionMapping(const SectionMapping&) = delete;
    SectionMapping& operator=(const SectionMapping&) = delete;

    const JxString& name() const { return name_; }
    void* data() const { return view_.data(); }
    // To learn that another process cut the section short.
    const os::SectionView& view() const { return view_; }

private:
    JxString name_;
    os::SectionView view_;
    os::SharedSection section_;
};

// WakeByAddressAll, when the platform offers it; null otherwise. Tests can make it
// unavailable to reach the semaphore branch of a publish or push.
using WakeByAddressFn = void (*)(const void*) noexcept;
WakeByAddressFn resolveWakeByAddressAll() noexcept;
void wakeByAddressAll(const void* address) noexcept;
void setWakeByAddressAllAvailable_(bool available) noexcept;
// After a write at address: WakeByAddressAll when there is one, else release the
// semaphore by the section's waiters count when it is above 0.
void wakeSectionWaiters(const void* address, std::int32_t& waiters, os::NamedSemaphore& semaphore) noexcept;

// How long a publish or push waits for its section's mutex before it fails: any process
// of the user can hold it, stopped or forged, and must not stall the others.
inline constexpr std::uint32_t kSectionLockWaitMs = 1000;

} // namespace jx::ipc::detail
