// LoopWait.h: the sleep of an event loop: one epoll set holding a wake-up counter
// (eventfd), an optional extra descriptor (a GUI connection) and the loop's own descriptor
// watches, plus a deadline.
//   jx::os::LoopWait w; w.arm(); if (!haveWork()) w.wait(LoopWait::now() + 10'000'000);
//   for (const LoopWait::Ready& r : w.ready()) serve(r.token, r.bits);  w.ready().clear();
//   // another thread: w.notify();
// A loop whose set holds nothing but the counter may sleep on event and semaphore words
// instead (wait with words): a set then wakes the loop itself, with no thread between.
// wait(), poll(), ready(), arm(), disarm() and watchDescriptor() belong to the loop's
// thread; notify() and wake() to any thread (wake() also inside a signal handler);
// addWatch, rearmWatch and removeWatch to any thread (the kernel's set is safe to change
// from any thread).
#pragma once
#include "core/os/Status.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct epoll_event;
struct timespec;

namespace jx::os {

class Waitable;

class LoopWait {
public:
    enum class Result { Woken, TimedOut, Descriptor, Ready };
    // A watch found ready: its token and what it reported (DescriptorWatch::Bits).
    struct Ready {
        std::uint64_t token;
        std::uint32_t bits;
    };

    // Throws std::runtime_error ("eventfd failed: ...", "epoll_create1 failed: ...")
    // when the kernel refuses the counter or the set.
    LoopWait();
    ~LoopWait();
    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;

    // Steady time in nanoseconds (CLOCK_MONOTONIC), the clock of every deadline here.
    static std::int64_t now() noexcept;

    // The loop announces that it is about to sleep, then re-checks for work. A notify()
    // that lands after arm() is never lost; one that lands while disarmed is skipped, since
    // the loop will look for work anyway before it sleeps.
    // onWords: the wait that follows sleeps on words (see canSleepOnWords).
    void arm(bool onWords = false) noexcept;
    void disarm() noexcept;

    // Whether the set holds no descriptor but the counter, so that a wait may sleep on
    // words: a futex sleep cannot see descriptors. Loop thread.
    bool canSleepOnWords() const noexcept;
    // The most words one wait sleeps on besides its own wake-up word.
    static constexpr std::size_t kMaxWords = 127;

    // Sleeps until woken, the descriptor set by watchDescriptor is readable, a watch is
    // ready, or the absolute deadline passes (-1: no deadline). Always disarms. One
    // wake-up consumes every notification made since the last one. Ready watches are
    // added to ready(); Woken and Descriptor win over Ready when several come at once.
    Result wait(std::int64_t deadlineNs);
    // The same, after arm(true), sleeping on the words of objects (at most kMaxWords;
    // none is taken: the owner takes them). Ready when one can be taken now.
    Result wait(std::int64_t deadlineNs, std::span<Waitable* const> objects);
    // Looks at the set without sleeping: adds the watches ready now to ready() and
    // consumes a pending wake-up. True when a watch was ready.
    bool poll();
    // The watches the waits found ready, oldest first, until the owner clears them.
    std::vector<Ready>& ready() noexcept { return ready_; }

    // Wakes the loop when it is armed (the cheap path for posting): only the first call
    // after arm() goes on to wake(), the rest see a wake-up pending.
    void notify() noexcept;
    // Wakes the loop in every case: the next wait returns at once if it is not asleep.
    // Only a wake that finds the loop asleep makes a kernel call (the counter's write or
    // a futex wake), and only the first of those for one sleep: a loop that is awake, or
    // already being woken, sees the wake when it next looks. Publish the work first.
    void wake() noexcept;
    // After a wait: whether a wake() since the last call came from a thread on the CPU
    // the caller runs on now, which the woken loop has then most likely preempted. Loop
    // thread.
    bool wokenFromThisCpu() noexcept;
    // Before a sleep: forgets the wakes made while the loop ran (a repaint asked for on
    // its own thread among them), which preempted no one. Loop thread.
    void forgetWaker() noexcept { wakerCpu_.store(-1, std::memory_order_relaxed); }

    // One extra descriptor to sleep on (a GUI connection), level-triggered; -1 for none.
    void watchDescriptor(int fd) noexcept;
    // Whether a wait or poll since the last call found that descriptor readable: a loop
    // that read it before a sleep need not read it again after one that did not.
    bool takeDescriptorReady() noexcept { return std::exchange(extraReady_, false); }

    // The loop's own watches. fd must stay open until removed; token is what ready()
    // names it by (neither 0 nor UINT64_MAX). One-shot: a watch reports once, then stays
    // quiet until rearmWatch, so a level that lasts costs one report per re-arm. Errors
    // and hang-ups are reported whatever the interest; a peer's close only with Readable.
    // With level set the watch is level-triggered instead: it reports at every wait while
    // the level lasts, and needs no re-arm (rearmWatch with level changes the interest,
    // without it makes the watch one-shot until re-armed with level).
    [[nodiscard]] Status addWatch(int fd, std::uint32_t interest, std::uint64_t token, bool level = false);
    bool rearmWatch(int fd, std::uint32_t interest, std::uint64_t token, bool level = false) noexcept;
    // After it returns the kernel reports the descriptor no more; a report gathered
    // already may still be in ready() (owners look tokens up).
    void removeWatch(int fd) noexcept;

private:
    int sleep_(const ::timespec* timeout);
    Result sleepOnWords_(std::int64_t deadlineNs, std::span<Waitable* const> objects);
    Result gather_(int count);
    // Marks the loop asleep, then looks for a wake made since the last sleep: false (and
    // no mark) when there is one. The sleep that follows ends with endSleep_.
    bool beginSleep_() noexcept;
    void endSleep_() noexcept;

    static constexpr int kBatch = 128;

    int epollFd_ = -1;
    int fd_ = -1;
    int extraFd_ = -1;
    bool extraReady_ = false;
    std::atomic<bool> armed_{false};
    // Bumped by every wake(); a sleep on words expects the value its last wake-up saw, so
    // a wake() while the loop ran ends the next sleep at once, as the counter's does.
    std::atomic<std::uint32_t> wakeWord_{0};
    std::uint32_t seenWake_ = 0;
    std::atomic<bool> onWords_{false}; // the loop sleeps, or is about to, on words
    // Set by the loop before its last look at wakeWord_ ahead of a sleep, cleared when the
    // sleep ends or by the one wake() that takes it and ends the sleep.
    std::atomic<bool> asleep_{false};
    std::atomic<int> wakerCpu_{-1};     // the CPU of the last wake(), -1 once looked at
    std::atomic<int> watches_{0};
    std::vector<Ready> ready_;
    std::unique_ptr<::epoll_event[]> events_; // kBatch records
};

} // namespace jx::os
