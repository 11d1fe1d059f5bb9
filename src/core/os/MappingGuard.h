// MappingGuard.h: keeps a shared file that another process cuts short (ftruncate) from
// killing every process that maps it.
//   const int slot = detail::guardMapping({data, length, fd, fileSize, image, imageBytes});
//   detail::MendReport mend; if (detail::takeMend(slot, mend)) report(...);
//   detail::unguardMapping(slot);   // before munmap
// Any thread; mendMappedFault may run in a signal handler.
//
// A page of a mapping past its file's end raises SIGBUS on access. The guard's handler
// (installed with the first guarded mapping, chaining to whatever was there before)
// looks the address up among the guarded mappings and mends the file, not the access:
// it grows the file back to the size its header promises (fallocate, so the pages are
// reserved again) and writes back the cut part of the object header from an image taken
// at open, so every process, and every later opener, finds a whole file again; the bytes
// past the cut read as zero, which every layout above handles as damage. When the file
// cannot grow (no room), this process's mapping becomes private zeroed memory instead:
// it survives, cut off from the others. Either way the access goes on and the mapping's
// owner learns it through takeMend, to fail its operation with a text. Why mend instead
// of jumping out of the access: a jump would skip the destructors of whatever the
// faulting code held (a queue mutex), and object files must be openable by name from
// the folder, which rules out sealed memfds (only memfds take seals).
#pragma once
#include <cstddef>
#include <cstdint>

namespace jx::os::detail {

struct GuardedMapping {
    void* data;
    std::size_t length;
    int fd;                  // the mapped file, open while the mapping is guarded
    std::uint64_t fileSize;  // what the file must hold for every mapping of it
    const void* image;       // the file's first bytes as they must read (kept alive by the caller)
    std::size_t imageBytes;
};

// What the handler did for one guarded mapping since the last takeMend.
struct MendReport {
    bool detached = false; // could not grow: this mapping is private zeros for good
};

// A slot for mapping (-1 when every slot is taken or the handler cannot be installed:
// the mapping then stays unguarded, as it was).
[[nodiscard]] int guardMapping(const GuardedMapping& mapping) noexcept;
// Before the mapping goes; -1 does nothing.
void unguardMapping(int slot) noexcept;
// True once per run of mended faults on slot's mapping, and on every call once it is
// detached, with what was done.
[[nodiscard]] bool takeMend(int slot, MendReport& report) noexcept;
// Whether slot's mapping is private zeros for good.
bool isDetached(int slot) noexcept;
// Whether any guarded mapping of this process has been mended (or detached) so far: a
// false takeMend on every slot, for one load.
bool anyMendSoFar() noexcept;

// Async-signal-safe: mends the guarded mapping that holds address, if any; true when the
// faulting access may run again. For fatal-signal handlers installed after the guard's.
[[nodiscard]] bool mendMappedFault(const void* address) noexcept;

} // namespace jx::os::detail
