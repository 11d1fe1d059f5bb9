// JxProcessSession.cpp: the pipes and the pidfd of one child on a loop's watches.
#include "core/io/JxProcessSession.h"

#include "core/log/JxLog.h"
#include "core/os/SystemError.h"
#include "core/os/DescriptorWatch.h"
#include "core/os/IntervalTimer.h"
#include "core/runtime/JxCoreApplication.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace jx::detail {

namespace {

constexpr const char* kProcessLog = "jx.core.io.jxprocess";
constexpr std::size_t kReadChunk = 64 * 1024;
// What one readiness callback reads of a stream before the loop moves on: a child that
// prints without pause must not hold the loop.
constexpr std::uint64_t kTurnBudget = 4 * kReadChunk;
// How long the exit report waits for the pipes to reach their end while nothing is left
// in them: a grandchild may keep a pipe open for ever. While bytes still wait (a stream
// full because its owner does not take) it waits on, up to the cap.
constexpr int kDrainBoundMs = 200;
constexpr auto kDrainBound = std::chrono::milliseconds(kDrainBoundMs);
constexpr auto kDrainCap = std::chrono::seconds(5);
// A buffer is compacted once this much of it was taken and the taken part is its larger
// half, so taking small pieces stays linear.
constexpr std::uint64_t kCompactAt = 64 * 1024;

using Bits = os::DescriptorWatch::Bits;

void setNonBlocking(const os::FileHandle& fd)
{
    if (fd) {
        (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    }
}

const char* streamName(int which) { return which == 0 ? "stdout" : "stderr"; }

} // namespace

JxProcessSession::JxProcessSession(os::SpawnedChild child, Loop loop, Events events)
    : loop_(std::move(loop)), events_(std::move(events)), pidfd_(std::move(child.pidfd)), pid_(child.pid),
      input_(std::move(child.stdinWrite))
{
    streams_[0].fd = std::move(child.stdoutRead);
    streams_[1].fd = std::move(child.stderrRead);
    // Ours alone (the child holds the other ends): reads and writes never block the loop.
    setNonBlocking(streams_[0].fd);
    setNonBlocking(streams_[1].fd);
    setNonBlocking(input_);
}

JxProcessSession::~JxProcessSession() = default;

bool JxProcessSession::loopUsable_() const
{
    if (loop_.app == nullptr) {
        return true; // the device's own dispatcher, which outlives its sessions
    }
    // On the application's thread its end shows: its dispatcher ended every watch then.
    if (std::this_thread::get_id() == loop_.appThread) {
        JxCoreApplication* current = JxCoreApplication::instance();
        return current == loop_.app && current->instanceId() == loop_.appInstance;
    }
    return true;
}

std::uint64_t JxProcessSession::watchFd_(int fd, std::uint32_t interest, std::function<void(int)> callback)
{
    if (!loopUsable_()) {
        return 0;
    }
    std::weak_ptr<JxProcessSession> weak = weak_from_this();
    return loop_.dispatcher->watchDescriptor(fd, interest, loop_.poster,
                                             [weak, callback = std::move(callback)](int bits) {
                                                 if (const auto self = weak.lock()) {
                                                     callback(bits);
                                                 }
                                             });
}

void JxProcessSession::unwatchFd_(std::uint64_t id)
{
    if (id != 0 && loopUsable_()) {
        loop_.dispatcher->unwatch(id);
    }
}

bool JxProcessSession::watch()
{
    std::lock_guard lock(mutex_);
    bool ok = true;
    for (int which = 0; which < 2; ++which) {
        ok = ok && (!streams_[which].fd || watchStreamLocked_(which));
    }
    if (ok && pidfd_) {
        if (reapAtExit_.load(std::memory_order_relaxed) && loop_.app != nullptr && loopUsable_()) {
            std::weak_ptr<JxProcessSession> weak = weak_from_this();
            exitWatch_ = loop_.dispatcher->watchDescriptorAtOnce(pidfd_.get(), Bits::Readable, [weak](int) {
                if (const auto self = weak.lock()) {
                    self->onExit_();
                }
            });
        }
        if (exitWatch_ == 0) {
            reapAtExit_ = false; // no loop turn of ours finds it: reaped when handled
            exitWatch_ = watchFd_(pidfd_.get(), Bits::Readable, [this](int) { onExit_(); });
        }
        ok = exitWatch_ != 0;
    }
    return ok;
}

bool JxProcessSession::watchStreamLocked_(int which)
{
    Stream& s = streams_[which];
    const std::uint64_t serial = nextSerial_++;
    s.serial = serial;
    s.parked = false;
    s.watch = watchFd_(s.fd.get(), Bits::Readable, [this, which, serial](int) { onStream_(which, serial); });
    return s.watch != 0;
}

// Reads what the pipe holds, up to limit and the room below the cap; true when bytes came.
bool JxProcessSession::pullLocked_(int which, std::uint64_t limit)
{
    Stream& s = streams_[which];
    bool got = false;
    while (s.fd && !s.ended && limit > 0) {
        const std::uint64_t room = kOutputCap - std::min(kOutputCap, s.unread());
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>({room, limit, kReadChunk}));
        if (ask == 0) {
            break;
        }
        if (!scratch_) {
            scratch_ = std::make_unique_for_overwrite<char[]>(kReadChunk);
        }
        const ssize_t n = ::read(s.fd.get(), scratch_.get(), ask);
        if (n > 0) {
            if (s.head == s.buffer.size()) {
                s.buffer.clear();
                s.head = 0;
            }
            s.buffer.append(scratch_.get(), static_cast<std::size_t>(n));
            limit -= static_cast<std::uint64_t>(n);
            got = true;
            if (static_cast<std::size_t>(n) < ask) {
                break; // the pipe is empty for now
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        if (n < 0) {
            JX_LOG_ERROR(kProcessLog) << "ReadFile failed on " << streamName(which) << ": " << errno;
        }
        s.ended = true; // end of data, or a read that cannot go on
    }
    return got;
}

bool JxProcessSession::pollExitLocked_()
{
    if (exited_) {
        return true;
    }
    int code = 0;
    if (!pidfd_ || !os::peekChildExit(pidfd_.get(), code)) {
        return false;
    }
    exited_ = true;
    exitCode_ = code;
    exitedAt_ = std::chrono::steady_clock::now();
    return true;
}

// Bytes of the child still in a pipe that has not reached its end.
bool JxProcessSession::bytesLeftLocked_() const
{
    for (const Stream& s : streams_) {
        int bytes = 0;
        if (s.fd && !s.ended && ::ioctl(s.fd.get(), FIONREAD, &bytes) == 0 && bytes > 0) {
            return true;
        }
    }
    return false;
}

// Ends the watches of streams that reached their end, and decides on the exit report.
void JxProcessSession::settleLocked_(Outcome& outcome)
{
    for (Stream& s : streams_) {
        if (s.ended && s.watch != 0) {
            outcome.unwatch.push_back(s.watch);
            s.watch = 0;
        }
        if (s.ended) {
            s.parked = false;
        }
    }
    if (!exited_ || exitReported_) {
        return;
    }
    bool due = (!streams_[0].fd || streams_[0].ended) && (!streams_[1].fd || streams_[1].ended);
    if (!due) {
        const auto waited = std::chrono::steady_clock::now() - exitedAt_;
        due = waited >= kDrainCap || (waited >= kDrainBound && !bytesLeftLocked_());
    }
    if (due) {
        exitReported_ = true;
        outcome.reportExit = true;
        outcome.exitCode = exitCode_;
        if (drainWatch_ != 0) {
            outcome.unwatch.push_back(drainWatch_);
            drainWatch_ = 0;
        }
        return;
    }
    if (!drainTimer_) {
        os::WithStatus<os::FileHandle> timer = os::openIntervalTimer(kDrainBoundMs);
        drainTimer_ = std::move(timer.value);
        if (drainTimer_) {
            drainWatch_ = watchFd_(drainTimer_.get(), Bits::Readable, [this](int) { onDrainTimer_(); });
        }
        if (drainWatch_ == 0) {
            // Nothing would tick: report now rather than never.
            JX_LOG_ERROR(kProcessLog) << "exit drain timer failed: " << timer.status.text();
            exitReported_ = true;
            outcome.reportExit = true;
            outcome.exitCode = exitCode_;
        }
    }
}

// Outside the lock: a watch ended here may be waited for, and events reach the owner.
void JxProcessSession::finish_(Outcome& outcome)
{
    for (const std::uint64_t id : outcome.unwatch) {
        unwatchFd_(id);
    }
    for (int which = 0; which < 2; ++which) {
        if (outcome.output[which] && events_.output) {
            events_.output(which);
        }
    }
    if (outcome.reportExit && events_.exited) {
        events_.exited(outcome.exitCode);
    }
}

void JxProcessSession::onStream_(int which, std::uint64_t serial)
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        Stream& s = streams_[which];
        if (stopped_ || s.watch == 0 || s.serial != serial) {
            return; // a readiness that a stop, an end or a pause overtook
        }
        outcome.output[which] = pullLocked_(which, kTurnBudget);
        if (!s.ended && s.unread() >= kOutputCap) {
            // Full: quiet until the owner takes some (take watches it again). Ended
            // here, under the lock, so that a new watch never meets the old one.
            const std::uint64_t id = s.watch;
            s.watch = 0;
            s.parked = true;
            unwatchFd_(id); // its own callback: returns at once
        }
        settleLocked_(outcome);
    }
    finish_(outcome);
}

