/*
 * Puts threads to sleep on 32-bit futex words and takes events and semaphores through them. A wait
 * first tries to take an object; failing that, it sets the sleepers bit in the word of each
 * object, sleeps on exactly the values it saw, and tries again after waking. A wake reserves
 * nothing: taking is a separate step that another thread may win, so waitAny loops until it takes
 * something, fails or passes its deadline. Whether the kernel has futex_waitv is remembered for
 * the whole process.
 */
#include "core/os/Wait.h"

#include "core/os/SystemError.h"
#include "core/os/Time.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace jx::os {

namespace detail {

namespace {

// Sizes the entry array on waitAny's stack. It stays below kMaxWaitWords, so waitAny cannot run
// into futexWaitAny's own limit; the exception text there repeats the number.
constexpr std::size_t kMaxObjects = 64;

// futex_waitv arrived in Linux 5.16. Without it a wait on several words falls back to
// sleeping on the first one in short slices and looking at the others between them.
std::atomic<int> waitvSupport{-1}; // -1 unknown, 0 missing, 1 present

// The deadline is an absolute instant on CLOCK_MONOTONIC, the clock counterNs reads; null means no
// limit.
long waitvCall(const futex_waitv* v, unsigned n, const timespec* deadline)
{
    return ::syscall(SYS_futex_waitv, v, n, 0, deadline, CLOCK_MONOTONIC);
}

timespec toTimespec(std::uint64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000u);
    return ts;
}

// FUTEX_WAIT_BITSET takes an absolute deadline where plain FUTEX_WAIT takes a duration, so a
// caller that sleeps again after an early wake does not extend its time-out. Matching any bit lets
// an ordinary FUTEX_WAKE end the sleep.
FutexWait waitOne(const FutexWaitEntry& e, std::uint64_t deadlineNs)
{
    const timespec ts = toTimespec(deadlineNs);
    int op = FUTEX_WAIT_BITSET;
    if (!e.shared)
        op |= FUTEX_PRIVATE_FLAG;
    const long rc = ::syscall(SYS_futex, e.word, op, e.expected, deadlineNs ? &ts : nullptr,
                              nullptr, FUTEX_BITSET_MATCH_ANY);
    // EAGAIN means the word had already changed when the kernel compared it, EINTR that a signal
    // came. Both count as woken, so the caller looks at its words again.
    if (rc == 0 || errno == EAGAIN || errno == EINTR)
        return {FutexWaitOutcome::Woken, Status()};
    if (errno == ETIMEDOUT)
        return {FutexWaitOutcome::TimedOut, Status()};
    return {FutexWaitOutcome::Failed, Status::fromErrno("futex(FUTEX_WAIT_BITSET)", errno)};
}

} // namespace

void futexWake(const std::atomic<std::uint32_t>* word, bool shared, int count) noexcept
{
    // The private flag must agree with the one the sleeper used: the kernel looks up private and
    // shared waits under different keys, and a mismatch would wake nobody.
    int op = FUTEX_WAKE;
    if (!shared)
        op |= FUTEX_PRIVATE_FLAG;
    ::syscall(SYS_futex, word, op, count, nullptr, nullptr, 0);
}

