#include "core/runtime/JxFiberPool.h"

#include "core/os/Fiber.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxCallbackGuard.h"
#include "core/runtime/JxRuntimeLog.h"

#include <cerrno>
#include <string>

namespace jx {

struct JxFiberPool::Slot {
    // Where the slot is; exactly one at a time.
    enum class State {
        Idle,    // in an idle queue, or never dispatched
        Running, // dispatched: its fiber runs (or just finished) a task
        Waiting, // parked under token until resume
        Ready,   // resumed, in a ready queue until the loop picks it
    };

    // Declared before the fiber, so destroyed after it: a fiber parked inside its task
    // is unwound while the task (its frames' closure) still lives.
    std::function<void()> task;
    jx::os::Fiber fiber;
    int lane = 2;
    int runLane = 2;
    int token = 0;
    State state = State::Idle;
    bool reserve = false;  // a reserve fiber, for lanes 0 and 1 only (else persistent)
    bool hasTask = false;  // task holds a task the fiber has yet to take
    bool fresh = true;     // has never finished a task (counts reuse)
    bool resuming = false; // this dispatch continues a parked fiber (told to observers)
};

namespace {

std::atomic<int> gTokenCounter{0};

} // namespace

JxFiberPool::JxFiberPool() = default;

JxFiberPool::~JxFiberPool()
{
    shutdown();
}

void JxFiberPool::configure(const Config& config)
{
    std::lock_guard lock(lock_);
    config_ = config;
    if (config_.maxFibers < 0) {
        config_.maxFibers = 0;
    }
    if (config_.maxFibersHard < config_.maxFibers) {
        config_.maxFibersHard = config_.maxFibers;
    }
    if (config_.reserveFibers < 0) {
        config_.reserveFibers = 0;
    }
    if (config_.stackSize == 0) {
        config_.stackSize = 131072;
    }
    creationFailed_ = false;
    standInTold_ = false;
    acceptLimit_.store(effectiveLimit_(), std::memory_order_relaxed);
    acceptReserve_.store(config_.reserveFibers, std::memory_order_relaxed);
}

JxFiberPool::Config JxFiberPool::config() const
{
    std::lock_guard lock(lock_);
    return config_;
}

bool JxFiberPool::warmedUp() const
{
    std::lock_guard lock(lock_);
    return livePersistent_ > 0 || liveReserve_ > 0;
}

int JxFiberPool::effectiveLimit_() const noexcept
{
    const int limit = config_.maxFibers < config_.maxFibersHard ? config_.maxFibers : config_.maxFibersHard;
    return limit > 0 ? limit : 0;
}

bool JxFiberPool::slotAvailable_(int lane) const noexcept
{
    if (!idlePersistent_.empty()) {
        return true;
    }
    if (!creationFailed_ && livePersistent_ < effectiveLimit_()) {
        return true;
    }
    if ((lane == 0 || lane == 1) &&
        (!idleReserve_.empty() || (!creationFailed_ && liveReserve_ < config_.reserveFibers))) {
        return true;
    }
    // Once no fiber can be made, the thread's own stack takes what finds none: waiting
    // for a fiber to free could wait for ever, when every fiber is parked until a task
    // behind it (a sleep's time-out, a reply) has run.
    return creationFailed_;
}

bool JxFiberPool::laneRunnable_(int lane) const noexcept
{
    const int index = JxLaneQueue::laneIndex(lane);
    if (!ready_[index].empty()) {
        return true;
    }
    // A front task that cannot get a fiber waits; the lane counts as idle until one frees.
    return tasks_.hasFront(index) && slotAvailable_(index);
}

JxFiberPool::Slot* JxFiberPool::createSlotLocked_(bool reserve)
{
    auto slot = std::make_unique<Slot>();
    slot->reserve = reserve;
    slot->lane = slot->runLane = reserve ? 1 : 2;
    Slot* raw = slot.get();
    const auto make = [&]() -> os::Status {
        if (creationBudget_ == 0) {
            return os::Status::fromErrno("mmap", ENOMEM, "fiber stack");
        }
        if (creationBudget_ > 0) {
            --creationBudget_;
        }
        return slot->fiber.create(config_.stackSize, [this, raw] { fiberMain_(raw); });
    };
    if (const os::Status made = make(); !made) {
        creationFailed_ = true;
        detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kFiberPoolLog,
                           "Failed to create fiber. Error: " + made.text());
        return nullptr;
    }
    slots_.push_back(std::move(slot));
    if (reserve) {
        ++liveReserve_;
    } else {
        ++livePersistent_;
    }
    return raw;
}

