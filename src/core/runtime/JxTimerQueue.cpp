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
    std::int64_t lastFire = 0; // when added, then when the latest tick finished
};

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
    entry->lastFire = clock_();
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    lowerEarliest_(entry->lastFire + entry->intervalMicros * 1000);
    entries_.emplace(id, std::move(entry));
    count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
    return id;
}

void JxTimerQueue::remove(int id)
{
    std::shared_ptr<Entry> doomed;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            return;
        }
        doomed = std::move(it->second);
        doomed->removed = true;
        entries_.erase(it);
        count_.store(static_cast<int>(entries_.size()), std::memory_order_release);
    }
    // A tick that is queued or running holds its own reference; otherwise the function
    // dies here, outside the lock.
}

std::int64_t JxTimerQueue::delayLocked_(std::int64_t now) const
{
    std::int64_t best = kNoTimer;
    for (const auto& [id, entry] : entries_) {
        if (entry->inFlight) {
            continue; // its finish stamps a new period, on the loop thread
        }
        std::int64_t remaining = entry->intervalMicros - (now - entry->lastFire) / 1000;
        if (remaining < 0) {
            remaining = 0;
        }
        if (best == kNoTimer || remaining < best) {
            best = remaining;
        }
    }
    return best;
}

std::int64_t JxTimerQueue::scan(const Poster& post)
{
    if (empty()) {
        return kNoTimer;
    }
    {
        // Nothing can be due before the earliest stamp: skip the walk, which every loop
        // turn would otherwise pay for each entry.
        const std::int64_t now = clock_();
        const std::int64_t earliest = earliestDueNs_.load(std::memory_order_acquire);
        if (now < earliest) {
            return earliest == INT64_MAX ? kNoTimer : (earliest - now + 999) / 1000;
        }
    }
    std::vector<std::pair<int, std::shared_ptr<Entry>>> due;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = clock_();
        for (auto& [id, entry] : entries_) {
            if (!entry->inFlight && (now - entry->lastFire) / 1000 >= entry->intervalMicros) {
                entry->inFlight = true; // stays in the table, so remove() still finds it
                due.emplace_back(id, entry);
            }
        }
    }
    for (auto& [id, entry] : due) {
        const int lane = entry->lane;
        std::function<void()> task = [this, entry = entry, id = id] { runTick_(entry, id); };
        if (!post(std::move(task), lane)) {
            std::lock_guard lock(mutex_);
            entry->inFlight = false;
        }
    }
    std::lock_guard lock(mutex_);
    const std::int64_t now = clock_();
    const std::int64_t delay = delayLocked_(now);
    earliestDueNs_.store(delay == kNoTimer ? INT64_MAX : now + delay * 1000, std::memory_order_release);
    return delay;
}

void JxTimerQueue::runTick_(const std::shared_ptr<Entry>& entry, int id)
{
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        removed = entry->removed;
    }
    if (!removed) {
        // A throwing tick is logged here; a periodic entry keeps firing.
        detail::runGuarded(entry->tick, detail::kFiberPoolLog);
    }
    std::lock_guard lock(mutex_);
    entry->inFlight = false;
    entry->lastFire = clock_();
    if (!entry->removed) {
        lowerEarliest_(entry->lastFire + entry->intervalMicros * 1000);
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
    std::lock_guard lock(mutex_);
    return delayLocked_(clock_());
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
        count_.store(0, std::memory_order_release);
        earliestDueNs_.store(INT64_MAX, std::memory_order_release);
    }
}

} // namespace jx
