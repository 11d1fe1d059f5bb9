// JxProcess.cpp: start, watcher threads, notifications on the owner thread, stop.
#include "core/io/JxProcess.h"

#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"
#include "core/os/Pipe.h"
#include "core/os/SystemError.h"
#include "core/os/ThreadSetup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace jx {

namespace {

constexpr const char* kProcessLog = "jx.core.io.jxprocess";
constexpr std::size_t kReadChunk = 256 * 1024;
// How long the exit report waits for the readers to reach the end of their pipes while
// nothing is left to read: a grandchild may keep a pipe open for ever. While bytes still
// wait (a reader not scheduled yet) it waits on, up to the cap.
constexpr auto kDrainBound = std::chrono::milliseconds(200);
constexpr auto kDrainCap = std::chrono::seconds(5);
// A buffer is compacted once this much of it was taken and the taken part is its larger
// half, so taking small pieces stays linear.
constexpr std::uint64_t kCompactAt = 64 * 1024;

// Counts a read from its syscall until its bytes are in the buffer.
class InFlight {
public:
    explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
    ~InFlight() { --count_; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::atomic<int>& count_;
};

} // namespace

struct JxProcess::Session {
    jx::os::CancelEvent cancel;
    jx::os::FileHandle readEnds[2];
    jx::os::FileHandle pidfd;
    std::atomic<bool> stopped{false};
    std::atomic<int> readsInFlight{0}; // bytes out of a pipe, not in a buffer yet
    std::mutex doneMutex; // readers reaching their end
    std::condition_variable doneCondition;
    int readersLeft = 0;

    // Standard input: the write end (non-blocking) and what waits to go through it.
    std::mutex inMutex;
    std::condition_variable inCondition;
    jx::os::CancelEvent inputCancel; // ends the writer's wait for room
    jx::os::FileHandle stdinWrite;
    std::string inQueue;
    std::size_t inHead = 0;
    bool inClosed = false; // the child closed its input, or a write failed
    bool writerStarted = false;

    // Waits (bounded as the exit report does) until both readers saw their end.
    void waitForReaders()
    {
        std::unique_lock lock(doneMutex);
        const auto cap = std::chrono::steady_clock::now() + kDrainCap;
        while (!doneCondition.wait_for(lock, kDrainBound, [this] { return readersLeft == 0 || stopped.load(); }) &&
               std::chrono::steady_clock::now() < cap && outputLeft()) {
        }
    }

