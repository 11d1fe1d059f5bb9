// JxProcess.cpp: start, notifications on the owner thread, stop.
#include "core/io/JxProcess.h"

#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/BrokenPipe.h"
#include "core/os/ChildProcess.h"
#include "core/runtime/JxCoreApplication.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace jx {

namespace {

constexpr const char* kProcessLog = "jx.core.io.jxprocess";

} // namespace

JxProcess::JxProcess(JxObject* parent) : JxIODevice(parent)
{
    jx::os::ignoreBrokenPipe(); // a write to a dead child's input must not kill us
}

JxProcess::~JxProcess()
{
    if (isOpen()) {
        shutdown_(detail::ProcessStopKey(), 0, false);
    }
    alive_.reset();
}

detail::JxProcessSession::Loop JxProcess::loopForStart_()
{
    detail::JxProcessSession::Loop loop;
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        loop.dispatcher = &app->ioDispatcher();
        loop.poster = app->ioDispatcher().loopPoster();
        loop.app = app;
        loop.appInstance = app->instanceId();
        loop.appThread = std::this_thread::get_id();
        return loop;
    }
    if (!ownDispatcher_) {
        ownDispatcher_ = std::make_unique<JxIoDispatcher>();
    }
    loop.dispatcher = ownDispatcher_.get(); // an empty poster: drains on the waiter thread
    return loop;
}