void JxProcessSession::onExit_()
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || exitWatch_ == 0 || !pollExitLocked_()) {
            return;
        }
        outcome.unwatch.push_back(exitWatch_); // a pidfd stays readable
        exitWatch_ = 0;
        if (reapAtExit_.load(std::memory_order_relaxed) && !reaped_) {
            // Still unreaped, so its pid names nobody else: the group first.
            os::killChildGroup(pidfd_.get(), pid_);
            int code = 0;
            if (os::reapChild(pidfd_.get(), code)) {
                reaped_ = true;
                exitCode_ = code;
            }
        }
        // Its last output first: what the pipes hold now is all it wrote, unless a
        // grandchild holds them.
        for (int which = 0; which < 2; ++which) {
            outcome.output[which] = pullLocked_(which, kOutputCap);
        }
        settleLocked_(outcome);
    }
    finish_(outcome);
}

void JxProcessSession::onDrainTimer_()
{
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || drainWatch_ == 0) {
            return;
        }
        (void)os::takeTimerTicks(drainTimer_.get());
        for (int which = 0; which < 2; ++which) {
            outcome.output[which] = streams_[which].watch != 0 && pullLocked_(which, kTurnBudget);
        }
        settleLocked_(outcome);
    }
    finish_(outcome);
}

