// ProcessWatch.h: a handle on one process, which tells whether that very process (not a
// later one that was given its pid) has ended.
//   os::ProcessWatch watch;  if (watch.open(pid) && !watch.ended()) { ... }
// One owner; ended() may be asked from any thread.
#pragma once
#include <cstdint>

namespace jx::os {

class ProcessWatch {
public:
    ProcessWatch() = default;
    ~ProcessWatch();
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // False when no such process runs or the system keeps no such handles (then ask
    // processLiveness instead).
    [[nodiscard]] bool open(std::uint32_t pid) noexcept;
    bool isOpen() const noexcept { return fd_ >= 0; }
    // The handle, readable once the process has exited (for a descriptor watch); -1
    // when not open.
    int fd() const noexcept { return fd_; }
    // The process has exited (reaped or not), or the handle is not open.
    bool ended() const noexcept;
    void close() noexcept;

private:
    int fd_ = -1;
};

} // namespace jx::os