// One word goes straight to the plain futex call; several use futex_waitv, or one short slice of
// the fallback when the kernel lacks it. There must be at least one entry, as the fallback sleeps
// on entries[0].
FutexWait futexWaitAny(std::span<const FutexWaitEntry> entries, std::uint64_t deadlineNs) noexcept
{
    if (entries.size() == 1)
        return waitOne(entries[0], deadlineNs);

    if (entries.size() > kMaxWaitWords) {
        return {FutexWaitOutcome::Failed, Status::failure("futex wait on " + std::to_string(entries.size())
                                                          + " words (at most " + std::to_string(kMaxWaitWords) + ")")};
    }
    if (waitvSupport.load(std::memory_order_relaxed) != 0) {
        // Only the entries used are cleared: a sleep would otherwise zero 3 KB each time.
        futex_waitv v[kMaxWaitWords];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            v[i] = futex_waitv{};
            v[i].val = entries[i].expected;
            v[i].uaddr = reinterpret_cast<std::uintptr_t>(entries[i].word);
            v[i].flags = FUTEX_32 | (entries[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
        }
        const timespec ts = toTimespec(deadlineNs);
        const long rc = waitvCall(v, static_cast<unsigned>(entries.size()), deadlineNs ? &ts : nullptr);
        // A result of 0 or more is the index of a woken word. It is dropped, because callers look
        // at all their objects again anyway.
        if (rc >= 0 || errno == EAGAIN || errno == EINTR) {
            waitvSupport.store(1, std::memory_order_relaxed);
            return {FutexWaitOutcome::Woken, Status()};
        }
        if (errno == ETIMEDOUT)
            return {FutexWaitOutcome::TimedOut, Status()};
        if (errno != ENOSYS)
            return {FutexWaitOutcome::Failed, Status::fromErrno("futex_waitv", errno)};
        // Only ENOSYS leads here. Storing 0 spares later waits the useless call.
        waitvSupport.store(0, std::memory_order_relaxed);
    }
    constexpr std::uint64_t kSliceNs = 1'000'000;
    // The kernel will compare only the first word below, so a change in the others has to be
    // noticed here, once per slice.
    for (const auto& e : entries) {
        if (e.word->load() != e.expected)
            return {FutexWaitOutcome::Woken, Status()};
    }
    const std::uint64_t now = counterNs();
    if (deadlineNs != 0 && now >= deadlineNs)
        return {FutexWaitOutcome::TimedOut, Status()};
    // Sleeps 1 ms or up to the deadline, whichever ends first. With now at 5,000,000, a deadline
    // of 5,400,000 is used itself, while one of 9,000,000 gives a slice ending at 6,000,000.
    const std::uint64_t slice = deadlineNs != 0 && deadlineNs - now < kSliceNs ? deadlineNs : now + kSliceNs;
    FutexWait waited = waitOne(entries[0], slice);
    // The end of a slice is not the caller's time-out. Reported as woken, it makes the caller
    // check its objects and come back.
    if (waited.outcome == FutexWaitOutcome::TimedOut && slice != deadlineNs)
        waited.outcome = FutexWaitOutcome::Woken;
    return waited;
}

void useFutexWaitv(bool use) noexcept
{
    // Goes back to unknown rather than present, so a kernel without the call is still detected at
    // the next wait.
    waitvSupport.store(use ? -1 : 0);
}

std::uint64_t deadlineAfter(std::uint32_t timeoutMs) noexcept
{
    if (timeoutMs == kInfinite)
        return 0;
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which no longer fits in 32 bits.
    return counterNs() + static_cast<std::uint64_t>(timeoutMs) * 1'000'000u;
}

} // namespace detail

// sync_ points into what object_ holds and is carried over unchanged, so the block must keep its
// address when object_ moves. The source is left with a null sync_ and counts as closed.
Waitable::Waitable(Waitable&& other) noexcept
    : object_(std::move(other.object_)), sync_(std::exchange(other.sync_, nullptr)),
      mode_(other.mode_)
{
}

Waitable& Waitable::operator=(Waitable&& other) noexcept
{
    if (this != &other) {
        object_ = std::move(other.object_);
        sync_ = std::exchange(other.sync_, nullptr);
        mode_ = other.mode_;
    }
    return *this;
}

// Closes first, so a failed open leaves the object closed instead of on its former target. sync_
// is set only after success.
Status Waitable::open_(std::string_view name, detail::ObjectKind kind,
                       const detail::NamedObject::Initialise* init)
{
    close();
    Status opened = init != nullptr ? object_.createOrOpen(name, kind, 0, *init) : object_.openExisting(name, kind);
    if (!opened)
        return opened;
    sync_ = &object_.header()->sync;
    // An event's reset mode is read from the shared block, so every handle follows what is stored
    // there, whichever process opened it.
    if (kind == detail::ObjectKind::Semaphore)
        mode_ = Mode::Semaphore;
    else
        mode_ = sync_->manualReset != 0 ? Mode::ManualEvent : Mode::AutoEvent;
    return {};
}

void Waitable::close() noexcept
{
    // Cleared before the object goes, since it points into it.
    sync_ = nullptr;
    object_.close();
}

void Waitable::closeAndRemoveName() noexcept
{
    sync_ = nullptr;
    object_.closeAndRemoveName();
}

bool Waitable::tryTake() noexcept
{
    if (sync_ == nullptr)
        return false;
    auto& word = sync_->word;
    switch (mode_) {
    case Mode::ManualEvent:
        return (word.load() & detail::kValueMask) != 0;
    case Mode::AutoEvent:
    case Mode::Semaphore: {
        // A semaphore gives one count; an event is set or not, so taking it clears the
        // whole value (a damaged word must not cost one empty wake per unit). The
        // sleepers bit stays for the others that announced it.
        std::uint32_t w = word.load();
        // A failed exchange reloads w, so each round decides on the current value. The loop gives
        // up only when nothing is left to take, not because another thread changed the word first.
        // A semaphore at 3 goes to 2.
        while ((w & detail::kValueMask) != 0) {
            const std::uint32_t after = mode_ == Mode::Semaphore ? w - 1 : (w & detail::kSleepersBit);
            if (word.compare_exchange_weak(w, after))
                return true;
        }
        return false;
    }
    }
    return false;
}

