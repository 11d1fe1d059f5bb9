#include "core/os/NamedMutex.h"

#include "core/os/SystemError.h"
#include "core/os/Thread.h"
#include "core/os/Time.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

// The lock word holds the owning handle's slot tag (slot + 1) and a waiters bit. Each
// handle owns a slot: an exclusive lock on one byte of the object file, which the
// kernel drops when the handle closes or its process dies. So a waiter that finds the
// owner's slot byte unlocked knows the owner is gone and takes the mutex as abandoned;
// the uncontended path is one compare-and-swap to lock and one exchange to unlock.
// Threads that end while holding are caught by a thread-local list of held mutexes.

namespace jx::os {

namespace detail {

struct MutexState {
    NamedObject object;
    std::atomic<std::uint32_t>* word = nullptr;
    std::atomic<std::uint32_t>* abandoned = nullptr;
    std::uint32_t tag = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::atomic<std::uint32_t> ownerThread{0};
    std::uint32_t levels = 0;
    std::atomic<std::uint32_t> lastBusyOwner{0}; // the owner tag of the last failed retryable try
    MutexState* nextHeld = nullptr; // the owning thread's list of held mutexes
    // Threads sharing this handle share its open file, whose byte locks do not exclude
    // each other: this makes their take-overs of a dead owner's slot take turns.
    std::mutex takeOverMutex;
};

} // namespace detail

namespace {

using detail::MutexState;

constexpr std::uint32_t kWaitersBit = 0x80000000u;
constexpr std::uint32_t kTagMask = detail::kMutexTagMask;
constexpr std::uint32_t kMaxSlots = 1u << 20;
constexpr std::uint32_t kFirstSlotSpread = 1u << 16;
constexpr off_t kSlotBase = 1 << 20; // slot bytes lie far past the holder byte at 0
constexpr std::uint64_t kFirstPollNs = 1'000'000;
constexpr std::uint64_t kLastPollNs = 100'000'000;

void releaseWord(MutexState& s) noexcept
{
    if ((s.word->exchange(0, std::memory_order_release) & kWaitersBit) != 0)
        detail::futexWake(s.word, true, INT_MAX);
}

// The mutexes the calling thread holds; whatever is left when it ends is abandoned.
struct HeldList {
    MutexState* head = nullptr;

