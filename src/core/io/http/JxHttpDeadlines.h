// JxHttpDeadlines.h: the deadlines of many sessions under one timer, which wakes only
// when the nearest of them is due; an idle session costs no tick until then.
//   struct Watch : jx::JxHttpDeadlines::Entry { private: void deadlineDue_() override { check(); } };
//   deadlines->schedule(watch, when);   // or earlier; deadlines->cancel(watch)
// A min-heap of entries, each knowing its slot: scheduling and cancelling are O(log n).
// The entries' thread only (the timer is made there, when first needed); an entry must
// be cancelled (or due) before it is destroyed.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace jx {

class JxTimer;

class JxHttpDeadlines {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    class Entry {
    public:
        bool isScheduled() const noexcept { return slot_ != kNoSlot; }
        TimePoint when() const noexcept { return when_; }

    protected:
        Entry() = default;
        ~Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        friend class JxHttpDeadlines;
        // Called by the deadlines once the deadline has passed, the entry already taken
        // out; it may schedule itself again (a point already passed counts as the next
        // millisecond).
        virtual void deadlineDue_() = 0;
        static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
        TimePoint when_{};
        std::size_t slot_ = kNoSlot;
    };

    JxHttpDeadlines();
    ~JxHttpDeadlines();
    JxHttpDeadlines(const JxHttpDeadlines&) = delete;
    JxHttpDeadlines& operator=(const JxHttpDeadlines&) = delete;

    // Places the entry at when, moving it if it was scheduled already.
    void schedule(Entry& entry, TimePoint when);
    void cancel(Entry& entry);

    std::size_t size() const noexcept { return heap_.size(); }
    // Times the timer has woken, due entries or not.
    std::uint64_t wakeups() const noexcept { return wakeups_; }

private:
    void onTimer_();
    // Arms the timer for the nearest entry when it is not armed for that point already.
    void arm_();
    void place_(std::size_t slot, Entry* entry);
    void siftUp_(std::size_t slot);
    void siftDown_(std::size_t slot);
    void removeAt_(std::size_t slot);

    std::vector<Entry*> heap_;
    std::unique_ptr<JxTimer> timer_;
    TimePoint armedFor_ = TimePoint::max();
    // While due entries run: the moment they were taken at.
    TimePoint running_ = TimePoint::min();
    std::uint64_t wakeups_ = 0;
};

} // namespace jx
