// JxProcess.h: a child program with its standard streams piped to this object.
//   auto* p = new jx::JxProcess(parent);
//   jx::JxObject::connect(p, &jx::JxProcess::readyReadStdOut, [p] { log(p->read(0)); });
//   if (!p->start("/usr/bin/env", {"A=1"}, 0, {})) fail();
// The owning thread starts, reads, writes and closes, and receives every signal; a reader
// thread per output pipe and an exit waiter only post to it. Start children from a
// long-lived thread: an attached child is killed when the thread that started it ends.
//
// Linux mapping of the creation flags: suspended (0x4) stops the child (SIGSTOP) just
// before exec; detached (0x8) is a double fork with setsid, no pipes, no exit report and
// no stop; run as administrator (0x80000000) is refused; other bits are ignored. Each
// attached child leads its own process group, which stands for its job: a stop kills the
// whole group, but a grandchild that calls setsid leaves it.
// Exit codes: the status of a normal exit (0..255), minus the signal number for a death
// by signal (a crash through SIGSEGV reports -11).
#pragma once
#include "core/io/JxIODevice.h"
#include "core/os/FileHandle.h"
#include "core/types/JxByteArray.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jx {

class JxProcess : public JxIODevice {
    JX_OBJECT(JxProcess, JxIODevice)

public:
    static constexpr std::uint32_t kCreateSuspended = 0x00000004;
    static constexpr std::uint32_t kDetachedProcess = 0x00000008;
    static constexpr std::uint32_t kRunAsAdministrator = 0x80000000;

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
    // Writes to the child's standard input; blocks while the pipe is full. False with
    // nothing written when there is no input (stopped, detached, refused start).
    [[nodiscard]] bool write(const JxString& data) override;
    bool isOpen() const override;

    // Stops and releases everything; keepChild leaves the child running. Unread output is
    // discarded. The mode (2: forced) only matters where exit codes can be chosen.
    void shutdown_(int mode, bool keepChild);

    int processId() const noexcept { return pid_; }
    std::uint32_t flags() const noexcept { return flags_; }
    // One argument as a command line would show it (for log lines only; no shell runs).
    static JxString quoteArgument_(const JxString& argument);

    // Signals.
    void deviceOpened();
    void readyReadStdOut();
    void readyReadStdErr();
    void processTerminated(int exitCode);
    void deviceClosed();
    void processFinished();

private:
    // What the watcher threads of one start share; it outlives the device while a
    // watcher still runs (a stop on a watcher thread itself detaches it).
    struct Session;
    void startWatchers_(std::uint64_t generation);
    void readPipeLoop_(const std::shared_ptr<Session>& session, int which, std::uint64_t generation,
                       const std::weak_ptr<int>& alive);
    void waitForProcessExitLoop_(const std::shared_ptr<Session>& session, std::uint64_t generation,
                                 const std::weak_ptr<int>& alive);
    void postToOwnerThread_(std::function<void()> task);
    void announceOutput_(int which);
    void deliverExit_(std::uint64_t generation, int exitCode);
    JxString take_(int which, std::uint64_t maxSize);

    std::shared_ptr<int> alive_ = std::make_shared<int>(1);
    std::atomic<std::uint64_t> generation_{0};
    bool running_ = false;
    std::atomic<bool> exited_{false};
    std::atomic<bool> active_{false};
    std::uint32_t flags_ = 0;
    int pid_ = -1;
    JxString program_;
    std::vector<JxString> arguments_;
    JxString workingDirectory_;

    std::mutex outMutex_[2];            // standard output, standard error
    JxByteArray buffers_[2];
    std::atomic<bool> pending_[2] = {false, false};
    std::mutex inMutex_;
    jx::os::FileHandle stdinWrite_;

    std::shared_ptr<Session> session_;  // null while stopped and for a detached child
    std::thread watchers_[3];           // readers (out, err), exit waiter
};

} // namespace jx
