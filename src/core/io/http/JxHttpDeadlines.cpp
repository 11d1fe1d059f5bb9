#include "core/io/http/JxHttpDeadlines.h"

#include "core/object/JxObject.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>

namespace jx {

JxHttpDeadlines::JxHttpDeadlines() = default;

JxHttpDeadlines::~JxHttpDeadlines()
{
    for (Entry* entry : heap_)
        entry->slot_ = Entry::kNoSlot;
}

void JxHttpDeadlines::schedule(Entry& entry, TimePoint when)
{
    // An entry due again while the due ones run waits for the next wake-up, so a run
    // always ends.
    if (when <= running_)
        when = running_ + std::chrono::milliseconds(1);
    if (entry.isScheduled()) {
        const bool earlier = when < entry.when_;
        entry.when_ = when;
        if (earlier)
            siftUp_(entry.slot_);
        else
            siftDown_(entry.slot_);
    } else {
        entry.when_ = when;
        heap_.push_back(&entry);
        entry.slot_ = heap_.size() - 1;
        siftUp_(entry.slot_);
    }
    if (running_ == TimePoint::min())
        arm_();
}

void JxHttpDeadlines::cancel(Entry& entry)
{
    if (!entry.isScheduled())
        return;
    removeAt_(entry.slot_);
    // The timer stays armed: waking early once finds nothing due and arms again, which
    // costs less than re-arming on every cancel.
}

void JxHttpDeadlines::onTimer_()
{
    ++wakeups_;
    armedFor_ = TimePoint::max();
    const TimePoint now = Clock::now();
    running_ = now;
    while (!heap_.empty() && heap_.front()->when_ <= now) {
        Entry* due = heap_.front();
        removeAt_(0);
        due->deadlineDue_();
    }
    running_ = TimePoint::min();
    arm_();
}

void JxHttpDeadlines::arm_()
{
    if (heap_.empty())
        return;
    const TimePoint next = heap_.front()->when_;
    // Armed for this point or an earlier one: that wake-up arms again as needed.
    if (armedFor_ <= next)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    const int ms = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 24 * 3600 * 1000));
    // Made on first use, so that it belongs to the thread the entries live on.
    if (!timer_) {
        timer_ = std::make_unique<JxTimer>();
        timer_->setSingleShot(true);
        JxObject::connect(timer_.get(), &JxTimer::timeout, timer_.get(), [this] { onTimer_(); });
    }
    timer_->stop();
    timer_->start(ms);
    armedFor_ = next;
}

void JxHttpDeadlines::place_(std::size_t slot, Entry* entry)
{
    heap_[slot] = entry;
    entry->slot_ = slot;
}

void JxHttpDeadlines::siftUp_(std::size_t slot)
{
    Entry* entry = heap_[slot];
    while (slot > 0) {
        const std::size_t parent = (slot - 1) / 2;
        if (heap_[parent]->when_ <= entry->when_)
            break;
        place_(slot, heap_[parent]);
        slot = parent;
    }
    place_(slot, entry);
}

void JxHttpDeadlines::siftDown_(std::size_t slot)
{
    Entry* entry = heap_[slot];
    const std::size_t count = heap_.size();
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= count)
            break;
        if (child + 1 < count && heap_[child + 1]->when_ < heap_[child]->when_)
            ++child;
        if (entry->when_ <= heap_[child]->when_)
            break;
        place_(slot, heap_[child]);
        slot = child;
    }
    place_(slot, entry);
}

void JxHttpDeadlines::removeAt_(std::size_t slot)
{
    Entry* removed = heap_[slot];
    Entry* last = heap_.back();
    heap_.pop_back();
    removed->slot_ = Entry::kNoSlot;
    if (removed == last)
        return;
    place_(slot, last);
    if (slot > 0 && last->when_ < heap_[(slot - 1) / 2]->when_)
        siftUp_(slot);
    else
        siftDown_(slot);
}

} // namespace jx
