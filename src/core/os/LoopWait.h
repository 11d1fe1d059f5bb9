// LoopWait.h: the sleep of an event loop: a wake-up counter (eventfd) plus a deadline.
//   jx::os::LoopWait w; w.arm(); if (!haveWork()) w.wait(LoopWait::now() + 10'000'000);
//   // another thread: w.notify();
// wait(), arm() and disarm() belong to the loop's thread; notify() and wake() to any thread
// (wake() also inside a signal handler).
#pragma once
#include <atomic>
#include <cstdint>

namespace jx::os {

class LoopWait {
public:
    enum class Result { Woken, TimedOut, Descriptor };

    // Throws std::runtime_error ("eventfd failed: ...") when the kernel refuses the counter.
    LoopWait();
    ~LoopWait();
    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;

    // Steady time in nanoseconds (CLOCK_MONOTONIC), the clock of every deadline here.
    static std::int64_t now() noexcept;

    // The loop announces that it is about to sleep, then re-checks for work. A notify()
    // that lands after arm() is never lost; one that lands while disarmed is skipped, since
    // the loop will look for work anyway before it sleeps.
    void arm() noexcept;
    void disarm() noexcept;

    // Sleeps until woken, the descriptor set by watchDescriptor is readable, or the absolute
    // deadline passes (-1: no deadline). Always disarms. One wake-up consumes every
    // notification made since the last one.
    Result wait(std::int64_t deadlineNs);

    // Wakes the loop when it is armed (the cheap path for posting).
    void notify() noexcept;
    // Wakes the loop in every case: the next wait returns at once if it is not asleep.
    void wake() noexcept;

    // One extra descriptor to sleep on (a GUI connection); -1 for none.
    void watchDescriptor(int fd) noexcept { extraFd_ = fd; }

private:
    int fd_ = -1;
    int extraFd_ = -1;
    std::atomic<bool> armed_{false};
};

} // namespace jx::os