JxString JxProcessSession::take(int which, std::uint64_t maxSize)
{
    Outcome outcome;
    JxString out;
    {
        std::lock_guard lock(mutex_);
        Stream& s = streams_[which];
        if (!stopped_) {
            // What the pipe holds too: the loop may not have turned since the child wrote.
            const std::uint64_t want = maxSize == 0 ? kOutputCap : maxSize;
            if (s.unread() < want) {
                (void)pullLocked_(which, want - s.unread());
            }
        }
        std::uint64_t n = s.unread();
        if (maxSize > 0 && maxSize < n) {
            n = maxSize;
        }
        out.assign(s.buffer.data() + s.head, static_cast<std::size_t>(n));
        s.head += n;
        if (s.head == s.buffer.size()) {
            s.buffer.clear();
            s.head = 0;
        } else if (s.head >= kCompactAt && s.head * 2 >= s.buffer.size()) {
            s.buffer.erase(0, static_cast<std::size_t>(s.head));
            s.head = 0;
        }
        if (!stopped_ && s.parked && !s.ended && s.unread() < kOutputCap && !watchStreamLocked_(which)) {
            JX_LOG_ERROR(kProcessLog) << "ReadFile failed on " << streamName(which) << ": no watch";
            s.ended = true;
        }
        if (!stopped_) {
            settleLocked_(outcome);
        }
    }
    finish_(outcome);
    return out;
}