JxFiberPool::Slot* JxFiberPool::acquireSlot_(int lane)
{
    // Persistent fibers are made on demand up to the limit rather than all at once.
    if (!idlePersistent_.empty()) {
        Slot* s = idlePersistent_.front();
        idlePersistent_.pop_front();
        return s;
    }
    if (!creationFailed_ && livePersistent_ < effectiveLimit_()) {
        if (Slot* s = createSlotLocked_(false)) {
            return s;
        }
    }
    if (lane != 0 && lane != 1) {
        return nullptr;
    }
    if (!idleReserve_.empty()) {
        Slot* s = idleReserve_.front();
        idleReserve_.pop_front();
        return s;
    }
    if (!creationFailed_ && liveReserve_ < config_.reserveFibers) {
        return createSlotLocked_(true);
    }
    return nullptr;
}

void JxFiberPool::noteHighWater_(int lane) noexcept
{
    const int index = JxLaneQueue::laneIndex(lane);
    const int n = static_cast<int>(ready_[index].size() + tasks_.size(index));
    if (n > highWater_[index]) {
        highWater_[index] = n;
    }
}

bool JxFiberPool::submit(std::function<void()>&& task, int lane, bool* rejectedOut, Admission admission)
{
    if (rejectedOut != nullptr) {
        *rejectedOut = false;
    }
    const int index = JxLaneQueue::laneIndex(lane);
    const auto refuse = [this, rejectedOut] {
        rejected_.fetch_add(1, std::memory_order_relaxed);
        if (rejectedOut != nullptr) {
            *rejectedOut = true;
        }
        return false;
    };
    if (tasks_.closed(index)) {
        return refuse();
    }
    if (admission == Admission::Refusable) {
        // Check and raise in one step, so that racing posters never pass the limit
        // together; the owning side only lowers the load.
        const std::int64_t limit = acceptLimit_.load(std::memory_order_relaxed) +
                                   (index <= 1 ? acceptReserve_.load(std::memory_order_relaxed) : 0);
        // The released count read after the admitted one: when the raise succeeds no task
        // was admitted in between, so every release it counts is of a task counted in
        // admitted, and the difference was the load at that moment. Read afresh on every
        // try: a count kept across a poster's preemption would look far too high.
        std::int64_t admitted = admitted_.load(std::memory_order_acquire);
        for (;;) {
            const std::int64_t released = released_.load(std::memory_order_acquire);
            if (admitted - released >= limit) {
                return refuse();
            }
            if (admitted_.compare_exchange_weak(admitted, admitted + 1, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
                break;
            }
        }
    } else {
        admitted_.fetch_add(1, std::memory_order_relaxed);
    }
    // Counted before it lands: a loop that finds the count raised has work coming, and
    // one that sleeps before the raise is woken by the poster (seq_cst on both sides).
    std::int64_t posted = 0;
    if (!tasks_.push(std::move(task), lane, admission == Admission::Kept ? &posted : nullptr)) {
        // Shut down meanwhile: nothing of this post stays counted.
        admitted_.fetch_sub(1, std::memory_order_relaxed);
        return refuse();
    }
    if (admission == Admission::Kept) {
        noteKeptBacklog_(index, lane, posted - tasks_.taken(index));
    }
    return true;
}

void JxFiberPool::noteKeptBacklog_(int index, int lane, std::int64_t backlog)
{
    // Kept work is never refused, so only a warning tells of a producer that outruns the
    // loop: at the mark, and again each time the backlog has doubled. Only a backlog that
    // fell below half the mark tells the next surge again: one that hovers at the mark is
    // one surge, not many. Refusable work never passes the pool's limit, so kept posts
    // alone see every crossing.
    std::atomic<std::int64_t>& next = nextBacklogWarning_[index];
    std::int64_t mark = next.load(std::memory_order_relaxed);
    if (backlog < kBacklogWarning / 2) {
        if (mark != kBacklogWarning) {
            next.store(kBacklogWarning, std::memory_order_relaxed);
        }
        return;
    }
    if (backlog < mark || !next.compare_exchange_strong(mark, backlog * 2, std::memory_order_relaxed)) {
        return; // below the mark, or another poster tells this crossing
    }
    detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kFiberPoolLog,
                       "JxFiberPool kept work is piling up: " + std::to_string(backlog) + " tasks wait on lane=" +
                           std::to_string(lane) + " (told again at " + std::to_string(backlog * 2) + ")");
}

