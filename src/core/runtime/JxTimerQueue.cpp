#include "core/runtime/JxTimerQueue.h"

#include "core/runtime/JxCallbackGuard.h"
#include "core/runtime/JxRuntimeLog.h"

#include "core/os/LoopWait.h"

#include <vector>

namespace jx {

struct JxTimerQueue::Entry {
    std::function<void()> tick;
    std::int64_t intervalMicros = 0;
    Repeat repeat = Repeat::Yes;
    int lane = 2;
    bool inFlight = false; // posted and not yet finished
    bool removed = false;
    bool scheduled = false; // filed in schedule_ under dueNs
    bool running = false;   // its tick function runs now, on runner
    std::thread::id runner;
    std::int64_t lastFire = 0; // when added, then when the latest tick finished
    std::int64_t dueNs = 0;
    // The node of schedule_ the entry left when it fell due: filed again in it, a
    // periodic entry allocates nothing per tick.
    std::set<std::pair<std::int64_t, int>>::node_type spareNode;

    // Due once (now - lastFire) / 1000 >= intervalMicros; saturated far out.
    std::int64_t dueAt() const noexcept
    {
        if (intervalMicros <= 0)
            return lastFire;
        if (intervalMicros > (INT64_MAX - lastFire) / 1000)
            return INT64_MAX;
        return lastFire + intervalMicros * 1000;
    }
};

void JxTimerQueue::scheduleLocked_(Entry& entry, int id)
{
    entry.dueNs = entry.dueAt();
    entry.scheduled = true;
    if (entry.spareNode) {
        entry.spareNode.value() = {entry.dueNs, id};
        schedule_.insert(std::move(entry.spareNode));
    } else {
        schedule_.emplace(entry.dueNs, id);
    }
}

void JxTimerQueue::unscheduleLocked_(Entry& entry, int id)
{
    if (entry.scheduled) {
        schedule_.erase({entry.dueNs, id});
        entry.scheduled = false;
    }
}

JxTimerQueue::JxTimerQueue(Clock clock) : clock_(std::move(clock))
{
    if (!clock_) {
        clock_ = &jx::os::LoopWait::now; // the loop's own clock, so its deadlines agree
    }
}

JxTimerQueue::~JxTimerQueue()
{
    clear();
}

void JxTimerQueue::lowerEarliest_(std::int64_t dueNs) noexcept
{
    std::int64_t seen = earliestDueNs_.load(std::memory_order_relaxed);
    while (dueNs < seen && !earliestDueNs_.compare_exchange_weak(seen, dueNs, std::memory_order_acq_rel)) {
    }
}

int JxTimerQueue::add(std::function<void()> tick, std::int64_t intervalMicros, Repeat repeat, int lane)
{
    auto entry = std::make_shared<Entry>();
    entry->tick = std::move(tick);
    entry->intervalMicros = intervalMicros;
    entry->repeat = repeat;
    entry->lane = lane;
    std::lock_guard lock(mutex_);
    // Stamped under the lock: an entry filed after a scan is then due after everything
    // that scan took. Stamped before it, an adder that waited for the lock (another
    // thread's scan holds it) filed an entry already overdue, and it fired after entries
    // due later.
    entry->lastFire = clock_();
    const int id = nextId_++;
    scheduleLocked_(*entry, id);
    lowerEarliest_(entry->dueNs);
    entries_.emplace(id, std::move(entry));
    count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
    return id;
}

void JxTimerQueue::remove(int id)
{
    std::shared_ptr<Entry> doomed;
    {
        std::unique_lock lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            return;
        }
        doomed = std::move(it->second);
        doomed->removed = true;
        unscheduleLocked_(*doomed, id);
        entries_.erase(it);
        count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
        // From another thread, a tick that runs now is waited for: once remove returns
        // the function neither runs nor starts. Its own thread cannot wait (the call comes
        // from the tick itself, or from another fiber while the tick is parked).
        if (doomed->running && doomed->runner != std::this_thread::get_id()) {
            ++tickWaiters_;
            tickEnded_.wait(lock, [&] { return !doomed->running; });
            --tickWaiters_;
        }
    }
    // A tick that is queued or running holds its own reference; otherwise the function
    // dies here, outside the lock.
}

std::int64_t JxTimerQueue::delayLocked_(std::int64_t now) const
{
    // An entry in flight is not filed: its finish stamps a new period, on the loop thread.
    if (schedule_.empty()) {
        return kNoTimer;
    }
    const auto& [dueNs, id] = *schedule_.begin();
    const Entry& entry = *entries_.at(id);
    if (dueNs == INT64_MAX) {
        return entry.intervalMicros; // beyond the clock's range: its own interval
    }
    const std::int64_t remaining = entry.intervalMicros - (now - entry.lastFire) / 1000;
    return remaining < 0 ? 0 : remaining;
}

