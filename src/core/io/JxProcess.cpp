// JxProcess.cpp: start, watcher threads, notifications on the owner thread, stop.
#include "core/io/JxProcess.h"

#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/os/FileIo.h"
#include "core/os/Pipe.h"
#include "core/os/SystemError.h"
#include "core/os/ThreadSetup.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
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
    if (session && !session->cancel.valid()) {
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
    {
        std::lock_guard lock(inMutex_);
        stdinWrite_ = std::move(child.stdinWrite);
    }
    if (session) {
        session_ = std::move(session);
        session_->pidfd = std::move(child.pidfd);
        session_->readEnds[0] = std::move(child.stdoutRead);
        session_->readEnds[1] = std::move(child.stderrRead);
    }
    program_ = program;
    arguments_ = arguments;
    workingDirectory_ = workingDirectory;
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
        if (!jx::os::waitReadableOrCancel(s->readEnds[which].get(), s->cancel, -1)) {
            break; // cancelled
        }
        const InFlight inFlight(s->readsInFlight);
        const ssize_t n = ::read(s->readEnds[which].get(), chunk.data(), chunk.size());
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
    {
        std::unique_lock lock(s->doneMutex);
        const auto cap = std::chrono::steady_clock::now() + kDrainCap;
        while (!s->doneCondition.wait_for(lock, kDrainBound,
                                          [&s] { return s->readersLeft == 0 || s->stopped.load(); }) &&
               std::chrono::steady_clock::now() < cap && s->outputLeft()) {
        }
    }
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
            buffered = buffers_[which].size() > 0;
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

void JxProcess::shutdown_(int mode, bool keepChild)
{
    (void)mode; // SIGKILL has no exit code of our choosing
    if (!isOpen()) {
        JX_LOG_WARNING(kProcessLog) << "Process not running!";
        return;
    }
    active_ = false;
    generation_.fetch_add(1);
    pending_[0] = false;
    pending_[1] = false;
    const std::shared_ptr<Session> s = std::move(session_); // null for a detached child
    if (s) {
        s->stopped = true;
        if (!keepChild) {
            // The whole group, also after the child's own exit: what it left in its job
            // goes. The child is not reaped yet, so its pid names nobody else.
            jx::os::killChildGroup(s->pidfd.get(), pid_);
        }
    }
    {
        std::lock_guard lock(inMutex_);
        stdinWrite_.reset();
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
            (void)jx::os::reapChild(s->pidfd.get(), exitCode); // killed or exited: short
        } else {
            jx::os::reapInBackground(std::move(s->pidfd)); // kept: no zombie when it ends
        }
    }
    pid_ = -1;
    running_ = false;
    exited_ = false;
    flags_ = 0;
    for (int i = 0; i < 2; ++i) {
        std::lock_guard lock(outMutex_[i]);
        buffers_[i].clear(); // unread output is discarded
    }
    deviceClosed();
    processFinished();
}

JxString JxProcess::take_(int which, std::uint64_t maxSize)
{
    std::lock_guard lock(outMutex_[which]);
    JxByteArray& buffer = buffers_[which];
    std::uint64_t n = buffer.size();
    if (maxSize > 0 && maxSize < n) {
        n = maxSize;
    }
    JxString out(buffer.constData(), buffer.constData() + n);
    if (n == buffer.size()) {
        buffer.clear();
    } else {
        buffer.remove(0, static_cast<int>(n));
    }
    return out;
}

JxString JxProcess::read(std::uint64_t maxSize) { return take_(0, maxSize); }

JxString JxProcess::readStdErr(std::uint64_t maxSize) { return take_(1, maxSize); }

bool JxProcess::write(const JxString& data)
{
    std::lock_guard lock(inMutex_);
    if (!stdinWrite_) {
        return false; // nothing to write to: stopped, detached or refused
    }
    if (data.empty()) {
        return true;
    }
    if (!jx::os::writeAll(stdinWrite_.get(), data.data(), data.size())) {
        if (errno != EPIPE) {
            JX_LOG_ERROR(kProcessLog) << "WriteFile(stdin) failed: " << errno;
        }
        return false;
    }
    return true;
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
