// JxFiberPool.h: the fibers that run a thread's posted work, in four lanes.
//   pool.submit([] { work(); }, 2);          // any thread
//   while (pool.runNextWorkItem()) {}        // the owning thread, on its own stack
// submit, resume, the work tests and stats may be called from any thread; everything
// that runs or suspends fibers belongs to the owning thread. Tasks run on pooled fibers;
// suspendCurrent_ parks the calling fiber (it "can suspend"); only the holders of a
// detail::WaitKey (JxWaitKey.h) call it.
#pragma once
#include "core/os/QuickLock.h"
#include "core/runtime/JxLaneQueue.h"
#include "core/runtime/JxWaitKey.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace jx {

// Told around every dispatch (a profiler relay); called on the owning thread, no lock held.
class JxFiberPoolObserver {
public:
    virtual ~JxFiberPoolObserver() = default;
    virtual void fiberStarted(int lane, bool resumed) = 0;
    virtual void fiberFinished(int lane, bool resumed, long long durationMicros) = 0;
};

class JxFiberPool {
public:
    struct Config {
        int maxFibers = 500;
        int maxFibersHard = 500;
        int reserveFibers = 16; // extra fibers only lanes 0 and 1 may use
        std::uint32_t stackSize = 131072; // usable bytes; a guard region lies below (Fiber.h)
    };

    struct Stats {
        int persistentSlots = 0;
        int reserveSlots = 0;
        int idleSlots = 0;
        int runningSlots = 0;
        int waitingSlots = 0;
        int pending[4] = {0, 0, 0, 0};
        int highWater[4] = {0, 0, 0, 0};
        std::uint64_t rejected = 0;
        std::uint64_t completed = 0;
        std::uint64_t reused = 0;
    };

    JxFiberPool();
    ~JxFiberPool(); // shutdown()
    JxFiberPool(const JxFiberPool&) = delete;
    JxFiberPool& operator=(const JxFiberPool&) = delete;

    // Clamps: negative counts become 0, maxFibersHard is at least maxFibers, a stack size
    // of 0 becomes 128 KiB. Fibers made later take the new stack size.
    void configure(const Config& config);

    // How a full pool meets a task. A refusable one (a plain post) is refused; a kept one
    // (deferred deletions, queued and blocking deliveries, object events, timer ticks)
    // waits in its lane beyond the limit and runs as fibers free.
    enum class Admission { Refusable, Kept };

    // Admits and queues a task (moved in). Refused, with false and *rejectedOut set, after
    // shutdown, and for a refusable task when busy fibers plus queued tasks reach the limit
    // (500), or limit plus reserve (516) for lanes 0 and 1. An admitted task is never dropped.
    [[nodiscard]] bool submit(std::function<void()>&& task, int lane, bool* rejectedOut = nullptr,
                              Admission admission = Admission::Refusable);

    // Owning thread, on its own stack: runs one fiber until its task returns or it
    // suspends. False when no lane had work it could run (with UrgentOnly: lane 0).
    // Once a fiber could not be made (address space, the map count), a task that finds
    // no free fiber runs on the thread's own stack instead (logged once as an error):
    // there it cannot suspend (a wait returns at once), but the loop and every parked
    // fiber go on.
    enum class Lanes { All, UrgentOnly };
    bool runNextWorkItem(Lanes lanes = Lanes::All);

    // Work tests. A lane whose front task cannot get a fiber now counts as having none.
    bool hasWork();
    bool hasUrgentWork();
    bool hasNonUrgentWork();
    bool hasLaneWork(int lane);

    // Any thread: changes with every submitted task, so a loop about to sleep can watch
    // for posts for a moment without taking the lock.
    std::uint64_t postMark() const noexcept { return tasks_.putMark(); }

    // A fresh suspend token: -1, -2, ... from one process-wide counter.
    static int newToken() noexcept;

    // From a pooled fiber of this pool: registers token for the calling fiber, so that a
    // resume arriving before the suspension is remembered. False off a pooled fiber.
    [[nodiscard]] bool registerWait(int token);
    // Forgets a registered token whose suspension will not happen.
    void cancelWait(int token);
    // From a pooled fiber of this pool: parks it under token (registering it when needed)
    // until resume(token). Returns at once when the token was already resumed, or when
    // the caller is not a pooled fiber of this pool. Can suspend.
    void suspendCurrent_(detail::WaitKey, int token);
    // Any thread: makes the fiber waiting under token ready on lane (or, registered and not
    // yet parked, remembers the resume). False for an unknown or already resumed token.
    [[nodiscard]] bool resume(int token, int lane);
    // Whether the caller runs on one of this pool's fibers.
    bool onPoolFiber() const noexcept;

    Stats stats();
    // The configuration in force (after its clamps).
    Config config() const;
    // Whether the pool has made its first persistent fiber (its warm-up): fibers made
    // from then on keep the stack size they were created with.
    bool warmedUp() const;
    int runningCount() const noexcept { return running_.load(std::memory_order_relaxed); }

    void setObserver(JxFiberPoolObserver* observer);
    // Asked (with the pool lock held; it must take no lock) when a task has finished on a
    // fiber: true lets that fiber run the next queued task itself when the loop's next
    // pick would be exactly that task, saving two switches. False hands control back.
    using ContinueGate = bool (*)(void* context) noexcept;
    void setContinueGate(ContinueGate gate, void* context);
    // The watchdog's flag: found set after a dispatch, the slot is retired.
    void setPreemptFlag(std::atomic<std::uint8_t>* flag);

