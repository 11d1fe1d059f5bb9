// JxTimerQueue.h: a thread's timer table: the due entries taken once per loop turn, in
// order of their due time (a scan costs the due entries and a logarithm of the rest).
//   int id = timers.add([] { tick(); }, 100'000, JxTimerQueue::Repeat::Yes, 2);
//   std::int64_t sleepMicros = timers.scan(post);   // post hands each due tick to a lane
// add, remove and the read-only calls may come from any thread; scan runs on the loop
// thread, and the ticks it posts run there too.
#pragma once
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace jx {

class JxTimerQueue {
public:
    enum class Repeat { No, Yes };
    // Steady nanoseconds; by default jx::os::LoopWait::now, tests pass their own clock.
    using Clock = std::function<std::int64_t()>;
    // Hands a tick task to a lane; false when the lane refused it.
    using Poster = std::function<bool(std::function<void()>&&, int lane)>;
    static constexpr std::int64_t kNoTimer = -1;

    explicit JxTimerQueue(Clock clock = {});
    ~JxTimerQueue();
    JxTimerQueue(const JxTimerQueue&) = delete;
    JxTimerQueue& operator=(const JxTimerQueue&) = delete;

    // Adds an entry stamped now; ids count up from 0. Any interval is accepted; 0 or less
    // is due on every scan once the previous tick has finished. The stamp is taken as the
    // entry is filed, so ticks come in due order also when other threads add.
    int add(std::function<void()> tick, std::int64_t intervalMicros, Repeat repeat, int lane);
    // Removes an entry; a queued tick of it does nothing, and its function is destroyed
    // once that tick is over. Called on another thread while the tick function runs, it
    // waits for the function to return: once remove returns, the tick neither runs nor
    // starts (so never remove from a thread that tick waits for). On the tick's own
    // thread it returns at once. An unknown id: no effect.
    void remove(int id);
    // Posts every due entry's tick and returns the microseconds until the next entry falls
    // due (0 when one is due now), or kNoTimer when no entry waits. An entry whose tick is
    // queued or running is not due, so a timer has at most one tick pending, a slow tick
    // never builds a backlog, and the next period starts when its tick has finished. A
    // refused tick is retried at the next scan.
    std::int64_t scan(const Poster& post);
    // The same answer as scan, without posting; nowNs: a reading of the queue's clock
    // taken just before, which saves a read of its own.
    std::int64_t nextDelayMicros() const;
    std::int64_t nextDelayMicros(std::int64_t nowNs) const;

    bool contains(int id) const;
    int size() const;
    bool empty() const noexcept { return count_.load(std::memory_order_acquire) == 0; }
    // Whether some entry may be due at nowNs (lock-free; may say yes too early, never too
    // late). For the loop's quick "anything before more pool work?" test.
    bool mayBeDue(std::int64_t nowNs) const noexcept
    {
        return nowNs >= earliestDueNs_.load(std::memory_order_acquire);
    }
    void clear(); // teardown: every entry goes, queued ticks find theirs removed
    std::int64_t now() const { return clock_(); }

private:
    struct Entry;
    std::int64_t delayLocked_(std::int64_t now) const;
    void runTick_(const std::shared_ptr<Entry>& entry, int id);
    void endRunLocked_(Entry& entry);
    // Files the entry under its due time (lastFire + interval); unfiles it.
    void scheduleLocked_(Entry& entry, int id);
    void unscheduleLocked_(Entry& entry, int id);

    Clock clock_;
    mutable std::mutex mutex_;
    int nextId_ = 0;
    std::map<int, std::shared_ptr<Entry>> entries_;
    // (due time in ns, id) of every entry whose tick is not queued or running, earliest
    // first.
    std::set<std::pair<std::int64_t, int>> schedule_;
    std::atomic<int> count_{0}; // entries_.size(), readable without the lock
    std::condition_variable tickEnded_; // a running tick function returned
    int tickWaiters_ = 0;               // removers waiting for one
    std::vector<std::pair<int, std::shared_ptr<Entry>>> dueScratch_; // scan's, on the loop thread
    std::atomic<std::int64_t> earliestDueNs_{INT64_MAX};
    void lowerEarliest_(std::int64_t dueNs) noexcept;
};

} // namespace jx
