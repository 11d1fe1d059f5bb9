// Instrumentation: runtime observers, process-wide listeners, loop statistics and the
// runtime's identity.
#include "core/runtime/JxCoreApplication.h"

#include "core/os/LoopWait.h"
#include "core/runtime/JxApplicationRegistry.h"
#include "core/types/JxAscii.h"

namespace jx {

namespace {

// Reports what the runtime is doing to two kinds of subscriber: observers owned by one
// application, which get ticks and loop statistics, and process-wide listeners, which are told an
// application's identity. Both lists are copied under their mutex and called after it is released,
// so a callback may add or remove subscribers without deadlock. recordTurn_ feeds the totals and
// time slices from which computeLoopStats_ derives its load figures, and setRuntimeKind stores an
// identity and then announces it.
struct Listeners {
    std::mutex mutex;
    std::vector<JxRuntimeListener*> list;
};

Listeners& listeners()
{
    static Listeners* l = new Listeners; // used until the last application goes
    return *l;
}

} // namespace

namespace detail {

std::vector<JxRuntimeListener*> copyRuntimeListeners()
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    return l.list;
}

} // namespace detail

void JxCoreApplication::tickObservers_()
{
    if (!hasObservers_.load(std::memory_order_acquire)) {
        return;
    }
    // The copied shared_ptrs keep each observer alive through its call, even if it is removed
    // meanwhile; such an observer can still get this one tick.
    std::vector<std::shared_ptr<JxRuntimeObserver>> copy;
    {
        std::lock_guard lock(observersMutex_);
        copy = observers_;
    }
    for (auto& o : copy) {
        o->tick();
    }
}

void JxCoreApplication::addRuntimeObserver(std::shared_ptr<JxRuntimeObserver> observer)
{
    if (!observer) {
        return;
    }
    std::lock_guard lock(observersMutex_);
    observers_.push_back(std::move(observer));
    // Stored while the mutex is held, so the flag cannot end up disagreeing with the list when an
    // add and a remove race.
    hasObservers_.store(true, std::memory_order_release);
}

void JxCoreApplication::removeRuntimeObserver(const std::shared_ptr<JxRuntimeObserver>& observer)
{
    std::lock_guard lock(observersMutex_);
    // Erases every equal entry, so an observer added twice is gone after one removal.
    std::erase(observers_, observer);
    hasObservers_.store(!observers_.empty(), std::memory_order_release);
}

void JxCoreApplication::recordTurn_(std::int64_t endNs, std::int64_t busyMicros, std::int64_t elapsedMicros)
{
    totalBusyMicros_ += static_cast<std::uint64_t>(busyMicros);
    totalElapsedMicros_ += static_cast<std::uint64_t>(elapsedMicros);
    lastTurnElapsed_ = elapsedMicros;
    const std::int64_t index = endNs / kTurnSliceNs;
    // The slices form a ring: index i and i + kTurnSlices share a place. A turn is credited whole
    // to the slice in which it ends, even if it began in an earlier one.
    TurnSlice& slice = turnSlices_[static_cast<std::size_t>(index) % kTurnSlices];
    // Another index means the place still holds an older slice, whose sums must not mix with this
    // one's.
    if (slice.index != index) {
        slice = TurnSlice{index, 0, 0};
    }
    slice.busy += busyMicros;
    slice.elapsed += elapsedMicros;
}

double JxCoreApplication::loadPercent_()
{
    // The slices that end within the last second (the oldest may begin up to one slice
    // before it).
    const std::int64_t first = (jx::os::LoopWait::now() - 1'000'000'000) / kTurnSliceNs;
    std::int64_t busy = 0;
    std::int64_t total = 0;
    for (const TurnSlice& slice : turnSlices_) {
        // After an idle stretch the ring still holds old slices that no turn has overwritten;
        // their index keeps them out.
        if (slice.index >= first) {
            busy += slice.busy;
            total += slice.elapsed;
        }
    }
    // For example, 250 busy of 1000 elapsed microseconds gives 25.0; with no recent turns the
    // result is 0 rather than a division by zero.
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(busy) / static_cast<double>(total);
}

JxCoreApplication::LoopStats JxCoreApplication::computeLoopStats_()
{
    LoopStats stats;
    stats.lastTurnBusyMicros = lastTurnBusyMicros_.load(std::memory_order_relaxed);
    stats.lastTurnElapsedMicros = lastTurnElapsed_;
    stats.averageLoadPercent = totalElapsedMicros_ == 0 ? 0.0
                                                        : static_cast<double>(totalBusyMicros_) * 100.0 /
                                                              static_cast<double>(totalElapsedMicros_);
    stats.recentLoadPercent = loadPercent_();
    {
        std::lock_guard lock(eventsMutex_);
        stats.normalEventsQueued = static_cast<int>(normalEvents_.size());
        stats.priorityEventsQueued = static_cast<int>(priorityEvents_.size());
    }
    stats.timerCount = timers_.size();
    return stats;
}

void JxCoreApplication::publishLoopStats_()
{
    if (!hasObservers_.load(std::memory_order_acquire)) {
        return; // nobody listens: nothing is computed
    }
    std::vector<std::shared_ptr<JxRuntimeObserver>> copy;
    {
        std::lock_guard lock(observersMutex_);
        copy = observers_;
    }
    const LoopStats stats = computeLoopStats_();
    for (auto& o : copy) {
        o->loopStatistics(stats);
    }
}

// The list holds a plain pointer and owns nothing, so the listener must stay valid while
// registered and through any announcement already under way. One added twice is called twice.
void JxCoreApplication::addRuntimeListener(JxRuntimeListener* listener)
{
    if (listener == nullptr) {
        return;
    }
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    l.list.push_back(listener);
}

void JxCoreApplication::removeRuntimeListener(JxRuntimeListener* listener)
{
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    std::erase(l.list, listener);
}

void JxCoreApplication::announceRuntime_()
{
    const RuntimeInfo info = runtimeInfo();
    for (JxRuntimeListener* l : detail::copyRuntimeListeners()) {
        l->runtimeAnnounced(this, info);
    }
}

JxCoreApplication::RuntimeInfo JxCoreApplication::runtimeInfo() const
{
    RuntimeInfo info;
    info.instanceId = instanceId_;
    info.threadHash = threadHash_;
    {
        std::lock_guard lock(identityMutex_);
        info.name = identityName_;
        info.label = identityLabel_;
        info.flag = identityFlag_;
    }
    // The defaults fill only the returned copy. With nothing set, instance 3 reports the name
    // "core" and the label "core runtime #3".
    if (info.name.empty()) {
        info.name = "core";
    }
    if (info.label.empty()) {
        info.label = info.name + " runtime #" + std::to_string(info.instanceId);
    }
    return info;
}

void JxCoreApplication::setRuntimeIdentity(const std::string& name, bool flag)
{
    setRuntimeKind(name, flag);
}

void JxCoreApplication::setRuntimeKind(const std::string& kind, bool flag)
{
    {
        std::lock_guard lock(identityMutex_);
        identityName_ = detail::trimBlanks(kind);
        identityFlag_ = flag;
    }
    // Called after the lock is released, because runtimeInfo locks identityMutex_ again and would
    // deadlock under it.
    announceRuntime_();
}

} // namespace jx