    void push(MutexState* s) noexcept
    {
        s->nextHeld = head;
        head = s;
    }
    void remove(MutexState* s) noexcept
    {
        for (MutexState** p = &head; *p != nullptr; p = &(*p)->nextHeld) {
            if (*p == s) {
                *p = s->nextHeld;
                s->nextHeld = nullptr;
                return;
            }
        }
    }
    MutexState* find(dev_t device, ino_t inode) const noexcept
    {
        for (MutexState* s = head; s != nullptr; s = s->nextHeld) {
            if (s->device == device && s->inode == inode)
                return s;
        }
        return nullptr;
    }
    ~HeldList()
    {
        while (head != nullptr) {
            MutexState* s = head;
            head = s->nextHeld;
            s->nextHeld = nullptr;
            s->levels = 0;
            s->ownerThread.store(0, std::memory_order_relaxed);
            s->abandoned->store(1);
            releaseWord(*s);
        }
    }
};

thread_local HeldList held;

bool slotLock(int fd, std::uint32_t slot, short type, int cmd, struct flock* out = nullptr)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kSlotBase + static_cast<off_t>(slot);
    fl.l_len = 1;
    const bool ok = ::fcntl(fd, cmd, &fl) == 0;
    if (out != nullptr)
        *out = fl;
    return ok;
}

std::atomic<detail::TakeOverHook> takeOverHook{nullptr};

// Whether the handle with this tag is still open somewhere. Errors count as alive.
bool slotAlive(const MutexState& s, std::uint32_t tag)
{
    struct flock fl {};
    if (!slotLock(s.object.fd(), tag - 1, F_WRLCK, F_OFD_GETLK, &fl))
        return true;
    return fl.l_type != F_UNLCK;
}

WaitStatus acquired(MutexState& s, std::uint32_t me, WaitStatus status) noexcept
{
    s.ownerThread.store(me, std::memory_order_relaxed);
    s.levels = 1;
    held.push(&s);
    auto& abandoned = *s.abandoned;
    if (abandoned.load(std::memory_order_relaxed) != 0 && abandoned.exchange(0) != 0)
        status = WaitStatus::Abandoned;
    return status;
}

// The owner thread gives the mutex up without unlocking it.
void abandon(MutexState& s) noexcept
{
    held.remove(&s);
    s.levels = 0;
    s.ownerThread.store(0, std::memory_order_relaxed);
    s.abandoned->store(1);
    releaseWord(s);
}

// Takes the mutex from the dead owner whose tag the word w holds. The dead slot's byte
// is locked first: while this handle holds it, no newcomer can be given that slot (and
// with it the tag), so the word cannot come back to the same value under a new, live
// owner between the look and the compare-and-swap. False when someone else took over
// or the slot is in use again; the caller looks at the word again.
bool takeOver(MutexState& s, std::uint32_t w)
{
    const std::uint32_t owner = w & kTagMask;
    std::lock_guard guard(s.takeOverMutex);
    if (!slotLock(s.object.fd(), owner - 1, F_WRLCK, F_OFD_SETLK))
        return false;
    if (const auto hook = takeOverHook.load(); hook != nullptr)
        hook();
    bool taken = false;
    std::uint32_t now = s.word->load();
    if ((now & kTagMask) == owner)
        taken = s.word->compare_exchange_strong(now, s.tag | (now & kWaitersBit), std::memory_order_acquire);
    (void)slotLock(s.object.fd(), owner - 1, F_UNLCK, F_OFD_SETLK); // unlocking cannot fail
    return taken;
}

WaitStatus lockSlow(MutexState& s, std::uint32_t me, std::uint32_t timeoutMs, bool askOnRepeat)
{
    // Held by this thread through another handle of the same mutex: one level more.
    if (MutexState* other = held.find(s.device, s.inode); other != nullptr) {
        ++other->levels;
        return WaitStatus::Signalled;
    }
    const std::uint64_t deadline = detail::deadlineAfter(timeoutMs);
    std::uint64_t poll = kFirstPollNs;
    bool waited = false;
    for (;;) {
        std::uint32_t w = s.word->load(std::memory_order_relaxed);
        if (w == 0) {
            // After sleeping, keep the waiters bit: others may still be asleep.
            if (s.word->compare_exchange_strong(w, s.tag | (waited ? kWaitersBit : 0),
                                                std::memory_order_acquire))
                return acquired(s, me, WaitStatus::Signalled);
            continue;
        }
        const std::uint32_t owner = w & kTagMask;
        const bool ask = !askOnRepeat || s.lastBusyOwner.exchange(owner, std::memory_order_relaxed) == owner;
        if (owner != s.tag && ask && !slotAlive(s, owner)) {
            if (takeOver(s, w))
                return acquired(s, me, WaitStatus::Abandoned);
            // Another take-over is under way, or the slot is in use again: look again
            // when the word has moved, else wait like any waiter rather than spin.
            if (s.word->load(std::memory_order_relaxed) != w)
                continue;
        }
        if (timeoutMs == 0)
            return WaitStatus::TimedOut;
        const std::uint64_t now = counterNs();
        if (deadline != 0 && now >= deadline)
            return WaitStatus::TimedOut;
        if ((w & kWaitersBit) == 0) {
            if (!s.word->compare_exchange_strong(w, w | kWaitersBit, std::memory_order_relaxed))
                continue;
            w |= kWaitersBit;
        }
        // Sleep until woken, but look at the owner's slot again now and then: a dead
        // owner wakes nobody.
        std::uint64_t until = now + poll;
        if (deadline != 0 && deadline < until)
            until = deadline;
        const detail::FutexWaitEntry entry{s.word, w, true};
        (void)detail::futexWaitAny({&entry, 1}, until);
        waited = true;
        poll = poll * 2 < kLastPollNs ? poll * 2 : kLastPollNs;
    }
}

} // namespace

void detail::setMutexTakeOverHook(TakeOverHook hook) noexcept
{
    takeOverHook.store(hook);
}

NamedMutex::NamedMutex() = default;