void JxFiberPool::takeTask_(std::function<void()>& out, int lane, bool noteBacklog)
{
    // A lane's backlog peaks just before a take. It is looked at on the loop's own takes
    // (and by stats), not on a run-on take: that would read the posters' line per task.
    if (noteBacklog) {
        noteHighWater_(lane);
    }
    (void)tasks_.takeFrontInto(out, lane); // the pick saw the front task
}

bool JxFiberPool::mayHaveLaneZeroItems_() const noexcept
{
    return readyLaneZero_.load(std::memory_order_seq_cst) > 0 || tasks_.posted(0) > tasks_.taken(0);
}

bool JxFiberPool::mayHaveItems_() const noexcept
{
    if (readyItems_.load(std::memory_order_seq_cst) > 0) {
        return true;
    }
    for (int lane = 0; lane < JxLaneQueue::kLanes; ++lane) {
        if (tasks_.posted(lane) > tasks_.taken(lane)) {
            return true;
        }
    }
    return false;
}

void JxFiberPool::noteReadyLeft_(int lane) noexcept
{
    if (lane == 0) {
        readyLaneZero_.fetch_sub(1, std::memory_order_release);
    }
    readyItems_.fetch_sub(1, std::memory_order_release);
}

bool JxFiberPool::hasWork()
{
    // Asked a few times a turn; an idle pool answers without the lock. A stale zero is
    // a post made just now, whose wake-up the loop sees before it sleeps.
    if (!mayHaveItems_()) {
        return false;
    }
    std::lock_guard lock(lock_);
    for (int lane = 0; lane < 4; ++lane) {
        if (laneRunnable_(lane)) {
            return true;
        }
    }
    return false;
}

bool JxFiberPool::hasUrgentWork()
{
    std::lock_guard lock(lock_);
    return laneRunnable_(0);
}

bool JxFiberPool::hasNonUrgentWork()
{
    std::lock_guard lock(lock_);
    return laneRunnable_(1) || laneRunnable_(2) || laneRunnable_(3);
}

bool JxFiberPool::hasLaneWork(int lane)
{
    std::lock_guard lock(lock_);
    return laneRunnable_(lane);
}

bool JxFiberPool::runNextWorkItem(Lanes lanes)
{
    Slot* slot = nullptr;
    {
        if (lanes == Lanes::UrgentOnly && !mayHaveLaneZeroItems_()) {
            return false; // a stale zero only defers lane 0 to the next call
        }
        if (!mayHaveItems_()) {
            return false; // idle: likewise, without the lock (a loop turn asks every time)
        }
        std::unique_lock lock(lock_);
        if (shutDown_) {
            return false;
        }
            const int lane = lanes == Lanes::UrgentOnly ? (laneRunnable_(0) ? 0 : -1)
                                                    : tasks_.pickLane([this](int l) { return laneRunnable_(l); });
        if (lane < 0) {
            return false;
        }
        auto& ready = ready_[lane];
        if (!ready.empty()) {
            slot = ready.front();
            ready.pop_front();
            noteReadyLeft_(lane);
            slot->state = Slot::State::Running;
            slot->runLane = lane;
            slot->resuming = true;
        } else {
            slot = acquireSlot_(lane);
            if (slot == nullptr && creationFailed_) {
                std::function<void()> task;
                takeTask_(task, lane, true);
                const bool tell = !standInTold_;
                standInTold_ = true;
                lock.unlock();
                runOnThread_(task, lane, tell);
                return true;
            }
            if (slot == nullptr) {
                return false; // no fiber free now; the task stays queued
            }
            if (!slot->fresh) {
                ++reused_;
            }
            takeTask_(slot->task, lane, true);
            slot->state = Slot::State::Running;
            slot->hasTask = true;
            slot->resuming = false;
            slot->token = 0;
            slot->lane = slot->runLane = lane;
            ++busy_;
        }
    }
    dispatch_(slot);
    return true;
}

