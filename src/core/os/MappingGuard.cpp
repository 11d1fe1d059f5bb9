#include "core/os/MappingGuard.h"

#include "core/os/Report.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::os::detail {
namespace {

// One guarded mapping. The plain fields are written before begin is published (release)
// and read by the handler after it loads begin (acquire).
struct Slot {
    std::atomic<std::uint32_t> claimed{0};
    std::atomic<std::uintptr_t> begin{0};
    std::size_t length = 0;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t fileSize = 0;
    const unsigned char* image = nullptr;
    std::size_t imageBytes = 0;
    std::atomic<std::uint32_t> faults{0}; // mends since the last takeMend
    std::atomic<std::uint32_t> stuck{0};  // faults in a row on a file that was not short
    std::atomic<bool> detached{false};
};

// A fault on a whole file that a reservation does not cure this many times in a row is
// no cut: the mapping is cut off rather than faulting for ever.
constexpr std::uint32_t kStuckLimit = 64;
constexpr int kSlots = 2048;

// The handler can only reach what is in static storage: the one table of this process,
// constant-initialised, so nothing runs before main or at exit.
Slot slots[kSlots];
std::atomic<int> slotsInUse{0}; // one past the highest slot ever claimed
struct sigaction previousAction {};
std::mutex installMutex;
bool installed = false;
std::atomic<bool> fullReported{false};
// Beside the table: set with the first mend of any slot and never cleared; until then
// no look needs a slot.
std::atomic<bool> anyMended{false};

void noteMend(Slot& slot) noexcept
{
    slot.faults.fetch_add(1, std::memory_order_acq_rel);
    anyMended.store(true, std::memory_order_release);
}

bool reserve(int fd, std::uint64_t size) noexcept
{
    if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0)
        return true;
    if (errno != EOPNOTSUPP)
        return false; // no room: growing would only fault again
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    return static_cast<std::uint64_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void restoreImage(const Slot& slot, std::uint64_t from) noexcept
{
    while (from < slot.imageBytes) {
        const ssize_t n = ::pwrite(slot.fd, slot.image + from, slot.imageBytes - from, static_cast<off_t>(from));
        if (n <= 0 && errno != EINTR)
            return; // the header stays zero: openers refuse it until nobody holds it
        if (n > 0)
            from += static_cast<std::uint64_t>(n);
    }
}

bool detach(Slot& slot) noexcept
{
    void* data = reinterpret_cast<void*>(slot.begin.load(std::memory_order_acquire));
    if (::mmap(data, slot.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
        == MAP_FAILED)
        return false;
    slot.detached.store(true, std::memory_order_release);
    noteMend(slot);
    return true;
}

bool mend(Slot& slot) noexcept
{
    struct stat st {};
    if (::fstat(slot.fd, &st) != 0 || st.st_dev != slot.device || st.st_ino != slot.inode)
        return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size >= slot.fileSize) {
        // Grown back already (by another process, or another thread of ours): go again,
        // unless that never helps.
        if (slot.stuck.fetch_add(1, std::memory_order_acq_rel) + 1 >= kStuckLimit || !reserve(slot.fd, slot.fileSize))
            return detach(slot);
        noteMend(slot);
        return true;
    }
    slot.stuck.store(0, std::memory_order_release);
    if (!reserve(slot.fd, slot.fileSize))
        return detach(slot);
    restoreImage(slot, size);
    noteMend(slot);
    return true;
}

void dieOfSignal(int sig, const siginfo_t* info) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    // A fault repeats when its instruction runs again; a sent signal must be sent again.
    if (info == nullptr || info->si_code <= 0)
        ::raise(sig);
}

void onBusError(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // Only a fault the kernel raised has an address to look up.
    if (info != nullptr && info->si_code > 0 && mendMappedFault(info->si_addr)) {
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    const struct sigaction& previous = previousAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    dieOfSignal(sig, info);
}

bool installHandler() noexcept
{
    std::lock_guard lock(installMutex);
    if (installed)
        return true;
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previousAction) != 0)
        return false;
    installed = true;
    return true;
}

} // namespace

int guardMapping(const GuardedMapping& mapping) noexcept
{
    struct stat st {};
    if (mapping.data == nullptr || mapping.length == 0 || ::fstat(mapping.fd, &st) != 0 || !installHandler())
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots[i];
        std::uint32_t expected = 0;
        if (!slot.claimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            continue;
        slot.length = mapping.length;
        slot.fd = mapping.fd;
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
        slot.fileSize = mapping.fileSize;
        slot.image = static_cast<const unsigned char*>(mapping.image);
        slot.imageBytes = mapping.image != nullptr ? mapping.imageBytes : 0;
        slot.faults.store(0, std::memory_order_relaxed);
        slot.stuck.store(0, std::memory_order_relaxed);
        slot.detached.store(false, std::memory_order_relaxed);
        slot.begin.store(reinterpret_cast<std::uintptr_t>(mapping.data), std::memory_order_release);
        int top = slotsInUse.load(std::memory_order_acquire);
        while (top < i + 1 && !slotsInUse.compare_exchange_weak(top, i + 1, std::memory_order_acq_rel)) {
        }
        return i;
    }
    if (!fullReported.exchange(true))
        report("jx.core.os.section", "more than 2048 shared mappings: the newer ones die with their file if "
                                     "another process cuts it short");
    return -1;
}

void unguardMapping(int slot) noexcept
{
    if (slot < 0 || slot >= kSlots)
        return;
    slots[slot].begin.store(0, std::memory_order_release);
    slots[slot].claimed.store(0, std::memory_order_release);
}

bool takeMend(int slot, MendReport& report) noexcept
{
    if (slot < 0 || slot >= kSlots || !anyMended.load(std::memory_order_acquire))
        return false;
    Slot& s = slots[slot];
    const bool detached = s.detached.load(std::memory_order_acquire);
    if (s.faults.load(std::memory_order_relaxed) == 0 && !detached)
        return false;
    if (s.faults.exchange(0, std::memory_order_acq_rel) == 0 && !detached)
        return false;
    report.detached = detached;
    return true;
}

bool anyMendSoFar() noexcept
{
    return anyMended.load(std::memory_order_acquire);
}

bool isDetached(int slot) noexcept
{
    return slot >= 0 && slot < kSlots && slots[slot].detached.load(std::memory_order_acquire);
}

bool mendMappedFault(const void* address) noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const int top = slotsInUse.load(std::memory_order_acquire);
    for (int i = 0; i < top; ++i) {
        Slot& slot = slots[i];
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin != 0 && at >= begin && at - begin < slot.length)
            return mend(slot);
    }
    return false;
}

} // namespace jx::os::detail