NamedMutex::~NamedMutex()
{
    close();
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : state_(std::move(other.state_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept
{
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool NamedMutex::isOpen() const
{
    return state_ != nullptr;
}

Creation NamedMutex::creation() const
{
    return state_ ? state_->object.creation() : Creation::Created;
}

Status NamedMutex::createOrOpen(std::string_view name)
{
    close();
    auto s = std::make_unique<MutexState>();
    if (Status opened = s->object.createOrOpen(name, detail::ObjectKind::Mutex, 0, {}); !opened)
        return opened;
    const int fd = s->object.fd();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Status::fromErrno("fstat", errno, s->object.fileName());
    s->device = st.st_dev;
    s->inode = st.st_ino;
    s->word = &s->object.header()->sync.word;
    s->abandoned = &s->object.header()->sync.abandoned;
    // From a random start among the first slots, so that a process opening thousands of
    // handles of one mutex does not try every taken slot before a free one.
    std::uint32_t slot = static_cast<std::uint32_t>((counterNs() ^ (static_cast<std::uint64_t>(::getpid()) << 20)) %
                                                    kFirstSlotSpread);
    std::uint32_t tried = 0;
    while (tried < kMaxSlots && !slotLock(fd, slot, F_WRLCK, F_OFD_SETLK)) {
        slot = slot + 1 == kMaxSlots ? 0 : slot + 1;
        ++tried;
    }
    if (tried == kMaxSlots)
        return Status::failure("too many open handles of mutex " + s->object.fileName());
    s->tag = slot + 1;
    // A slot is free again once its handle is gone; if that handle still owns the
    // mutex, its owner died holding it. Take it, mark it, and let it go.
    std::uint32_t w = s->word->load();
    while ((w & kTagMask) == s->tag) {
        if (s->word->compare_exchange_strong(w, s->tag | (w & kWaitersBit))) {
            s->abandoned->store(1);
            releaseWord(*s);
            break;
        }
    }
    state_ = std::move(s);
    return {};
}

WaitResult NamedMutex::lock(std::uint32_t timeoutMs)
{
    return lock_(timeoutMs, false);
}

WaitResult NamedMutex::retryableTryLock()
{
    return lock_(0, true);
}

WaitResult NamedMutex::lock_(std::uint32_t timeoutMs, bool askOnRepeat)
{
    if (!state_)
        return {WaitStatus::Failed, 0, Status::failure("lock of a mutex that is not open")};
    MutexState& s = *state_;
    const std::uint32_t me = currentThreadId();
    if (s.ownerThread.load(std::memory_order_relaxed) == me) {
        ++s.levels;
        return {WaitStatus::Signalled, 0, Status()};
    }
    std::uint32_t expected = 0;
    if (s.word->compare_exchange_strong(expected, s.tag, std::memory_order_acquire))
        return {acquired(s, me, WaitStatus::Signalled), 0, Status()};
    return {lockSlow(s, me, timeoutMs, askOnRepeat), 0, Status()};
}

Status NamedMutex::unlock()
{
    if (!state_)
        return Status::failure("unlock of a mutex that is not open");
    MutexState* s = state_.get();
    const std::uint32_t me = currentThreadId();
    if (s->ownerThread.load(std::memory_order_relaxed) != me) {
        // Perhaps held by this thread through another handle of the same mutex.
        s = held.find(s->device, s->inode);
        if (s == nullptr || s->ownerThread.load(std::memory_order_relaxed) != me)
            return Status::failure("unlock of a mutex the calling thread does not own");
    }
    if (--s->levels != 0)
        return {};
    s->ownerThread.store(0, std::memory_order_relaxed);
    held.remove(s);
    releaseWord(*s);
    return {};
}

void NamedMutex::close() noexcept
{
    if (!state_)
        return;
    const std::uint32_t owner = state_->ownerThread.load(std::memory_order_relaxed);
    if (owner != 0 && owner != currentThreadId()) {
        // Another thread holds it through this handle and its held list points here:
        // keep the state (and the mapping) alive rather than pull it from under it.
        (void)state_.release();
        return;
    }
    if (owner != 0)
        abandon(*state_);
    state_.reset();
}

} // namespace jx::os