bool JxProcessSession::buffered(int which)
{
    std::lock_guard lock(mutex_);
    return streams_[which].unread() > 0;
}

bool JxProcessSession::write(const JxString& data, bool whole, std::uint64_t& taken)
{
    taken = 0;
    std::lock_guard lock(mutex_);
    if (stopped_ || !input_ || inClosed_) {
        return false;
    }
    if (inHead_ == inQueue_.size()) {
        inQueue_.clear();
        inHead_ = 0;
    }
    // The bound: a writer faster than the child is told to wait instead of growing the
    // queue without limit.
    const std::uint64_t queued = inQueue_.size() - inHead_;
    const std::uint64_t room = queued < kInputCap ? kInputCap - queued : 0;
    const std::uint64_t take = std::min<std::uint64_t>(data.size(), room);
    if (take == 0 || (whole && take < data.size())) {
        return true;
    }
    inQueue_.append(data.data(), static_cast<std::size_t>(take));
    taken = take;
    if (inputWatch_ != 0) {
        return true; // the watch takes it when there is room
    }
    if (!flushInputLocked_()) {
        return false;
    }
    if (inHead_ < inQueue_.size()) {
        const std::uint64_t serial = nextSerial_++;
        inputSerial_ = serial;
        inputWatch_ = watchFd_(input_.get(), Bits::Writable, [this, serial](int) { onInputRoom_(serial); });
        if (inputWatch_ == 0) {
            JX_LOG_ERROR(kProcessLog) << "WriteFile(stdin) failed: no watch";
            inClosed_ = true;
            inQueue_.clear();
            inHead_ = 0;
            return false;
        }
    }
    return true;
}

// Writes queued input until the pipe is full; false once the input is closed.
bool JxProcessSession::flushInputLocked_()
{
    while (inHead_ < inQueue_.size()) {
        const ssize_t n = ::write(input_.get(), inQueue_.data() + inHead_, inQueue_.size() - inHead_);
        if (n > 0) {
            inHead_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        if (const int error = errno; error != EPIPE) {
            JX_LOG_ERROR(kProcessLog) << os::detail::callError("write", error, "stdin");
        }
        inClosed_ = true; // the child closed its input: what waits is dropped
        inQueue_.clear();
        inHead_ = 0;
        return false;
    }
    if (inHead_ == inQueue_.size()) {
        inQueue_.clear();
        inHead_ = 0;
    } else if (inHead_ >= kCompactAt && inHead_ * 2 >= inQueue_.size()) {
        inQueue_.erase(0, inHead_);
        inHead_ = 0;
    }
    return true;
}

std::uint64_t JxProcessSession::inputQueued()
{
    std::lock_guard lock(mutex_);
    return inQueue_.size() - inHead_;
}

void JxProcessSession::onInputRoom_(std::uint64_t serial)
{
    bool drained = false;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || inputWatch_ == 0 || inputSerial_ != serial) {
            return;
        }
        const bool open = flushInputLocked_();
        if (!open || inHead_ == inQueue_.size()) {
            // Nothing left to write (or nobody reads): a writable pipe stays writable.
            const std::uint64_t id = inputWatch_;
            inputWatch_ = 0;
            unwatchFd_(id); // its own callback: returns at once
            drained = open;
        }
    }
    if (drained && events_.inputDrained) {
        events_.inputDrained();
    }
}