void JxFiberPool::runOnThread_(std::function<void()>& task, int lane, bool tell)
{
    if (tell) {
        detail::runtimeLog(detail::RuntimeLogLevel::Error, detail::kFiberPoolLog,
                           "No fiber can be made: queued tasks that find no free fiber run on the thread's "
                           "own stack, where they cannot suspend (first one on lane=" +
                               std::to_string(lane) + ")");
    }
    detail::runGuarded(task, detail::kFiberPoolLog);
    task = nullptr; // its captures die before the load drops
    std::lock_guard lock(lock_);
    ++completed_;
    releaseLoad_();
}

void JxFiberPool::dispatch_(Slot* slot)
{
    // Only this thread writes the slot's dispatch fields.
    JxFiberPoolObserver* observer = observer_.load(std::memory_order_acquire);
    const bool resuming = slot->resuming;
    const int lane = slot->runLane;
    const std::int64_t start = observer != nullptr ? jx::os::LoopWait::now() : 0;
    if (observer != nullptr) {
        observer->fiberStarted(lane, resuming);
    }
    current_ = slot;
    runOn_ = 0;
    running_.fetch_add(1, std::memory_order_relaxed);
    slot->fiber.resume();
    running_.fetch_sub(1, std::memory_order_relaxed);
    current_ = nullptr;
    if (observer != nullptr) {
        observer->fiberFinished(lane, resuming, (jx::os::LoopWait::now() - start) / 1000);
    }
    handleWatchdogReturn_(slot);
}

void JxFiberPool::fiberMain_(Slot* slot)
{
    for (;;) {
        if (slot->hasTask) {
            // Run where it was handed over: nothing else writes the slot's task until this
            // fiber has finished it, and a fiber torn down inside it is unwound before the
            // task is destroyed (Slot's member order).
            if (slot->task) {
                detail::runGuarded(slot->task, detail::kFiberPoolLog);
            }
            slot->task = nullptr; // the task's captures die here, on the fiber, before the slot frees
            std::lock_guard lock(lock_);
            slot->hasTask = slot->fresh = slot->resuming = false;
            slot->token = 0;
            ++completed_;
            if (takeNextTaskLocked_(slot)) {
                continue;
            }
            slot->state = Slot::State::Idle;
            --busy_;
            releaseLoad_();
            (slot->reserve ? idleReserve_ : idlePersistent_).push_back(slot);
        }
        jx::os::Fiber::yield();
    }
}

bool JxFiberPool::takeNextTaskLocked_(Slot* slot)
{
    // Run on only where the loop itself would hand this very task to a fiber next: the
    // same pick (credits and lane 0 first), a queued task rather than a resumed fiber, a
    // fiber of the right kind, and nothing the loop would do first (the gate).
    if (gate_ == nullptr || shutDown_) {
        return false;
    }
    // A persistent fiber about to go idle would make a fiber free for every lane, so
    // the loop's pick would see each lane that holds anything.
    const JxLaneQueue::Pick pick =
        slot->reserve ? tasks_.peekLane([this](int l) { return laneRunnable_(l); })
                      : tasks_.peekLane([this](int l) { return !ready_[l].empty() || tasks_.hasFront(l); });
    const int lane = pick.lane;
    // Lane 3 never runs on: it carries costly work that waits behind the rest (TLS
    // handshake steps), and the loop looks at its set again between two of them.
    const bool fits = lane >= 0 && lane != 3 && ready_[lane].empty() && tasks_.hasFront(lane) &&
                      (!slot->reserve || lane == 0 || lane == 1);
    // The gate last: the pick is cheaper, and usually finds nothing at a batch's end.
    if (!fits || ++runOn_ > kMaxRunOn || !gate_(gateContext_)) {
        return false;
    }
    tasks_.take(pick);
    ++reused_;
    takeTask_(slot->task, lane, false);
    releaseLoad_();
    slot->hasTask = true;
    slot->lane = slot->runLane = lane;
    return true;
}