    // Destroys every fiber (suspended ones are unwound, never continued) and every queued
    // task unrun; later submits are refused. Owning thread.
    void shutdown();

    struct Slot;

private:
    friend struct JxFiberPoolTestAccess;

    struct Wait {
        Slot* slot = nullptr;
        bool parked = false;
        bool resumed = false;
    };

    using Waits = std::map<int, Wait>;
    // With lock_ held: the entry of token (a kept node when there is one), and its end.
    Waits::iterator addWait_(int token, const Wait& wait);
    void dropWait_(Waits::iterator it);

    int effectiveLimit_() const noexcept;
    bool slotAvailable_(int lane) const noexcept;
    bool laneRunnable_(int lane) const noexcept;
    Slot* acquireSlot_(int lane);
    Slot* createSlotLocked_(bool reserve);
    void noteHighWater_(int lane) noexcept;
    void fiberMain_(Slot* slot);
    void dispatch_(Slot* slot);
    void handleWatchdogReturn_(Slot* slot);
    bool takeNextTaskLocked_(Slot* slot);
    // Lock-free peeks: false only when nothing was ready, queued or posted (at the
    // moment of each count's read; the loop's own reads see its own takes).
    bool mayHaveItems_() const noexcept;
    bool mayHaveLaneZeroItems_() const noexcept;
    // With lock_ held: a ready fiber left the ready queue of lane.
    void noteReadyLeft_(int lane) noexcept;
    // Runs a task that found no fiber on the calling stack; lock_ not held.
    void runOnThread_(std::function<void()>& task, int lane, bool tell);
    // With lock_ held: the front task of a lane, moved into out (empty), counted as gone
    // from the lane.
    void takeTask_(std::function<void()>& out, int lane, bool noteBacklog);
    // After a kept post on lane (queue index): warns when its backlog crossed the mark.
    void noteKeptBacklog_(int index, int lane, std::int64_t backlog);
    // Owning side, with lock_ held: a slot left the busy count or a queued task went to
    // a fiber that was busy already (both lower the admission load).
    void releaseLoad_() noexcept
    {
        released_.store(released_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Taken once a task by the fiber that finished it: the plain futex lock costs less
    // than a pthread mutex's call and checks. The thread sanitizer knows only the latter.
#if defined(JX_SANITIZE_THREAD)
    using Lock = std::mutex;
#else
    using Lock = jx::os::QuickLock;
#endif
    mutable Lock lock_;
    Config config_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> idlePersistent_;
    std::deque<Slot*> idleReserve_;
    std::array<std::deque<Slot*>, 4> ready_;
    // Submitters never take lock_: they leave tasks in their lane's inbox, lock-free, and
    // the owning side takes them out in order (with lock_ held). Sharing a lock with the
    // loop cost contended lock pairs (and futex calls) per task between the two threads.
    // Its posted and taken counts (less taken, the backlog kept work is warned about)
    // also answer the work peeks.
    JxLaneQueue tasks_;
    Waits waits_;
    // Ended entries kept for the next waits: a blocking call waits once per call, and a
    // fresh node each time cost an allocation and a free.
    std::vector<Waits::node_type> spareWaits_;
    Slot* current_ = nullptr; // owning thread only
    int livePersistent_ = 0;
    int liveReserve_ = 0;
    int busy_ = 0; // slots with a fiber that are not idle: the admission counter
    bool creationFailed_ = false;
    bool standInTold_ = false; // the thread's stand-in was logged
    int creationBudget_ = -1;  // tests: fibers that may still be made; -1 no bound
    bool shutDown_ = false;
    std::atomic<std::uint64_t> rejected_{0};
    std::uint64_t completed_ = 0;
    std::uint64_t reused_ = 0;
    std::array<int, 4> highWater_{};
    std::atomic<int> running_{0};
    // Admission counts busy slots plus queued and posted tasks, without lock_: admitted
    // minus released. Each side writes only its own counter and line, so a post and a
    // finished task do not fight over one line with atomic read-modify-writes.
    // Posters' line: what they raise, and what they read only.
    alignas(64) std::atomic<std::int64_t> admitted_{0};
    std::atomic<int> acceptLimit_{500};
    std::atomic<int> acceptReserve_{16};
    // Owning side's line, written with lock_ held.
    alignas(64) std::atomic<std::int64_t> released_{0};
    // Resumed fibers waiting in the ready queues (of lane 0; of all lanes). With the
    // posted and taken counts they answer the lock-free peeks: is anything queued,
    // posted or ready? A task costs no shared write beyond its post's count.
    alignas(64) std::atomic<int> readyLaneZero_{0};
    std::atomic<int> readyItems_{0};
    // The backlog of a lane at which kept work is reported next (then at each doubling).
    static constexpr std::int64_t kBacklogWarning = 100'000;
    std::array<std::atomic<std::int64_t>, 4> nextBacklogWarning_{kBacklogWarning, kBacklogWarning, kBacklogWarning,
                                                                kBacklogWarning};
    std::atomic<JxFiberPoolObserver*> observer_{nullptr};
    ContinueGate gate_ = nullptr;
    void* gateContext_ = nullptr;
    static constexpr int kMaxRunOn = 64; // tasks one dispatch may run before the loop turns
    int runOn_ = 0;
    std::atomic<std::atomic<std::uint8_t>*> preemptFlag_{nullptr};
};

} // namespace jx
