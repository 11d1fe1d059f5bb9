// Wait.h: waits on one or several events and semaphores, with time-outs.
//   jx::os::Waitable* objects[] = {&stopEvent, &workSemaphore};
//   auto r = jx::os::waitAny(objects, 500, error); // r.index: lowest signalled
// Any thread; a wait blocks its thread until an object is taken or the time-out passes.
//
// A wait that succeeds consumes what it took: it resets an auto-reset event and takes
// one count of a semaphore; a manual-reset event stays set.
#pragma once
#include "core/os/NamedObject.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace jx::os {

// Time-outs are milliseconds; kInfinite waits without one, 0 only tests.
inline constexpr std::uint32_t kInfinite = 0xffffffffu;

enum class WaitStatus : std::uint8_t {
    Signalled, // taken (a mutex: acquired)
    Abandoned, // a mutex whose owner died holding it: acquired, its data may be torn
    TimedOut,
    Failed     // the error text says why
};

struct [[nodiscard]] WaitResult {
    WaitStatus status = WaitStatus::Failed;
    std::uint32_t index = 0; // which object, when Signalled
};

// The part of an event or semaphore that waits use.
class Waitable {
public:
    // Waits for this object alone. Failed only when the object is not open or the
    // system refuses the wait.
    [[nodiscard]] WaitStatus wait(std::uint32_t timeoutMs, std::string& error);

    // Takes the object if it is signalled, without waiting.
    [[nodiscard]] bool tryTake() noexcept;

    bool isOpen() const { return sync_ != nullptr; }
    Creation creation() const { return object_.creation(); }
    void close() noexcept;

protected:
    Waitable() = default;
    ~Waitable() = default;
    Waitable(Waitable&& other) noexcept;
    Waitable& operator=(Waitable&& other) noexcept;

    enum class Mode : std::uint8_t { ManualEvent, AutoEvent, Semaphore };
    [[nodiscard]] bool open_(std::string_view name, detail::ObjectKind kind,
                             const detail::NamedObject::Initialise& init, std::string& error);
    // Wakes every waiter after the word was raised; skips the system call when no one
    // announced a sleep since the last wake.
    void wakeWaiters_() noexcept;
    // Says that the calling thread may sleep on this object's word; call before the last
    // look at it. A waking call clears it and every sleeper sets it again before it
    // sleeps again, so a waiter that dies asleep costs one wake, not one per set.
    void announceWaiter_() noexcept;

    detail::NamedObject object_;
    detail::SyncBlock* sync_ = nullptr;
    Mode mode_ = Mode::AutoEvent;

private:
    friend WaitResult waitAny(std::span<Waitable* const>, std::uint32_t, std::string&);
    friend class WaitRegistration;
};

// Waits until one of 1 to 64 objects can be taken and takes it; when several can, the
// lowest index wins. Throws std::invalid_argument for an empty or longer list or a
// null or closed object (misuse). Failed, with a text, when the system refuses.
[[nodiscard]] WaitResult waitAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs,
                                 std::string& error);

namespace detail {

// Futex calls shared by this folder. shared: the word lies in memory other processes
// map; private words wake only threads of this process.
void futexWake(const std::atomic<std::uint32_t>* word, bool shared, int count) noexcept;

// The most words one futexWaitAny takes (futex_waitv's own limit); the wait
// registration's watch limit derives from it.
inline constexpr std::size_t kMaxWaitWords = 128;

struct FutexWaitEntry {
    const std::atomic<std::uint32_t>* word;
    std::uint32_t expected;
    bool shared;
};
enum class FutexWaitOutcome : std::uint8_t { Woken, TimedOut, Failed };
// Sleeps until one word is woken or differs from its expected value, or the absolute
// monotonic deadline (nanoseconds; 0 = none) passes. Woken may be spurious. Failed, with
// a text, for more than kMaxWaitWords entries or when the system refuses.
[[nodiscard]] FutexWaitOutcome futexWaitAny(std::span<const FutexWaitEntry> entries, std::uint64_t deadlineNs,
                              std::string& error) noexcept;

// Lets tests run the fallback that kernels without futex_waitv (before 5.16) use;
// true again looks the system call up at the next wait.
void useFutexWaitv(bool use) noexcept;

// Deadline on the monotonic clock for a time-out in ms; 0 for kInfinite.
std::uint64_t deadlineAfter(std::uint32_t timeoutMs) noexcept;

} // namespace detail
} // namespace jx::os