void JxFiberPool::setContinueGate(ContinueGate gate, void* context)
{
    std::lock_guard lock(lock_);
    gate_ = gate;
    gateContext_ = context;
}

int JxFiberPool::newToken() noexcept
{
    return ~gTokenCounter.fetch_add(1, std::memory_order_relaxed);
}

bool JxFiberPool::onPoolFiber() const noexcept
{
    Slot* slot = current_;
    return slot != nullptr && jx::os::Fiber::current() == &slot->fiber;
}

bool JxFiberPool::registerWait(int token)
{
    if (!onPoolFiber()) {
        return false;
    }
    std::lock_guard lock(lock_);
    if (shutDown_) {
        return false;
    }
    if (auto it = waits_.find(token); it != waits_.end()) {
        it->second = Wait{current_, false, false};
    } else {
        (void)addWait_(token, Wait{current_, false, false});
    }
    return true;
}

JxFiberPool::Waits::iterator JxFiberPool::addWait_(int token, const Wait& wait)
{
    if (spareWaits_.empty()) {
        return waits_.emplace(token, wait).first;
    }
    Waits::node_type node = std::move(spareWaits_.back());
    spareWaits_.pop_back();
    node.key() = token;
    node.mapped() = wait;
    return waits_.insert(std::move(node)).position;
}

void JxFiberPool::dropWait_(Waits::iterator it)
{
    constexpr std::size_t kSpareWaits = 16;
    if (spareWaits_.size() < kSpareWaits) {
        spareWaits_.push_back(waits_.extract(it));
    } else {
        waits_.erase(it);
    }
}

void JxFiberPool::cancelWait(int token)
{
    std::lock_guard lock(lock_);
    auto it = waits_.find(token);
    if (it != waits_.end() && !it->second.parked) {
        dropWait_(it);
    }
}

void JxFiberPool::suspendCurrent_(detail::WaitKey, int token)
{
    if (!onPoolFiber()) {
        return;
    }
    Slot* slot = current_;
    {
        std::lock_guard lock(lock_);
        auto it = waits_.find(token);
        if (it != waits_.end() && it->second.resumed) {
            dropWait_(it); // resumed before it got here: carry on at once
            return;
        }
        if (it == waits_.end()) {
            it = addWait_(token, Wait{});
        }
        it->second.slot = slot;
        it->second.parked = true;
        slot->token = token;
        slot->state = Slot::State::Waiting;
    }
    jx::os::Fiber::yield();
}

bool JxFiberPool::resume(int token, int lane)
{
    std::lock_guard lock(lock_);
    auto it = waits_.find(token);
    if (it == waits_.end() || it->second.resumed) {
        return false;
    }
    if (!it->second.parked) {
        it->second.resumed = true;
        return true;
    }
    Slot* slot = it->second.slot;
    dropWait_(it);
    if (slot == nullptr || !slot->fiber.valid()) {
        return false;
    }
    slot->token = 0;
    slot->runLane = JxLaneQueue::laneIndex(lane);
    if (slot->state != Slot::State::Ready) {
        ready_[slot->runLane].push_back(slot);
        slot->state = Slot::State::Ready;
        // Raised before the resumer wakes the loop (seq_cst, as a post's count).
        if (slot->runLane == 0) {
            readyLaneZero_.fetch_add(1, std::memory_order_seq_cst);
        }
        readyItems_.fetch_add(1, std::memory_order_seq_cst);
        noteHighWater_(lane);
    }
    return true;
}

