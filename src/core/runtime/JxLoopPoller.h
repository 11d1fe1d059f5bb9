// JxLoopPoller.h: the runtime's side of the IPC wake-up: the process's poller of IPC
// drain tasks, the table of poller entries that one notify event runs, and the watch of
// that event on the loop of the first application that added a task.
//   auto id = jx::ipc::detail::LoopPoller::instance().add([state] { drain(state); });
//   jx::ipc::detail::LoopPoller::instance().remove(id);
// Any thread. Tasks run outside every lock of this file, on the thread of whichever poll
// pass runs them (the watching application's lane 0, an adding thread's lane 2, or a
// thread that calls pollAll_ itself); several passes may run at once.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jx {
class JxCoreApplication;
namespace os {
class NamedEvent;
}
} // namespace jx

namespace jx::ipc::detail {

// The process-wide table of poller entries (one slot per module; here the program is one
// module, so one slot is used). Slots are read and written only atomically.
struct DispatchTableLayout {
    std::uint32_t magic;
    std::uint32_t version;
    std::atomic<std::uint64_t> slots[64];
};
static_assert(sizeof(DispatchTableLayout) == 520 && offsetof(DispatchTableLayout, slots) == 8);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
inline constexpr std::uint32_t kDispatchMagic = 0x44535031; // "DSP1"
inline constexpr std::uint32_t kDispatchVersion = 1;

using PollerEntry = void (*)();

// Set up once (under std::call_once); never null.
DispatchTableLayout* dispatchTable();
// Enters the entry once (first free slot); nothing when it is there or the table is full.
void claimDispatchSlot(PollerEntry entry);
void releaseDispatchSlot(PollerEntry entry);
// Calls every entered poller once; takes no lock.
void dispatchAllPollers();

// "Local\jx_ipc_notify_" + the decimal pid: the event publishers set to wake a process.
std::string notifyEventName(std::uint32_t pid);

// The watch of this process's notify event.
struct NotifyWatch {
    std::mutex mutex;
    std::atomic<bool> watching{false};
    std::uint64_t watchId = 0;
    JxCoreApplication* owner = nullptr; // whose dispatcher holds the watch; cleared when it goes
    std::uint64_t ownerInstance = 0;
    std::unique_ptr<os::NamedEvent> event;
};
NotifyWatch& notifyWatch_();

class LoopPoller {
public:
    struct Task {
        std::atomic<bool> enabled{true};
        std::function<void()> fn;
    };

    static LoopPoller& instance();

    // Stores the task and returns its id (from 1, never reused). On a thread with an
    // application, also watches the notify event (first time) and posts one poll pass on
    // lane 2 (retried by a timer when the pool refuses it) unless the pass an earlier add
    // posted there has not begun.
    std::uint64_t add(std::function<void()> task);
    // Unknown ids change nothing. The last removal also clears the dispatch slot and ends
    // the notify watch in the dispatcher that holds it. A pass that has not reached the
    // task yet skips it; one already running it lets it finish.
    void remove(std::uint64_t id);
    // What add does besides storing a task: the watch (first time, on a thread with an
    // application) and one posted pass, shared with the adds and asks before it begins.
    // For a task that takes on more work (a signal's drain that gains a subscription)
    // and must look once soon, as a new task would.
    void requestPass();
    // Asks for one more pass on a later turn of the calling thread's loop (a short
    // single-shot timer, coalesced); nothing on a thread without an application. For a
    // drain that lost a race and must look again.
    static void scheduleRetry();

private:
    friend struct LoopPollerTestAccess;

    LoopPoller() = default;
    // Runs every enabled task once, in id order, outside the lock: the dispatch entry's
    // pass and the one add posts (the tests call it on a thread without an application).
    void pollAll_();
    // The process's entry in the dispatch table: a pass of the poller.
    static void pollModule_();
    // The tail of add: the watch (first time, on a thread with an application) and one
    // posted pass, shared by the adds made before it begins.
    static void ensureWatchAndPoll_();
    std::size_t taskCount_() const;
    static void ensureNotifyWatch_(NotifyWatch& watch);

    using TaskList = std::vector<std::shared_ptr<Task>>;

    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Task>> tasks_;
    // tasks_ in id order, made again by the first pass after a change (a removal drops
    // it at once): a pass then costs one count on the list, not a list of its own.
    std::shared_ptr<const TaskList> passList_;
    bool passListStale_ = true;
};

} // namespace jx::ipc::detail