std::int64_t JxTimerQueue::scan(const Poster& post)
{
    if (empty()) {
        return kNoTimer;
    }
    {
        // Nothing can be due before the earliest stamp: skip the lock.
        const std::int64_t now = clock_();
        const std::int64_t earliest = earliestDueNs_.load(std::memory_order_acquire);
        if (now < earliest) {
            return earliest == INT64_MAX ? kNoTimer : (earliest - now + 999) / 1000;
        }
    }
    // The member's storage, taken so that a scan from within a post has its own.
    std::vector<std::pair<int, std::shared_ptr<Entry>>> due = std::move(dueScratch_);
    due.clear();
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = clock_();
        // Only the due entries are visited, earliest first.
        while (!schedule_.empty() && schedule_.begin()->first <= now) {
            auto node = schedule_.extract(schedule_.begin());
            const int id = node.value().second;
            const std::shared_ptr<Entry>& entry = entries_.at(id);
            entry->spareNode = std::move(node);
            entry->scheduled = false;
            entry->inFlight = true; // stays in the table, so remove() still finds it
            due.emplace_back(id, entry);
        }
    }
    for (auto& [id, entry] : due) {
        const int lane = entry->lane;
        std::function<void()> task = [this, entry = entry, id = id] { runTick_(entry, id); };
        if (!post(std::move(task), lane)) {
            // Refused: due again at the next scan.
            std::lock_guard lock(mutex_);
            entry->inFlight = false;
            if (!entry->removed) {
                scheduleLocked_(*entry, id);
            }
        }
    }
    due.clear(); // outside the lock: a removed entry's function may die here
    dueScratch_ = std::move(due);
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    const std::int64_t delay = delayLocked_(now);
    earliestDueNs_.store(schedule_.empty() ? INT64_MAX : schedule_.begin()->first, std::memory_order_release);
    return delay;
}

void JxTimerQueue::endRunLocked_(Entry& entry)
{
    entry.running = false;
    if (tickWaiters_ > 0) {
        tickEnded_.notify_all();
    }
}

void JxTimerQueue::runTick_(const std::shared_ptr<Entry>& entry, int id)
{
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = entry->removed;
        if (!removed) {
            entry->running = true; // decided under the lock remove() takes
            entry->runner = std::this_thread::get_id();
        }
    }
    if (!removed) {
        // A fiber unwound inside its tick (its loop's teardown) still ends the run.
        struct Unwound {
            JxTimerQueue* queue;
            Entry* entry;
            ~Unwound()
            {
                if (queue != nullptr) {
                    std::lock_guard lock(queue->mutex_);
                    queue->endRunLocked_(*entry);
                }
            }
        } unwound{this, entry.get()};
        // A throwing tick is logged here; a periodic entry keeps firing.
        detail::runGuarded(entry->tick, detail::kFiberPoolLog);
        unwound.queue = nullptr;
    }
    std::lock_guard lock(mutex_);
    if (!removed) {
        endRunLocked_(*entry);
    }
    entry->inFlight = false;
    entry->lastFire = clock_();
    if (!entry->removed && entry->repeat == Repeat::Yes) {
        scheduleLocked_(*entry, id);
        lowerEarliest_(entry->dueNs);
    }
    if (entry->repeat == Repeat::No) {
        auto it = entries_.find(id);
        if (it != entries_.end() && it->second == entry) {
            entry->removed = true;
            entries_.erase(it);
            count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
        }
    }
}

std::int64_t JxTimerQueue::nextDelayMicros() const
{
    return nextDelayMicros(clock_());
}

std::int64_t JxTimerQueue::nextDelayMicros(std::int64_t nowNs) const
{
    std::lock_guard lock(mutex_);
    return delayLocked_(nowNs);
}

bool JxTimerQueue::contains(int id) const
{
    std::lock_guard lock(mutex_);
    return entries_.count(id) != 0;
}

int JxTimerQueue::size() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(entries_.size());
}

void JxTimerQueue::clear()
{
    std::map<int, std::shared_ptr<Entry>> doomed;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_) {
            entry->removed = true;
        }
        doomed.swap(entries_);
        schedule_.clear();
        count_.store(0, std::memory_order_release);
        earliestDueNs_.store(INT64_MAX, std::memory_order_release);
    }
}

} // namespace jx