JxFiberPool::Stats JxFiberPool::stats()
{
    std::lock_guard lock(lock_);
    Stats s;
    s.persistentSlots = livePersistent_;
    s.reserveSlots = liveReserve_;
    s.idleSlots = static_cast<int>(idlePersistent_.size() + idleReserve_.size());
    s.runningSlots = running_.load(std::memory_order_relaxed);
    int waiting = 0;
    for (const auto& [token, wait] : waits_) {
        waiting += wait.parked ? 1 : 0;
    }
    s.waitingSlots = waiting;
    for (int lane = 0; lane < 4; ++lane) {
        noteHighWater_(lane); // a backlog not yet taken from counts too
        s.pending[lane] = static_cast<int>(ready_[lane].size() + tasks_.size(lane));
        s.highWater[lane] = highWater_[lane];
    }
    s.rejected = rejected_.load(std::memory_order_relaxed);
    s.completed = completed_;
    s.reused = reused_;
    return s;
}

void JxFiberPool::setObserver(JxFiberPoolObserver* observer)
{
    observer_.store(observer, std::memory_order_release);
}

void JxFiberPool::setPreemptFlag(std::atomic<std::uint8_t>* flag)
{
    preemptFlag_.store(flag, std::memory_order_release);
}

void JxFiberPool::handleWatchdogReturn_(Slot* slot)
{
    std::atomic<std::uint8_t>* flag = preemptFlag_.load(std::memory_order_acquire);
    if (slot == nullptr || flag == nullptr || flag->load(std::memory_order_relaxed) == 0 || flag->exchange(0) == 0) {
        return;
    }
    detail::runtimeLog(detail::RuntimeLogLevel::Warning, detail::kFiberPoolLog,
                       "Watchdog preempted a pooled fiber; retiring the fiber slot.");
    std::function<void()> task; // outlives the fiber's unwinding below
    jx::os::Fiber retired;
    {
        std::lock_guard lock(lock_);
        retired = std::move(slot->fiber);
        task.swap(slot->task);
        if (slot->state != Slot::State::Idle) {
            --busy_;
            releaseLoad_();
        }
        slot->task = nullptr;
        slot->hasTask = slot->fresh = slot->resuming = false;
        slot->token = 0;
        slot->state = Slot::State::Idle;
        auto forget = [slot](std::deque<Slot*>& q) {
            for (auto it = q.begin(); it != q.end(); ++it) {
                if (*it == slot) {
                    q.erase(it);
                    return;
                }
            }
        };
        for (std::size_t l = 0; l < ready_.size(); ++l) {
            const std::size_t before = ready_[l].size();
            forget(ready_[l]);
            if (ready_[l].size() != before) {
                noteReadyLeft_(static_cast<int>(l));
            }
        }
        forget(idlePersistent_);
        forget(idleReserve_);
        for (auto it = waits_.begin(); it != waits_.end(); ++it) {
            if (it->second.slot == slot) {
                dropWait_(it);
                break;
            }
        }
        (slot->reserve ? liveReserve_ : livePersistent_) -= 1;
    }
    // Unwinding runs outside the lock: destructors on that stack may call back in.
}

void JxFiberPool::shutdown()
{
    std::vector<std::unique_ptr<Slot>> doomed;
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(lock_);
        shutDown_ = true;
        // Closed first: a post from now on is refused, and what is inside goes unrun.
        tasks_.close();
        tasks_.drainInto(posted);
        doomed.swap(slots_);
        for (auto& q : ready_) {
            q.clear();
        }
        idlePersistent_.clear();
        idleReserve_.clear();
        waits_.clear();
        spareWaits_.clear();
        current_ = nullptr;
        livePersistent_ = liveReserve_ = busy_ = 0;
        readyItems_.store(0, std::memory_order_release);
        readyLaneZero_.store(0, std::memory_order_release);
    }
    // Outside the lock: unwinding a suspended fiber runs destructors that may call us.
    posted.clear();
    doomed.clear();
}

} // namespace jx
