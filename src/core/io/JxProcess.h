// JxProcess.h: a child program with its standard streams piped to this object.
//   auto* p = new jx::JxProcess(parent);
//   jx::JxObject::connect(p, &jx::JxProcess::readyReadStdOut, [p] { log(p->read(0)); });
//   if (!p->start("/usr/bin/env", {"A=1"}, 0, {})) fail();
// The owning thread starts, reads, writes and closes, and receives every signal. No
// thread is started per child: its pidfd and pipes are watched on the loop of the thread
// that starts it (without a loop there, on the process's waiter thread), which reads
// the output and posts the notifications. Start children from a long-lived thread: an
// attached child gets its parent-death signal (SIGKILL unless set) when that thread ends.
//
// Linux mapping of the creation flags: suspended (0x4) stops the child (SIGSTOP) just
// before exec; detached (0x8) is a double fork with setsid, no pipes, no exit report and
// no stop; run as administrator (0x80000000) is refused; other bits are ignored. Each
// attached child leads its own process group, which stands for its job: a stop kills the
// whole group, but a grandchild that calls setsid leaves it.
// Exit codes: the status of a normal exit (0..255), minus the signal number for a death
// by signal (a crash through SIGSEGV reports -11).
//
// Bounds: each output stream buffers at most kOutputCap bytes; past that its pipe is not
// read until the owner takes some, so a child that prints faster than the owner reads
// blocks, as with a pipe to any program. Standard input is queued and written as the
// child reads it, so a write never blocks the owner; the queue holds at most kInputCap
// bytes: past it write refuses and writeSome takes what fits, and writeFinished tells
// when the queue has gone into the pipe.
#pragma once
#include "core/io/JxIODevice.h"
#include "core/io/JxProcessSession.h"

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jx {

class JxProcess;
struct JxProcessTestAccess;
namespace launch {
class LaunchUnit;
class JxLaunchReaper;
} // namespace launch

namespace detail {
// The key of JxProcess::shutdown_: the device itself, the launcher's units and reaper
// (which stop children in a given mode) and the tests make one; everyone else closes.
class ProcessStopKey {
    friend class jx::JxProcess;
    friend class jx::launch::LaunchUnit;
    friend class jx::launch::JxLaunchReaper;
    friend struct jx::JxProcessTestAccess;
    ProcessStopKey() = default;
};
} // namespace detail

class JxProcess : public JxIODevice {
    JX_OBJECT(JxProcess, JxIODevice)

public:
    static constexpr std::uint32_t kCreateSuspended = 0x00000004;
    static constexpr std::uint32_t kDetachedProcess = 0x00000008;
    static constexpr std::uint32_t kRunAsAdministrator = 0x80000000;

    // Unread output each stream holds at most.
    static constexpr std::uint64_t kOutputCap = detail::JxProcessSession::kOutputCap;
    // Standard input queued and not yet taken by the child's pipe holds at most this much.
    static constexpr std::uint64_t kInputCap = detail::JxProcessSession::kInputCap;
    // How long a graceful stop (shutdown_ in mode 1) waits for the child after SIGTERM.
    static constexpr int kStopGraceMs = 2000;

    // How the last shutdown_ ended the child.
    enum class StopOutcome {
        None,          // no stop yet, or the device was not open
        Kept,          // keepChild or detached: left running
        AlreadyExited, // it had ended on its own before the stop
        Terminated,    // it ended within the grace after SIGTERM
        Killed,        // SIGKILL: at once (modes 0 and 2) or once the grace ran out
    };
    struct StopReport {
        StopOutcome outcome = StopOutcome::None;
        int exitCode = 0; // when it ended: as processTerminated would have reported it
    };

    explicit JxProcess(JxObject* parent = nullptr);
    // Stops a running child (deviceClosed, processFinished), then silences queued work.
    ~JxProcess() override;

    // Starts program with arguments (argv[0] is the program). False with an error line:
    // "Process already running!" while open, a bad program, argument or directory.
    [[nodiscard]] bool start(const JxString& program, const std::vector<JxString>& arguments,
                             std::uint32_t flags = 0, const JxString& workingDirectory = {});
    // shutdown_(0, false).
    void close() override;
    // Takes up to maxSize bytes (0: all) of standard output / standard error.
    JxString read(std::uint64_t maxSize) override;
    JxString readStdErr(std::uint64_t maxSize);
    using JxIODevice::write;
    // Queues data for the child's standard input and returns at once; the bytes go out
    // as the child reads them. False with nothing queued when there is no input (stopped,
    // detached, refused start) or the child closed it (silently for a broken pipe), and
    // when the queue would pass kInputCap (wait for writeFinished, or use writeSome).
    [[nodiscard]] bool write(const JxString& data) override;
    // As write, taking the front of data that fits under kInputCap; the bytes taken (0
    // when the queue is full or there is no input).
    [[nodiscard]] std::uint64_t writeSome(const JxString& data);
    // Standard input queued and not yet in the child's pipe.
    std::uint64_t bytesToWrite() const;
    bool isOpen() const override;

    // Stops and releases everything; keepChild leaves the child running. Mode 1 is the
    // graceful stop: SIGTERM to the child's group (unless requestStop sent it), up to
    // kStopGraceMs for the whole group to end, then SIGKILL to what is left of it; modes
    // 0 and 2 kill the group at once. Unread output is discarded. Blocks the calling
    // thread for the grace at most.
    void shutdown_(detail::ProcessStopKey, int mode, bool keepChild);
    // Sends SIGTERM to a running attached child's group once and starts the grace that a
    // following shutdown_ in mode 1 waits out: a caller stopping several children asks
    // them all first, so they share one grace.
    void requestStop();
    // Waits up to timeoutMs until the child has exited and its last output is buffered
    // (or nothing is left in its pipes); true then. No signal is emitted meanwhile: take
    // the output with read and readStdErr between calls, since a full stream holds the
    // rest back. False when not open.
    [[nodiscard]] bool waitForExit(int timeoutMs);
    // Milliseconds left of the grace requestStop started; kStopGraceMs before it.
    int stopGraceLeftMs() const;
    const StopReport& lastStop() const noexcept { return lastStop_; }

    // The signal a child started from now on gets when the starting thread ends: SIGKILL
    // unless set; 0 sends none (a guard of the caller's ends it instead).
    void setParentDeathSignal(int signal) noexcept { parentDeathSignal_ = signal; }
    // From the next start on, a child that ends by itself (not asked to stop) is reaped,
    // and what it left in its group killed, in the loop turn that finds its exit rather
    // than when processTerminated is handled: a supervisor of many children leaves no
    // zombie waiting behind its other work. Off unless set; only with a loop.
    void setReapAtExit(bool on) noexcept { reapAtExit_ = on; }
    // The next start's child sends itself to a helper just before exec (see
    // os::SpawnRequest::announceChannel): text, its pid, tail, its output pipes. A
    // channel of -1 turns it off. Each start reports whether it went out. When the exec
    // fails after it went out, the child sends retract, its pid and a newline.
    void setStartAnnouncement(int channel, std::string text, std::string tail, std::string retract = {});
    bool startAnnounced() const noexcept { return startAnnounced_; }

    int processId() const noexcept { return pid_; }
    // The read end of a running child's output pipe (0 standard output, 1 standard
    // error), for a helper that must hold it; -1 when there is none. Stays ours.
    int outputDescriptor(int which) const noexcept;
    std::uint32_t flags() const noexcept { return flags_; }
    // One argument as a command line would show it (for log lines only; no shell runs).
    static JxString quoteArgument(const JxString& argument);

    // Signals.
    void deviceOpened();
    void readyReadStdOut();
    void readyReadStdErr();
    void processTerminated(int exitCode);
    void deviceClosed();
    void processFinished();
    // Queued standard input that had to wait for the child has all gone into its pipe.
    void writeFinished();

private:
    void announceOutput_(int which);
    // After the SIGTERM: until the group is empty or the grace is over, dropping output.
    void waitForGroupDropping_(detail::JxProcessSession& session);
    void deliverExit_(std::uint64_t generation, int exitCode);
    void postToOwnerThread_(std::function<void()> task);
    // The exit goes ahead of the owner's ordinary posts (restarts, ticks): the child stays
    // a zombie until it is handled.
    void postExitToOwnerThread_(std::function<void()> task);
    // The dispatcher the child's watches go to: the starting thread's loop, else our own
    // (its drains run on the process's waiter thread).
    detail::JxProcessSession::Loop loopForStart_();

    std::shared_ptr<int> alive_ = std::make_shared<int>(1);
    std::atomic<std::uint64_t> generation_{0};
    bool running_ = false;
    std::atomic<bool> active_{false};
    std::uint32_t flags_ = 0;
    int pid_ = -1;
    int parentDeathSignal_ = SIGKILL;
    bool reapAtExit_ = false;
    int announceChannel_ = -1;
    std::string announceText_;
    std::string announceTail_;
    std::string retractText_;
    bool startAnnounced_ = false;
    bool stopRequested_ = false;
    std::chrono::steady_clock::time_point stopDeadline_{};
    StopReport lastStop_;
    std::atomic<bool> pending_[2] = {false, false}; // a readiness notification is queued

    std::shared_ptr<detail::JxProcessSession> session_; // null while stopped and for a detached child
    std::unique_ptr<JxIoDispatcher> ownDispatcher_;    // for a start on a thread without a loop
};

} // namespace jx
