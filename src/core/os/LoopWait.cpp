#include "core/os/LoopWait.h"

#include "core/os/EpollBits.h"
#include "core/os/Fence.h"
#include "core/os/SystemError.h"
#include "core/os/Wait.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <sched.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace jx::os {

namespace {
constexpr std::uint64_t kWakeToken = 0;
constexpr std::uint64_t kExtraToken = UINT64_MAX;
} // namespace

LoopWait::LoopWait() : events_(new epoll_event[kBatch])
{
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0)
        throw std::runtime_error(detail::callError("epoll_create1", errno));
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) {
        const std::string text = detail::callError("eventfd", errno);
        ::close(epollFd_);
        throw std::runtime_error(text);
    }
    // Edge-triggered: every write reports once, and writes that land before the next
    // wait coalesce into one report. The counter is never read back, which saves a call
    // per wake-up; at one per write it cannot reach its limit.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.u64 = kWakeToken;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &ev) != 0) {
        const std::string text = detail::callError("epoll_ctl", errno);
        ::close(fd_);
        ::close(epollFd_);
        throw std::runtime_error(text);
    }
    ready_.reserve(kBatch);
}

LoopWait::~LoopWait()
{
    ::close(fd_);
    ::close(epollFd_);
}

std::int64_t LoopWait::now() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void LoopWait::arm(bool onWords) noexcept
{
    // Before the fence: a wake() that comes after it knows which sleep to end.
    onWords_.store(onWords, std::memory_order_relaxed);
    armed_.store(true, std::memory_order_relaxed);
    // Pairs with the fence in notify(): either the poster sees armed, or the loop's
    // re-check after arm() sees the work the poster published before notifying.
    fullFence();
}

void LoopWait::disarm() noexcept
{
    armed_.store(false, std::memory_order_relaxed);
}

bool LoopWait::canSleepOnWords() const noexcept
{
    return watches_.load(std::memory_order_acquire) == 0 && extraFd_ < 0;
}

LoopWait::Result LoopWait::wait(std::int64_t deadlineNs, std::span<Waitable* const> objects)
{
    // watches_ read after arm's fence: a watch added meanwhile either sees onWords_ and
    // wakes us, or is seen here.
    if (!onWords_.load(std::memory_order_relaxed) || objects.empty() || objects.size() > kMaxWords ||
        watches_.load() != 0) {
        onWords_.store(false, std::memory_order_relaxed);
        fullFence();
        return wait(deadlineNs);
    }
    return sleepOnWords_(deadlineNs, objects);
}

LoopWait::Result LoopWait::sleepOnWords_(std::int64_t deadlineNs, std::span<Waitable* const> objects)
{
    detail::FutexWaitEntry entries[kMaxWords + 1];
    entries[0] = {&wakeWord_, seenWake_, false};
    bool takeable = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        entries[i + 1] = {&objects[i]->sync_->word, 0, true};
        if (!objects[i]->announceWaiter_(entries[i + 1].expected))
            takeable = true;
    }
    Result result = Result::Ready;
    if (!takeable) {
        // A deadline that has passed meanwhile is the kernel's to see: the wait returns at
        // once, and the common sleep reads no clock first.
        if (!beginSleep_()) {
            result = Result::Woken;
        } else {
            // 0 means no deadline there: a deadline of 0 has passed like any other.
            const std::uint64_t until =
                deadlineNs < 0 ? 0 : deadlineNs == 0 ? 1 : static_cast<std::uint64_t>(deadlineNs);
            const auto outcome = detail::futexWaitAny({entries, objects.size() + 1}, until).outcome;
            if (outcome == detail::FutexWaitOutcome::TimedOut)
                result = Result::TimedOut;
            else if (wakeWord_.load() != seenWake_ || outcome == detail::FutexWaitOutcome::Failed)
                result = Result::Woken;
        }
    }
    endSleep_();
    onWords_.store(false, std::memory_order_seq_cst);
    disarm();
    return result;
}