bool JxProcess::start(const JxString& program, const std::vector<JxString>& arguments, std::uint32_t flags,
                      const JxString& workingDirectory)
{
    if (isOpen()) {
        JX_LOG_WARNING(kProcessLog) << "Process already running!";
        return false;
    }
    active_ = false;
    pending_[0] = false;
    pending_[1] = false;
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
    request.parentDeathSignal = parentDeathSignal_;
    request.suspended = (flags & kCreateSuspended) != 0;
    request.announceChannel = announceChannel_;
    request.announceText = announceText_;
    request.announceTail = announceTail_;
    request.retractText = retractText_;
    startAnnounced_ = false;
    jx::os::SpawnedChild child;
    if (const jx::os::Status started = jx::os::spawnChild(request, child); !started) {
        JX_LOG_ERROR(kProcessLog) << started.text();
        JX_LOG_ERROR(kProcessLog) << "Failed to start process!";
        return false;
    }
    flags_ = flags;
    pid_ = child.pid;
    startAnnounced_ = child.announced;
    stopRequested_ = false;
    running_ = true;
    active_ = true;
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    if (!request.detached) {
        // Called on the loop that watches (or the waiter thread); they only post.
        const std::weak_ptr<int> alive = alive_;
        const std::uint64_t serial = this->serial();
        detail::JxProcessSession::Events events;
        events.output = [this, alive, serial, generation](int which) {
            bool expected = false;
            if (!pending_[which].compare_exchange_strong(expected, true)) {
                return; // one notification queued at a time takes all that is buffered
            }
            postToOwnerThread_([this, alive, serial, generation, which] {
                if (!alive.lock() || !JxObject::isAlive(this, serial) || generation_.load() != generation) {
                    return;
                }
                announceOutput_(which);
            });
        };
        events.inputDrained = [this, alive, serial, generation] {
            postToOwnerThread_([this, alive, serial, generation] {
                if (!alive.lock() || !JxObject::isAlive(this, serial) || generation_.load() != generation) {
                    return;
                }
                writeFinished();
            });
        };
        events.exited = [this, alive, serial, generation](int exitCode) {
            postExitToOwnerThread_([this, alive, serial, generation, exitCode] {
                if (!alive.lock() || !JxObject::isAlive(this, serial)) {
                    return;
                }
                deliverExit_(generation, exitCode);
            });
        };
        session_ = std::make_shared<detail::JxProcessSession>(std::move(child), loopForStart_(), std::move(events));
        session_->setReapAtExit(reapAtExit_);
        if (!session_->watch()) {
            // Nothing would report it: ended at once, as a refused start.
            JX_LOG_ERROR(kProcessLog) << "Failed to start process!";
            const std::shared_ptr<detail::JxProcessSession> s = std::move(session_);
            s->stop();
            jx::os::killChildGroup(s->pidfd(), pid_);
            s->closePipes();
            int exitCode = 0;
            (void)jx::os::reapChild(s->pidfd(), exitCode);
            generation_.fetch_add(1);
            running_ = false;
            active_ = false;
            pid_ = -1;
            flags_ = 0;
            return false;
        }
    }
    deviceOpened();
    return true;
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

void JxProcess::deliverExit_(std::uint64_t generation, int exitCode)
{
    if (generation_.load() != generation || !active_.load() || !session_) {
        return;
    }
    // Bytes already buffered are announced before the exit, so a handler that closes
    // the device on processTerminated has seen them all.
    for (int which = 0; which < 2; ++which) {
        if (session_->buffered(which)) {
            const std::uint64_t serial = this->serial();
            announceOutput_(which);
            if (!JxObject::isAlive(this, serial) || generation_.load() != generation || !session_) {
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

void JxProcess::postExitToOwnerThread_(std::function<void()> task)
{
    using jx::atomic::Thread;
    // On the owner's own loop (the usual case): lane 1, kept.
    Thread* owner = thread();
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app != nullptr && owner != nullptr && Thread::sameThread(owner, Thread::current()) &&
        app->postKeptOnLane(std::move(task), 1)) {
        return;
    }
    if (task) {
        postToOwnerThread_(std::move(task));
    }
}

void JxProcess::close() { shutdown_(detail::ProcessStopKey(), 0, false); }

bool JxProcess::isOpen() const { return running_; }

void JxProcess::setStartAnnouncement(int channel, std::string text, std::string tail, std::string retract)
{
    announceChannel_ = channel;
    announceText_ = std::move(text);
    announceTail_ = std::move(tail);
    retractText_ = std::move(retract);
}

int JxProcess::outputDescriptor(int which) const noexcept
{
    return session_ != nullptr && (which == 0 || which == 1) ? session_->outputFd(which) : -1;
}

void JxProcess::requestStop()
{
    if (!isOpen() || stopRequested_ || !session_) {
        return;
    }
    // A stop gives the group its grace, whether the leader has ended or not.
    session_->setReapAtExit(false);
    if (session_->exited()) {
        return; // nothing to ask: it ended on its own
    }
    stopRequested_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    jx::os::signalChildGroup(session_->pidfd(), pid_, SIGTERM);
}

int JxProcess::stopGraceLeftMs() const
{
    if (!stopRequested_) {
        return kStopGraceMs;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopDeadline_ -
                                                                            std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kStopGraceMs));
}

bool JxProcess::waitForExit(int timeoutMs)
{
    return isOpen() && session_ && session_->waitForExit(timeoutMs);
}

void JxProcess::shutdown_(detail::ProcessStopKey, int mode, bool keepChild)
{
    if (!isOpen()) {
        JX_LOG_WARNING(kProcessLog) << "Process not running!";
        return;
    }
    active_ = false;
    generation_.fetch_add(1);
    pending_[0] = false;
    pending_[1] = false;
    const std::shared_ptr<detail::JxProcessSession> s = std::move(session_); // null for a detached child
    lastStop_ = StopReport{s && !keepChild ? StopOutcome::Killed : StopOutcome::Kept, 0};
    if (s) {
        // No watch runs from here on, and the input is closed first: a child reading it
        // may end by itself.
        s->stop();
        const bool exitedBefore = s->exited();
        int reapedCode = 0;
        const bool reapedBefore = s->reaped(reapedCode); // its group went with it
        if (!keepChild && !reapedBefore) {
            if (exitedBefore) {
                lastStop_.outcome = stopRequested_ ? StopOutcome::Terminated : StopOutcome::AlreadyExited;
            } else if (mode == 1) {
                if (!stopRequested_) {
                    stopRequested_ = true;
                    stopDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
                    jx::os::signalChildGroup(s->pidfd(), pid_, SIGTERM);
                }
                // What it prints while it winds down is read and dropped, so a full
                // pipe never holds it back.
                if (s->waitForExitDropping(stopGraceLeftMs())) {
                    lastStop_.outcome = StopOutcome::Terminated;
                }
            }
            if (mode == 1 && stopRequested_) {
                waitForGroupDropping_(*s);
            }
            // The whole group, also after the child's own exit: what it left in its job
            // goes once its grace is over. The child is not reaped yet, so its pid names
            // nobody else.
            jx::os::killChildGroup(s->pidfd(), pid_);
        }
        s->closePipes(); // a grandchild may hold them open
        int exitCode = 0;
        if (reapedBefore) {
            lastStop_.outcome = StopOutcome::AlreadyExited;
            lastStop_.exitCode = reapedCode;
        } else if (!keepChild || exitedBefore) {
            if (jx::os::reapChild(s->pidfd(), exitCode)) { // killed or exited: short
                lastStop_.exitCode = exitCode;
            }
        } else {
            jx::os::reapInBackground(s->releasePidfd()); // kept: no zombie when it ends
        }
    }
    pid_ = -1;
    running_ = false;
    flags_ = 0;
    stopRequested_ = false;
    deviceClosed();
    processFinished();
}

void JxProcess::waitForGroupDropping_(detail::JxProcessSession& session)
{
    // The leader's exit is not the job's: a wrapper's server or a background child
    // gets the rest of the grace to wind down.
    constexpr int kGroupPollMs = 10;
    for (;;) {
        const int left = stopGraceLeftMs();
        if (left <= 0 || !jx::os::groupHasLiveMembers(pid_)) {
            return;
        }
        session.dropOutputFor(std::min(left, kGroupPollMs));
    }
}

JxString JxProcess::read(std::uint64_t maxSize) { return session_ ? session_->take(0, maxSize) : JxString(); }

JxString JxProcess::readStdErr(std::uint64_t maxSize) { return session_ ? session_->take(1, maxSize) : JxString(); }

bool JxProcess::write(const JxString& data)
{
    std::uint64_t taken = 0;
    return session_ && session_->write(data, true, taken) && taken == data.size();
}

std::uint64_t JxProcess::writeSome(const JxString& data)
{
    std::uint64_t taken = 0;
    return session_ && session_->write(data, false, taken) ? taken : 0;
}

std::uint64_t JxProcess::bytesToWrite() const { return session_ ? session_->inputQueued() : 0; }

JxString JxProcess::quoteArgument(const JxString& argument)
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
void JxProcess::writeFinished() { emitSignal_("writeFinished", &JxProcess::writeFinished); }

} // namespace jx