    // Bytes of the child still on their way: in a pipe, or read and not yet buffered.
    bool outputLeft() const
    {
        if (readsInFlight.load() > 0) {
            return true;
        }
        for (const auto& end : readEnds) {
            int bytes = 0;
            if (end && ::ioctl(end.get(), FIONREAD, &bytes) == 0 && bytes > 0) {
                return true;
            }
        }
        return false;
    }
};

JxProcess::JxProcess(JxObject* parent) : JxIODevice(parent)
{
    jx::os::ignoreBrokenPipe(); // a write to a dead child's input must not kill us
}

JxProcess::~JxProcess()
{
    if (isOpen()) {
        shutdown_(0, false);
    }
    alive_.reset();
}

bool JxProcess::start(const JxString& program, const std::vector<JxString>& arguments, std::uint32_t flags,
                      const JxString& workingDirectory)
{
    if (isOpen()) {
        JX_LOG_WARNING(kProcessLog) << "Process already running!";
        return false;
    }
    exited_ = false;
    active_ = false;
    for (int i = 0; i < 2; ++i) {
        pending_[i] = false;
        std::lock_guard lock(outMutex_[i]);
        buffers_[i].clear();
        heads_[i] = 0;
    }
    if (flags & kRunAsAdministrator) {
        JX_LOG_ERROR(kProcessLog) << "runAsAdmin is not supported on this platform";
        JX_LOG_ERROR(kProcessLog) << "Failed to start process!";
        return false;
    }
    jx::os::SpawnRequest request;
    request.program = program;
    request.argv.push_back(program);
    for (const auto& arg : arguments) {
        request.argv.push_back(arg);
    }
    request.workingDirectory = workingDirectory;
    request.detached = (flags & kDetachedProcess) != 0;
    request.redirect = !request.detached;
    request.attached = !request.detached;
    request.suspended = (flags & kCreateSuspended) != 0;
    auto session = request.detached ? nullptr : std::make_shared<Session>();
    if (session && (!session->cancel.valid() || !session->inputCancel.valid())) {
        JX_LOG_ERROR(kProcessLog) << jx::os::detail::callError("eventfd", errno);
        JX_LOG_ERROR(kProcessLog) << "Failed to create pipes!";
        return false;
    }
    jx::os::SpawnedChild child;
    std::string error;
    if (!jx::os::spawnChild(request, child, error)) {
        JX_LOG_ERROR(kProcessLog) << error;
        JX_LOG_ERROR(kProcessLog) << "Failed to start process!";
        return false;
    }
    flags_ = flags;
    pid_ = child.pid;
    stopRequested_ = false;
    if (session) {
        session_ = std::move(session);
        session_->pidfd = std::move(child.pidfd);
        session_->readEnds[0] = std::move(child.stdoutRead);
        session_->readEnds[1] = std::move(child.stderrRead);
        session_->stdinWrite = std::move(child.stdinWrite);
        // Ours alone (the child holds the read end): writes queue instead of blocking.
        if (session_->stdinWrite) {
            const int fd = session_->stdinWrite.get();
            (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    running_ = true;
    exited_ = false;
    active_ = true;
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    if (session_) {
        startWatchers_(generation);
    }
    deviceOpened();
    return true;
}

void JxProcess::startWatchers_(std::uint64_t generation)
{
    const std::weak_ptr<int> alive = alive_;
    std::shared_ptr<Session> s = session_;
    s->readersLeft = (s->readEnds[0] ? 1 : 0) + (s->readEnds[1] ? 1 : 0);
    for (int i = 0; i < 2; ++i) {
        if (s->readEnds[i]) {
            watchers_[i] = std::thread([this, s, i, generation, alive] { readPipeLoop_(s, i, generation, alive); });
        }
    }
    if (s->pidfd) {
        watchers_[2] = std::thread([this, s, generation, alive] { waitForProcessExitLoop_(s, generation, alive); });
    }
}

// Touches the device only while the session is not stopped: a stop either joins this
// thread first or runs on it (then the device may be gone once a task returns).
void JxProcess::readPipeLoop_(const std::shared_ptr<Session>& s, int which, std::uint64_t generation,
                              const std::weak_ptr<int>& alive)
{
    jx::os::prepareThreadForCrashReports();
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        const std::uint64_t room = waitForRoom_(*s, which);
        if (!jx::os::waitReadableOrCancel(s->readEnds[which].get(), s->cancel, -1)) {
            break; // cancelled
        }
        const InFlight inFlight(s->readsInFlight);
        const ssize_t n = ::read(s->readEnds[which].get(), chunk.data(), static_cast<std::size_t>(room));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            if (n < 0 && errno != EBADF) {
                JX_LOG_ERROR(kProcessLog) << "ReadFile failed on " << (which == 0 ? "stdout" : "stderr") << ": "
                                          << errno;
            }
            break; // end of data, cancelled, or the descriptor is gone
        }
        if (s->stopped.load() || !alive.lock() || generation_.load() != generation) {
            continue; // stale: dropped, reading goes on
        }
        {
            std::lock_guard lock(outMutex_[which]);
            buffers_[which].append(chunk.data(), static_cast<std::uint64_t>(n));
        }
        bool expected = false;
        if (pending_[which].compare_exchange_strong(expected, true)) {
            const std::uint64_t serial = this->serial();
            postToOwnerThread_([this, alive, serial, generation, which] {
                if (!alive.lock() || !JxObject::isAlive(this, serial) || generation_.load() != generation) {
                    return;
                }
                announceOutput_(which);
            });
        }
    }
    {
        std::lock_guard lock(s->doneMutex);
        --s->readersLeft;
    }
    s->doneCondition.notify_all();
}

std::uint64_t JxProcess::waitForRoom_(const Session& s, int which)
{
    if (s.stopped.load()) {
        return kReadChunk; // read on and drop: the device may be gone
    }
    std::unique_lock lock(outMutex_[which]);
    room_[which].wait(lock, [&] { return s.stopped.load() || unread_(which) < kOutputCap; });
    return s.stopped.load() ? kReadChunk : std::min<std::uint64_t>(kReadChunk, kOutputCap - unread_(which));
}

void JxProcess::announceOutput_(int which)
{
    pending_[which] = false;
    if (which == 0) {
        readyRead();
        readyReadStdOut();
    } else {
        readyReadStdErr();
    }
}

void JxProcess::waitForProcessExitLoop_(const std::shared_ptr<Session>& s, std::uint64_t generation,
                                        const std::weak_ptr<int>& alive)
{
    jx::os::prepareThreadForCrashReports();
    int exitCode = 0;
    if (!jx::os::waitChildExit(s->pidfd.get(), s->cancel.fd(), exitCode)) {
        const int err = errno;
        if (!s->cancel.isSet()) {
            JX_LOG_ERROR(kProcessLog) << "WaitForSingleObject failed: " << err;
        }
        return; // cancelled by a stop, which reaps the child itself
    }
    if (s->stopped.load()) {
        return;
    }
    exited_ = true;
    // The child's last output first: wait (bounded) until both readers saw their end.
    s->waitForReaders();
    if (s->stopped.load() || !active_.load()) {
        return;
    }
    const std::uint64_t serial = this->serial();
    postToOwnerThread_([this, alive, serial, generation, exitCode] {
        if (!alive.lock() || !JxObject::isAlive(this, serial)) {
            return;
        }
        deliverExit_(generation, exitCode);
    });
}

void JxProcess::deliverExit_(std::uint64_t generation, int exitCode)
{
    if (generation_.load() != generation || !active_.load()) {
        return;
    }
    // Bytes already buffered are announced before the exit, so a handler that closes
    // the device on processTerminated has seen them all.
    for (int which = 0; which < 2; ++which) {
        bool buffered = false;
        {
            std::lock_guard lock(outMutex_[which]);
            buffered = unread_(which) > 0;
        }
        if (buffered) {
            const std::uint64_t serial = this->serial();
            announceOutput_(which);
            if (!JxObject::isAlive(this, serial) || generation_.load() != generation) {
                return; // a handler destroyed or stopped the device
            }
        }
    }
    processTerminated(exitCode);
}

void JxProcess::postToOwnerThread_(std::function<void()> task)
{
    using jx::atomic::PostAdmission;
    using jx::atomic::Thread;
    // Kept: a notification must not be lost to a full fiber pool.
    if (Thread* owner = thread(); owner && Thread::isAlive(owner)) {
        (void)owner->post(std::move(task), PostAdmission::Kept);
        return;
    }
    if (Thread* fallback = Thread::fallback(); fallback && Thread::isAlive(fallback)) {
        (void)fallback->post(std::move(task), PostAdmission::Kept);
        return;
    }
    task();
}

void JxProcess::close() { shutdown_(0, false); }

bool JxProcess::isOpen() const { return running_; }

void JxProcess::requestStop_()
{
    if (!isOpen() || stopRequested_ || !session_ || exited_.load() ||
        jx::os::waitChildExitFor(session_->pidfd.get(), 0)) {
        return; // nothing to ask: it ended on its own
    }
    stopRequested_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    jx::os::signalChildGroup(session_->pidfd.get(), pid_, SIGTERM);
}

int JxProcess::stopGraceLeftMs_() const
{
    if (!stopRequested_) {
        return kStopGraceMs;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopDeadline_ -
                                                                            std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kStopGraceMs));
}

bool JxProcess::waitForExit_(int timeoutMs)
{
    if (!isOpen() || !session_ || !session_->pidfd) {
        return false;
    }
    Session& s = *session_;
    if (!jx::os::waitChildExitFor(s.pidfd.get(), timeoutMs)) {
        return false;
    }
    // Exited: done once the readers saw their ends, or nothing is left in the pipes for
    // them (a grandchild may hold a pipe open for ever). A reader waiting for room needs
    // the caller to take output first, so this wait stays short.
    std::unique_lock lock(s.doneMutex);
    const auto bound = std::min(std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                std::chrono::duration_cast<std::chrono::milliseconds>(kDrainBound));
    return s.doneCondition.wait_for(lock, bound, [&s] { return s.readersLeft == 0; }) || !s.outputLeft();
}

void JxProcess::shutdown_(int mode, bool keepChild)
{
    if (!isOpen()) {
        JX_LOG_WARNING(kProcessLog) << "Process not running!";
        return;
    }
    active_ = false;
    generation_.fetch_add(1);
    pending_[0] = false;
    pending_[1] = false;
    const std::shared_ptr<Session> s = std::move(session_); // null for a detached child
    lastStop_ = StopReport{s && !keepChild ? StopOutcome::Killed : StopOutcome::Kept, 0};
    if (s) {
        s->stopped = true;
        // Readers waiting for room read on and drop from now on, so a child that prints
        // while it winds down never blocks on a full pipe.
        for (int i = 0; i < 2; ++i) {
            std::lock_guard lock(outMutex_[i]);
            room_[i].notify_all();
        }
        // End of input first: a child reading it may end by itself. The writer goes
        // before its descriptor does.
        s->inputCancel.set();
        s->inCondition.notify_all();
        if (watchers_[3].joinable()) {
            watchers_[3].join();
        }
        {
            std::lock_guard lock(s->inMutex);
            s->stdinWrite.reset();
            s->inQueue.clear();
            s->inHead = 0;
        }
        if (!keepChild) {
            const bool exitedBefore = exited_.load() || jx::os::waitChildExitFor(s->pidfd.get(), 0);
            if (exitedBefore) {
                lastStop_.outcome = stopRequested_ ? StopOutcome::Terminated : StopOutcome::AlreadyExited;
            } else if (mode == 1) {
                if (!stopRequested_) {
                    stopRequested_ = true;
                    stopDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
                    jx::os::signalChildGroup(s->pidfd.get(), pid_, SIGTERM);
                }
                if (jx::os::waitChildExitFor(s->pidfd.get(), stopGraceLeftMs_())) {
                    lastStop_.outcome = StopOutcome::Terminated;
                }
            }
            // The whole group, also after the child's own exit: what it left in its job
            // goes. The child is not reaped yet, so its pid names nobody else.
            jx::os::killChildGroup(s->pidfd.get(), pid_);
        }
    }
    if (s) {
        s->cancel.set(); // readers end even while a grandchild holds a pipe open
    }
    for (auto& watcher : watchers_) {
        if (!watcher.joinable()) {
            continue;
        }
        if (watcher.get_id() == std::this_thread::get_id()) {
            watcher.detach();
        } else {
            watcher.join();
        }
    }
    if (s && s->pidfd) {
        int exitCode = 0;
        if (!keepChild || exited_.load()) {
            if (jx::os::reapChild(s->pidfd.get(), exitCode)) { // killed or exited: short
                lastStop_.exitCode = exitCode;
            }
        } else {
            jx::os::reapInBackground(std::move(s->pidfd)); // kept: no zombie when it ends
        }
    }
    pid_ = -1;
    running_ = false;
    exited_ = false;
    flags_ = 0;
    stopRequested_ = false;
    for (int i = 0; i < 2; ++i) {
        std::lock_guard lock(outMutex_[i]);
        buffers_[i].clear(); // unread output is discarded
        heads_[i] = 0;
    }
    deviceClosed();
    processFinished();
}

JxString JxProcess::take_(int which, std::uint64_t maxSize)
{
    std::unique_lock lock(outMutex_[which]);
    JxByteArray& buffer = buffers_[which];
    std::uint64_t& head = heads_[which];
    const bool wasFull = unread_(which) >= kOutputCap;
    std::uint64_t n = unread_(which);
    if (maxSize > 0 && maxSize < n) {
        n = maxSize;
    }
    JxString out(buffer.constData() + head, buffer.constData() + head + n);
    head += n;
    if (head == buffer.size()) {
        buffer.clear();
        head = 0;
    } else if (head >= kCompactAt && head * 2 >= buffer.size()) {
        buffer.remove(0, static_cast<int>(head)); // the buffer holds at most kOutputCap
        head = 0;
    }
    if (wasFull && n > 0) {
        lock.unlock();
        room_[which].notify_all();
    }
    return out;
}

JxString JxProcess::read(std::uint64_t maxSize) { return take_(0, maxSize); }

JxString JxProcess::readStdErr(std::uint64_t maxSize) { return take_(1, maxSize); }

bool JxProcess::write(const JxString& data)
{
    Session* s = session_.get();
    if (s == nullptr) {
        return false; // nothing to write to: stopped, detached or refused
    }
    std::lock_guard lock(s->inMutex);
    if (!s->stdinWrite || s->inClosed) {
        return false;
    }
    if (data.empty()) {
        return true;
    }
    std::size_t done = 0;
    if (s->inHead == s->inQueue.size()) { // nothing queued: try at once
        while (done < data.size()) {
            const ssize_t n = ::write(s->stdinWrite.get(), data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                if (errno != EPIPE) {
                    JX_LOG_ERROR(kProcessLog) << "WriteFile(stdin) failed: " << errno;
                }
                s->inClosed = true;
                return false;
            }
        }
    }
    if (done == data.size()) {
        return true;
    }
    if (s->inHead == s->inQueue.size()) {
        s->inQueue.clear();
        s->inHead = 0;
    }
    s->inQueue.append(data.data() + done, data.size() - done);
    if (!s->writerStarted) {
        s->writerStarted = true;
        watchers_[3] = std::thread([session = session_] { writeInputLoop_(session); });
    }
    s->inCondition.notify_all();
    return true;
}

// Touches only the session: it needs no device.
void JxProcess::writeInputLoop_(const std::shared_ptr<Session>& s)
{
    jx::os::prepareThreadForCrashReports();
    std::unique_lock lock(s->inMutex);
    for (;;) {
        s->inCondition.wait(lock, [&s] { return s->stopped.load() || s->inHead < s->inQueue.size(); });
        if (s->stopped.load() || !s->stdinWrite) {
            return;
        }
        const ssize_t n = ::write(s->stdinWrite.get(), s->inQueue.data() + s->inHead, s->inQueue.size() - s->inHead);
        if (n > 0) {
            s->inHead += static_cast<std::size_t>(n);
            if (s->inHead == s->inQueue.size()) {
                s->inQueue.clear();
                s->inHead = 0;
            } else if (s->inHead >= kCompactAt && s->inHead * 2 >= s->inQueue.size()) {
                s->inQueue.erase(0, s->inHead);
                s->inHead = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            const int fd = s->stdinWrite.get();
            lock.unlock(); // the owner may queue more meanwhile; a stop closes fd only after joining us
            (void)jx::os::waitWritableOrCancel(fd, s->inputCancel, -1);
            lock.lock();
            continue;
        }
        if (errno != EPIPE) {
            JX_LOG_ERROR(kProcessLog) << "WriteFile(stdin) failed: " << errno;
        }
        s->inClosed = true; // the child closed its input: what waits is dropped
        s->inQueue.clear();
        s->inHead = 0;
        return;
    }
}

JxString JxProcess::quoteArgument_(const JxString& argument)
{
    if (argument.empty()) {
        return JxString("\"\"");
    }
    if (argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    JxString out("\"");
    std::size_t slashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

void JxProcess::deviceOpened() { emitSignal_("deviceOpened", &JxProcess::deviceOpened); }
void JxProcess::readyReadStdOut() { emitSignal_("readyReadStdOut", &JxProcess::readyReadStdOut); }
void JxProcess::readyReadStdErr() { emitSignal_("readyReadStdErr", &JxProcess::readyReadStdErr); }
void JxProcess::processTerminated(int exitCode)
{
    emitSignal_("processTerminated", &JxProcess::processTerminated, exitCode);
}
void JxProcess::deviceClosed() { emitSignal_("deviceClosed", &JxProcess::deviceClosed); }
void JxProcess::processFinished() { emitSignal_("processFinished", &JxProcess::processFinished); }

} // namespace jx
