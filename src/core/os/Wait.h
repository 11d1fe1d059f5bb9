// Wait.h: waits on one or several events and semaphores, with time-outs.
//   jx::os::Waitable* objects[] = {&stopEvent, &workSemaphore};
//   jx::os::WaitResult r = jx::os::waitAny(objects, 500); // r.index: lowest signalled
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
    Failed     // the result's failure says why
};

struct [[nodiscard]] WaitResult {
    WaitStatus status = WaitStatus::Failed;
    std::uint32_t index = 0; // which object, when Signalled
    Status failure;          // why, when Failed
};

// The part of an event or semaphore that waits use.
class Waitable {
public:
    // Waits for this object alone. Failed only when the object is not open or the
    // system refuses the wait.
    [[nodiscard]] WaitResult wait(std::uint32_t timeoutMs);

    // Takes the object if it is signalled, without waiting.
    [[nodiscard]] bool tryTake() noexcept;

    bool isOpen() const { return sync_ != nullptr; }
    Creation creation() const { return object_.creation(); }
    void close() noexcept;
    // See detail::NamedObject: the owner's close that takes the name with it, and whether
    // this handle's object still has its name.
    void closeAndRemoveName() noexcept;
    [[nodiscard]] bool linked() const noexcept { return object_.linked(); }

protected:
    Waitable() = default;
    ~Waitable() = default;
    Waitable(Waitable&& other) noexcept;
    Waitable& operator=(Waitable&& other) noexcept;

    enum class Mode : std::uint8_t { ManualEvent, AutoEvent, Semaphore };
    // init null: open an existing object only.
    [[nodiscard]] Status open_(std::string_view name, detail::ObjectKind kind,
                               const detail::NamedObject::Initialise* init);
    // After a raise that stored a word without kSleepersBit: wakes every sleeper the
    // word before it announced (all of them: a waiter on several objects may take
    // another one and leave this one for somebody else).
    void wakeSleepers_(std::uint32_t before) noexcept;
    // Says that the calling thread is about to sleep on this object's word: sets
    // kSleepersBit and gives the value to sleep on, or false when the object can be
    // taken now (then take it instead of sleeping). The kernel compares the whole word,
    // so a raise after this call ends the sleep before or after it starts.
    [[nodiscard]] bool announceWaiter_(std::uint32_t& sleepValue) noexcept;

    detail::NamedObject object_;
    detail::SyncBlock* sync_ = nullptr;
    Mode mode_ = Mode::AutoEvent;

private:
    friend WaitResult waitAny(std::span<Waitable* const>, std::uint32_t);
    friend class WaitRegistration;
    friend class LoopWait;
};

// Waits until one of 1 to 64 objects can be taken and takes it; when several can, the
// lowest index wins. Throws std::invalid_argument for an empty or longer list or a
// null or closed object (misuse). Failed when the system refuses.
[[nodiscard]] WaitResult waitAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs);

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
struct [[nodiscard]] FutexWait {
    FutexWaitOutcome outcome = FutexWaitOutcome::Failed;
    Status failure; // why, when Failed
};
// Sleeps until one word is woken or differs from its expected value, or the absolute
// monotonic deadline (nanoseconds; 0 = none) passes. Woken may be spurious. Failed for
// more than kMaxWaitWords entries or when the system refuses.
[[nodiscard]] FutexWait futexWaitAny(std::span<const FutexWaitEntry> entries, std::uint64_t deadlineNs) noexcept;

// Lets tests run the fallback that kernels without futex_waitv (before 5.16) use;
// true again looks the system call up at the next wait.
void useFutexWaitv(bool use) noexcept;

// Deadline on the monotonic clock for a time-out in ms; 0 for kInfinite.
std::uint64_t deadlineAfter(std::uint32_t timeoutMs) noexcept;

} // namespace detail
} // namespace jx::os