bool JxProcessSession::exited()
{
    std::lock_guard lock(mutex_);
    return pollExitLocked_();
}

bool JxProcessSession::reaped(int& exitCode)
{
    std::lock_guard lock(mutex_);
    if (reaped_) {
        exitCode = exitCode_;
    }
    return reaped_;
}

bool JxProcessSession::waitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        Outcome outcome;
        bool done = false;
        pollfd fds[3];
        nfds_t count = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return false;
            }
            const bool exited = pollExitLocked_();
            for (int which = 0; which < 2; ++which) {
                outcome.output[which] = pullLocked_(which, kOutputCap); // announced later, on the loop
            }
            settleLocked_(outcome);
            // Exited: done once both pipes ended, or nothing is left in them (a
            // grandchild may hold one open for ever). A full stream needs the caller to
            // take output first.
            done = exited && (((!streams_[0].fd || streams_[0].ended) && (!streams_[1].fd || streams_[1].ended)) ||
                              !bytesLeftLocked_());
            if (!exited) {
                fds[count++] = {pidfd_.get(), POLLIN, 0};
            }
            for (const Stream& s : streams_) {
                if (s.fd && !s.ended && s.unread() < kOutputCap) {
                    fds[count++] = {s.fd.get(), POLLIN, 0};
                }
            }
        }
        finish_(outcome);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (done || left.count() <= 0 || count == 0) {
            return done;
        }
        (void)::poll(fds, count, static_cast<int>(left.count()));
    }
}

void JxProcessSession::stop()
{
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (Stream& s : streams_) {
            ids.push_back(s.watch);
            s.watch = 0;
            s.parked = false;
            s.buffer.clear(); // unread output is discarded
            s.head = 0;
        }
        ids.push_back(exitWatch_);
        ids.push_back(drainWatch_);
        ids.push_back(inputWatch_);
        exitWatch_ = drainWatch_ = inputWatch_ = 0;
    }
    for (const std::uint64_t id : ids) {
        unwatchFd_(id); // waits for a callback running on another thread
    }
    std::lock_guard lock(mutex_);
    input_.reset(); // end of input: a child reading it may end by itself
    inQueue_.clear();
    inHead_ = 0;
}

bool JxProcessSession::waitForExitDropping(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::lock_guard lock(mutex_); // stopped: no callback runs any more
    for (;;) {
        if (pollExitLocked_()) {
            return true;
        }
        for (int which = 0; which < 2; ++which) {
            Stream& s = streams_[which];
            (void)pullLocked_(which, kTurnBudget);
            s.buffer.clear();
            s.head = 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return pollExitLocked_();
        }
        pollfd fds[3] = {{pidfd_.get(), POLLIN, 0}};
        nfds_t count = 1;
        for (const Stream& s : streams_) {
            if (s.fd && !s.ended) {
                fds[count++] = {s.fd.get(), POLLIN, 0};
            }
        }
        (void)::poll(fds, count, static_cast<int>(left.count()));
    }
}

void JxProcessSession::dropOutputFor(int timeoutMs)
{
    std::lock_guard lock(mutex_); // stopped: no callback runs any more
    pollfd fds[2];
    nfds_t count = 0;
    for (int which = 0; which < 2; ++which) {
        Stream& s = streams_[which];
        (void)pullLocked_(which, kTurnBudget);
        s.buffer.clear();
        s.head = 0;
        if (s.fd && !s.ended)
            fds[count++] = {s.fd.get(), POLLIN, 0};
    }
    (void)::poll(count > 0 ? fds : nullptr, count, std::max(timeoutMs, 0));
}

void JxProcessSession::closePipes()
{
    std::lock_guard lock(mutex_);
    for (Stream& s : streams_) {
        s.fd.reset();
    }
    drainTimer_.reset();
}

} // namespace jx::detail