LoopWait::Result LoopWait::wait(std::int64_t deadlineNs)
{
    Result result = Result::TimedOut;
    // A wake() made while the loop ran wrote no counter: it ends this sleep at once.
    const bool pending = !beginSleep_();
    for (;;) {
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (pending) {
            // Only looks, taking the counter's report too if that wake wrote it.
            timeoutPtr = &timeout;
        } else if (deadlineNs >= 0) {
            // Recomputed from the absolute deadline on every pass, so an interrupted wait
            // does not stretch.
            const std::int64_t left = deadlineNs - now();
            if (left <= 0)
                break;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int n = sleep_(timeoutPtr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // nothing sensible to do but let the loop turn
        }
        if (n > 0)
            result = gather_(n);
        break;
    }
    if (pending && result != Result::Ready)
        result = Result::Woken;
    endSleep_();
    disarm();
    return result;
}

bool LoopWait::beginSleep_() noexcept
{
    // seq_cst, against wake(): either this look sees a wake's bump, or that wake sees the
    // loop asleep and ends the sleep with a kernel call.
    asleep_.store(true);
    if (wakeWord_.load() == seenWake_)
        return true;
    asleep_.store(false, std::memory_order_relaxed);
    return false;
}

void LoopWait::endSleep_() noexcept
{
    // Cleared before the wakes are taken in: a wake() from here on calls nothing, and its
    // bump is either taken now or seen by the next sleep's look.
    asleep_.store(false, std::memory_order_relaxed);
    seenWake_ = wakeWord_.load();
}

namespace {

// The deadline rounded up to whole milliseconds, for epoll_pwait.
int loopWaitMillis(const timespec* timeout) noexcept
{
    if (timeout == nullptr)
        return -1;
    const std::int64_t ns = static_cast<std::int64_t>(timeout->tv_sec) * 1'000'000'000 + timeout->tv_nsec;
    const std::int64_t rounded = (ns + 999'999) / 1'000'000;
    return rounded > INT_MAX ? INT_MAX : static_cast<int>(rounded);
}

} // namespace

int LoopWait::sleep_(const timespec* timeout)
{
#if defined(JX_SANITIZE_THREAD)
    // ThreadSanitizer does not know epoll_pwait2: it would miss the hand-over from
    // epoll_ctl, and a signal landing on this thread would wait in its queue until the
    // thread next entered a call it knows, which a sleeping loop never does. Its
    // epoll_pwait knows both.
    return ::epoll_pwait(epollFd_, events_.get(), kBatch, loopWaitMillis(timeout), nullptr);
#else
    // Nanoseconds (Linux 5.11; the futex waits need 5.16 anyway). Where the call is
    // unknown all the same (valgrind), a loop that took ENOSYS for an answer would spin.
    const int n = ::epoll_pwait2(epollFd_, events_.get(), kBatch, timeout, nullptr);
    if (n < 0 && errno == ENOSYS)
        return ::epoll_pwait(epollFd_, events_.get(), kBatch, loopWaitMillis(timeout), nullptr);
    return n;
#endif
}

bool LoopWait::poll()
{
    const std::size_t before = ready_.size();
    const int n = ::epoll_wait(epollFd_, events_.get(), kBatch, 0);
    if (n > 0)
        (void)gather_(n);
    return ready_.size() > before;
}

LoopWait::Result LoopWait::gather_(int count)
{
    bool woken = false;
    bool extra = false;
    bool watch = false;
    for (int i = 0; i < count; ++i) {
        const epoll_event& ev = events_[i];
        if (ev.data.u64 == kWakeToken) {
            woken = true;
        } else if (ev.data.u64 == kExtraToken) {
            extra = extraReady_ = true;
        } else {
            ready_.push_back(Ready{ev.data.u64, detail::bitsOf(ev.events)});
            watch = true;
        }
    }
    if (woken)
        return Result::Woken;
    if (extra)
        return Result::Descriptor;
    return watch ? Result::Ready : Result::TimedOut;
}

void LoopWait::notify() noexcept
{
    // Pairs with the fence in arm(). The exchange lets one poster write the counter per
    // arming; the others see that a wake-up is on its way.
    fullFence();
    if (armed_.load(std::memory_order_relaxed) && armed_.exchange(false, std::memory_order_relaxed))
        wake();
}

void LoopWait::wake() noexcept
{
    wakerCpu_.store(::sched_getcpu(), std::memory_order_relaxed);
    // seq_cst, against beginSleep_: either the loop's last look before it sleeps sees
    // this bump, or the load here sees the loop asleep. A loop that is awake (a repaint
    // asked for on its own thread, a post while it works) needs no call; of the wakes
    // that find it asleep, the one that takes the mark makes the call.
    wakeWord_.fetch_add(1);
    if (!asleep_.load() || !asleep_.exchange(false))
        return;
    // After the exchange, which read the loop's mark: the arming of that sleep is seen.
    if (onWords_.load()) {
        // A waker whose bump a past sleep took already may take a later sleep's mark
        // before that sleep reaches the kernel, where a wake finds nobody and is lost;
        // the wakes that follow see no mark and call nothing. Changing the word first
        // turns that sleep away at once instead.
        wakeWord_.fetch_add(1);
        detail::futexWake(&wakeWord_, false, 1);
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(fd_, &one, sizeof one);
}

bool LoopWait::wokenFromThisCpu() noexcept
{
    if (wakerCpu_.load(std::memory_order_relaxed) < 0)
        return false;
    const int waker = wakerCpu_.exchange(-1, std::memory_order_relaxed);
    return waker >= 0 && waker == ::sched_getcpu();
}

void LoopWait::watchDescriptor(int fd) noexcept
{
    if (fd == extraFd_)
        return;
    if (extraFd_ >= 0)
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, extraFd_, nullptr); // closed already: gone by itself
    extraFd_ = -1;
    if (fd < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kExtraToken;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) == 0 || errno == EEXIST)
        extraFd_ = fd;
}

Status LoopWait::addWatch(int fd, std::uint32_t interest, std::uint64_t token, bool level)
{
    if (fd < 0 || token == kWakeToken || token == kExtraToken)
        return Status::failure("no descriptor or a reserved token");
    epoll_event ev{};
    ev.events = detail::epollEventsOf(interest, !level);
    ev.data.u64 = token;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0)
        return Status::fromErrno("epoll_ctl", errno);
    // A loop asleep on words does not see the set: it wakes and sleeps on the set now.
    watches_.fetch_add(1);
    if (onWords_.load())
        wake();
    return {};
}

bool LoopWait::rearmWatch(int fd, std::uint32_t interest, std::uint64_t token, bool level) noexcept
{
    epoll_event ev{};
    ev.events = detail::epollEventsOf(interest, !level);
    ev.data.u64 = token;
    return ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void LoopWait::removeWatch(int fd) noexcept
{
    // A descriptor closed already has left the set by itself; ENOENT/EBADF are fine.
    ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    watches_.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace jx::os