void Waitable::wakeSleepers_(std::uint32_t before) noexcept
{
    // Without the bit nobody announced a sleep, and the raise costs no system call.
    if ((before & detail::kSleepersBit) != 0)
        detail::futexWake(&sync_->word, true, INT_MAX);
}

bool Waitable::announceWaiter_(std::uint32_t& sleepValue) noexcept
{
    auto& word = sync_->word;
    std::uint32_t w = word.load();
    for (;;) {
        if ((w & detail::kValueMask) != 0)
            return false;
        // A bit set by another waiter needs no second write. If the exchange fails, w holds the
        // new word, so a raise that came in between is seen at the top of the loop and ends in
        // false instead of a sleep.
        if ((w & detail::kSleepersBit) != 0 || word.compare_exchange_weak(w, w | detail::kSleepersBit)) {
            sleepValue = w | detail::kSleepersBit;
            return true;
        }
    }
}

WaitResult Waitable::wait(std::uint32_t timeoutMs)
{
    // A closed object is an ordinary failure here, while waitAny throws for it.
    if (sync_ == nullptr)
        return {WaitStatus::Failed, 0, Status::failure("wait on an object that is not open")};
    Waitable* self = this;
    return waitAny(std::span<Waitable* const>(&self, 1), timeoutMs);
}

WaitResult waitAny(std::span<Waitable* const> objects, std::uint32_t timeoutMs)
{
    if (objects.empty() || objects.size() > detail::kMaxObjects)
        throw std::invalid_argument("waitAny: between 1 and 64 objects");
    for (const Waitable* o : objects) {
        if (o == nullptr || o->sync_ == nullptr)
            throw std::invalid_argument("waitAny: object not open");
    }
    const std::uint32_t n = static_cast<std::uint32_t>(objects.size());
    // Scans in index order and stops at the first success, so one call consumes from one object at
    // most.
    auto takeFirst = [&](std::uint32_t& index) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (objects[i]->tryTake()) {
                index = i;
                return true;
            }
        }
        return false;
    };
    WaitResult result;
    if (takeFirst(result.index)) {
        result.status = WaitStatus::Signalled;
        return result;
    }
    // Comes after the first attempt and before any announcement, so a time-out of 0 tests without
    // setting a sleepers bit.
    if (timeoutMs == 0) {
        result.status = WaitStatus::TimedOut;
        return result;
    }
    // Fixed once before the loop, so early wakes and lost races do not lengthen the wait.
    const std::uint64_t deadline = detail::deadlineAfter(timeoutMs);
    detail::FutexWaitEntry entries[detail::kMaxObjects];
    for (;;) {
        bool takeable = false;
        // Announces on every object before sleeping, so a raise of any of them changes a word the
        // kernel compares. When announceWaiter_ returns false the entry keeps 0 as its expected
        // value, which is never used because takeable skips the sleep. The bits are not withdrawn
        // on return; a later raise may make one wake call for nobody.
        for (std::uint32_t i = 0; i < n; ++i) {
            entries[i] = {&objects[i]->sync_->word, 0, true};
            if (!objects[i]->announceWaiter_(entries[i].expected))
                takeable = true;
        }
        // Something could be taken instead: take it, or, if another taker was faster,
        // announce again.
        detail::FutexWait waited = takeable ? detail::FutexWait{detail::FutexWaitOutcome::Woken, Status()}
                                            : detail::futexWaitAny({entries, n}, deadline);
        const detail::FutexWaitOutcome outcome = waited.outcome;
        if (outcome == detail::FutexWaitOutcome::Failed) {
            result.status = WaitStatus::Failed;
            result.failure = std::move(waited.failure);
            return result;
        }
        // Tried before the time-out is looked at, so an object signalled just as the deadline
        // passes is still taken.
        if (takeFirst(result.index)) {
            result.status = WaitStatus::Signalled;
            return result;
        }
        // The clock is read after a wake too: a thread that keeps waking and losing the object to
        // others would otherwise stay past its deadline.
        if (outcome == detail::FutexWaitOutcome::TimedOut
            || (deadline != 0 && counterNs() >= deadline)) {
            result.status = WaitStatus::TimedOut;
            return result;
        }
    }
}

} // namespace jx::os
