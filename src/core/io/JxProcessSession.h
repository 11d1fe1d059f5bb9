// JxProcessSession.h: the kernel side of one JxProcess start: the child's pidfd and
// pipes, watched on a loop through its IO dispatcher, the output buffers, the queued
// standard input and the rule that says when the exit may be reported.
//   auto s = std::make_shared<detail::JxProcessSession>(std::move(child), loop, events);
//   s->watch();  ...  s->take(0, 0);  s->write(text);  s->stop();
// No helper thread: readiness callbacks run on the loop of the thread that started the
// child (or, without a loop there, on the process's waiter thread). The owner calls
// take, write, waitForExit and stop; events are called from either side, never under
// the session's lock, and only until stop.
#pragma once
#include "core/os/ChildProcess.h"
#include "core/os/FileHandle.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/types/JxString.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jx {
class JxCoreApplication;
}

namespace jx::detail {

class JxProcessSession : public std::enable_shared_from_this<JxProcessSession> {
public:
    // Unread output each stream holds at most; past it the pipe is not read.
    static constexpr std::uint64_t kOutputCap = 1024 * 1024;
    // Standard input queued and not yet taken by the pipe holds at most this much.
    static constexpr std::uint64_t kInputCap = 8 * 1024 * 1024;

    // Where the watches live: the dispatcher, the poster its drains go through (empty:
    // the waiter thread runs them) and, for an application's dispatcher, that
    // application, whose end also ends the watches.
    struct Loop {
        JxIoDispatcher* dispatcher = nullptr;
        JxIoDispatcher::Poster poster;
        JxCoreApplication* app = nullptr;
        std::uint64_t appInstance = 0;
        std::thread::id appThread;
    };
    // What the owner hears: new bytes in a stream (0 standard output, 1 standard error),
    // and once, the exit, after both streams reached their end or the drain rule let go;
    // and each time queued input that had to wait for room has all gone into the pipe.
    struct Events {
        std::function<void(int which)> output;
        std::function<void(int exitCode)> exited;
        std::function<void()> inputDrained;
    };

    JxProcessSession(os::SpawnedChild child, Loop loop, Events events);
    ~JxProcessSession();
    JxProcessSession(const JxProcessSession&) = delete;
    JxProcessSession& operator=(const JxProcessSession&) = delete;

    // Starts watching the exit and both output pipes; false (logged) when a watch was refused.
    [[nodiscard]] bool watch();
    // Up to maxSize bytes (0: all) of a stream: what is buffered, then what its pipe holds.
    JxString take(int which, std::uint64_t maxSize);
    // True while bytes of the stream wait in its buffer.
    bool buffered(int which);
    // Queues data for standard input, at most up to kInputCap queued; whole takes all of
    // it or nothing. taken: the bytes queued. False, nothing taken, when there is no input
    // any more (see JxProcess::write).
    [[nodiscard]] bool write(const JxString& data, bool whole, std::uint64_t& taken);
    // Input bytes queued and not yet in the pipe.
    std::uint64_t inputQueued();
    // See JxProcess::waitForExit; the owner's thread, which it blocks up to timeoutMs.
    [[nodiscard]] bool waitForExit(int timeoutMs);
    // True once the child exited (it stays unreaped, unless reaped at its exit).
    [[nodiscard]] bool exited();
    // On (before watch), the exit is watched in the loop's own turn
    // (JxIoDispatcher::watchDescriptorAtOnce), and the child found exited there has its
    // group killed and is reaped at once. Turned off (the loop's thread) for a child
    // asked to stop.
    void setReapAtExit(bool on) noexcept { reapAtExit_.store(on, std::memory_order_relaxed); }
    // True, with the exit code, once the child was reaped at its exit.
    [[nodiscard]] bool reaped(int& exitCode);
    // Ends every watch (none runs after it returns) and closes standard input; events
    // are not called any more. The child, its pidfd and the output pipes stay.
    void stop();
    // After stop: waits up to timeoutMs for the child's exit, reading and dropping what
    // it prints meanwhile so that it never blocks on a full pipe. True once it exited.
    [[nodiscard]] bool waitForExitDropping(int timeoutMs);
    // After stop: reads and drops what is printed to the pipes for up to timeoutMs, or
    // less once every pipe ended; a grandchild writing them keeps going meanwhile.
    void dropOutputFor(int timeoutMs);
    // After stop: closes the output pipes (a grandchild may hold them open).
    void closePipes();

    int pidfd() const noexcept { return pidfd_.get(); }
    // A stream's pipe (0 standard output, 1 standard error); -1 once closed. Owner's thread.
    int outputFd(int which) const noexcept { return streams_[which].fd.get(); }
    // Gives the pidfd up (for a child that is kept running).
    os::FileHandle releasePidfd() noexcept { return std::move(pidfd_); }

private:
    struct Stream {
        os::FileHandle fd;
        std::uint64_t watch = 0;  // dispatcher id, 0 while not watched
        std::uint64_t serial = 0; // the registration a callback belongs to
        bool ended = false;       // end of data, or a failed read
        bool parked = false;      // not watched because the buffer is full
        std::string buffer;
        std::uint64_t head = 0;   // bytes of buffer already taken
        std::uint64_t unread() const { return buffer.size() - head; }
    };
    // What a step found, acted on once the lock is released.
    struct Outcome {
        bool output[2] = {false, false};
        bool reportExit = false;
        int exitCode = 0;
        std::vector<std::uint64_t> unwatch;
    };

    [[nodiscard]] std::uint64_t watchFd_(int fd, std::uint32_t interest, std::function<void(int)> callback);
    void unwatchFd_(std::uint64_t id);
    bool loopUsable_() const;
    [[nodiscard]] bool watchStreamLocked_(int which);
    bool pullLocked_(int which, std::uint64_t limit);
    bool pollExitLocked_();
    bool bytesLeftLocked_() const;
    void settleLocked_(Outcome& outcome);
    void finish_(Outcome& outcome);
    void onStream_(int which, std::uint64_t serial);
    void onExit_();
    void onDrainTimer_();
    void onInputRoom_(std::uint64_t serial);
    bool flushInputLocked_();

    Loop loop_;
    Events events_;
    std::mutex mutex_;
    bool stopped_ = false;
    Stream streams_[2];
    // Read into before the stream's buffer; never filled first, so a child that prints
    // nothing costs no pages (a crashing unit is started hundreds of times a second).
    std::unique_ptr<char[]> scratch_;
    std::uint64_t nextSerial_ = 1;

    os::FileHandle pidfd_;
    int pid_ = -1;
    std::uint64_t exitWatch_ = 0;
    std::atomic<bool> reapAtExit_{false};
    bool reaped_ = false;
    bool exited_ = false;
    bool exitReported_ = false;
    int exitCode_ = 0;
    std::chrono::steady_clock::time_point exitedAt_{};
    os::FileHandle drainTimer_; // ticks while the exit waits for the pipes' ends
    std::uint64_t drainWatch_ = 0;

    os::FileHandle input_;
    std::uint64_t inputWatch_ = 0;
    std::uint64_t inputSerial_ = 0;
    std::string inQueue_;
    std::size_t inHead_ = 0;
    bool inClosed_ = false; // the child closed its input, or a write failed
};

} // namespace jx::detail
