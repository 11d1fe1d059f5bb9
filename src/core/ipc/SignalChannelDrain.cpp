#include "core/ipc/SignalChannelDrain.h"

#include "core/ipc/PayloadCodec.h"
#include "core/ipc/SignalReader.h"
#include "core/log/JxLog.h"
#include "core/os/Fiber.h"
#include "core/runtime/JxLoopPoller.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace jx::ipc::detail {
namespace {

constexpr const char* kSignalLog = "jx.core.ipc.signal";

// The channel's value as one pass reads it: at most once, and only when a member needs it.
struct PassValue {
    SignalLayout& layout;
    SignalReader& reader;
    std::uint8_t* buffer;
    SignalReader::Value value;
    bool tried = false;

    const SignalReader::Value& get()
    {
        if (!tried) {
            tried = true;
            value = reader.read(layout, buffer);
            if (!value.read) {
                // Subscribers race for one try-lock: a pass that loses must not leave a
                // value unseen until the next publish.
                LoopPoller::scheduleRetry();
            }
        }
        return value;
    }
};

// One member's part of a pass: at most one delivery, of the value the pass read, once per
// change of seq. True when the member has taken every value up to seen.
bool drainMember(ChannelMember& m, std::uint64_t seen, PassValue& read, std::uint64_t& drains)
{
    const bool firstPending = m.drainAtStart && !m.firstDrainDone;
    if (!firstPending && m.lastSeq >= seen) {
        return true;
    }
    ++drains;
    const SignalReader::Value& value = read.get();
    if (!value.read) {
        return false;
    }
    const std::uint64_t seq = value.seq;
    // A handler of this member that turned the loop may have taken a newer value in a
    // pass of its own: an older one is not delivered after it.
    if (!firstPending && seq <= m.lastSeq) {
        return m.lastSeq >= seen;
    }
    if (firstPending) {
        m.firstDrainDone = true;
    }
    // Every publish raises seq by one: all but the newest of them were overwritten unseen.
    // The first pass's value from before connect is not one of ours (seq unmoved).
    const std::uint64_t published = seq > m.lastSeq ? seq - m.lastSeq : 0;
    const std::uint64_t missed = m.undelivered + (published > 0 ? published - 1 : 0);
    m.lastSeq = std::max(m.lastSeq, seq);
    m.undelivered = missed + (published > 0 ? 1 : 0); // unless the handler gets it
    if (value.len == 0) {
        return m.lastSeq >= seen;
    }
    struct InHandler {
        bool& flag;
        explicit InHandler(bool& f) : flag(f) { flag = true; }
        ~InHandler() { flag = false; }
    } inHandler(m.inHandler);
    try {
        if (m.deliver(read.buffer, value.len, missed)) {
            m.undelivered = 0;
        }
    } catch (const os::FiberUnwind&) {
        m.undelivered = 0;
        throw;
    } catch (const std::exception& e) {
        m.undelivered = 0;
        JX_LOG_WARNING(kSignalLog) << "IPC signal handler threw: " << e.what();
    } catch (...) {
        m.undelivered = 0;
        JX_LOG_WARNING(kSignalLog) << "IPC signal handler threw an unknown exception";
    }
    return m.lastSeq >= seen;
}

} // namespace

SignalChannelDrain::SignalChannelDrain(std::shared_ptr<ShmMapping<4096>> mapping, std::shared_ptr<SignalReader> reader)
    : mapping_(std::move(mapping)), reader_(std::move(reader))
{
}

std::shared_ptr<ChannelMember> SignalChannelDrain::join(SignalDeliver deliver, bool drainAtStart)
{
    auto member = std::make_shared<ChannelMember>();
    member->deliver = std::move(deliver);
    member->drainAtStart = drainAtStart;
    member->lastSeq = loadSeq(*mapping_->layout());
    member->channel = shared_from_this();
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        members_.push_back(member);
        list_.reset();
        ++changes_;
        servedSeq_.store(0, std::memory_order_release);
        if (taskId_ == 0) {
            try {
                // The poller calls no task from add: no lock of ours is taken under it.
                taskId_ = LoopPoller::instance().add([self = shared_from_this()] { self->pass_(); });
            } catch (...) {
                members_.pop_back();
                member->channel.reset();
                throw;
            }
            added = true;
        }
    }
    if (!added) {
        LoopPoller::instance().requestPass();
    }
    return member;
}

void SignalChannelDrain::leave(const std::shared_ptr<ChannelMember>& member)
{
    if (!member) {
        return;
    }
    member->joined.store(false, std::memory_order_release);
    // Held here: the removal of the task may drop the channel's last other reference.
    const std::shared_ptr<SignalChannelDrain> channel = std::move(member->channel);
    if (channel) {
        channel->leave_(member);
    }
}

void SignalChannelDrain::leave_(const std::shared_ptr<ChannelMember>& member)
{
    std::uint64_t task = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find(members_.begin(), members_.end(), member);
        if (it == members_.end()) {
            return;
        }
        members_.erase(it);
        // The list must not keep what the member holds (its handler) alive.
        list_.reset();
        ++changes_;
        if (members_.empty()) {
            task = std::exchange(taskId_, 0);
        }
    }
    if (task != 0) {
        LoopPoller::instance().remove(task);
    }
}

std::uint64_t SignalChannelDrain::taskId() const
{
    std::lock_guard lock(mutex_);
    return taskId_;
}

void SignalChannelDrain::pass_()
{
    SignalLayout* layout = mapping_->layout();
    if (layout == nullptr || loadSeq(*layout) == servedSeq_.load(std::memory_order_acquire)) {
        return; // the wake was for another channel, or this one was taken already
    }
    const std::thread::id me = std::this_thread::get_id();
    if (turnHolder_.load(std::memory_order_acquire) == me) {
        passMembers_(*layout);
        return;
    }
    if (calls_.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return; // the holder goes through the members once more for this call
    }
    struct Turn {
        SignalChannelDrain& channel;
        bool done = false;
        ~Turn()
        {
            if (!done) {
                channel.turnHolder_.store(std::thread::id(), std::memory_order_release);
                channel.calls_.store(0, std::memory_order_release);
            }
        }
    } turn{*this};
    std::uint32_t served = 1;
    for (;;) {
        turnHolder_.store(me, std::memory_order_release);
        passMembers_(*layout);
        // Given back before the count: once it reaches 0 another thread may take the turn.
        turnHolder_.store(std::thread::id(), std::memory_order_release);
        const std::uint32_t left = calls_.fetch_sub(served, std::memory_order_acq_rel) - served;
        if (left == 0) {
            turn.done = true;
            return;
        }
        served = left;
    }
}

void SignalChannelDrain::passMembers_(SignalLayout& layout)
{
    const std::uint64_t seen = loadSeq(layout);
    if (seen == servedSeq_.load(std::memory_order_acquire)) {
        return;
    }
    std::shared_ptr<const MemberList> list;
    std::uint64_t changes = 0;
    {
        std::lock_guard lock(mutex_);
        if (!list_) {
            list_ = std::make_shared<const MemberList>(members_);
        }
        list = list_;
        changes = changes_;
    }
    std::uint8_t buffer[kPayloadCapacity];
    PassValue read{layout, *reader_, buffer, {}, false};
    std::uint64_t drains = 0;
    bool allTaken = true;
    for (const std::shared_ptr<ChannelMember>& m : *list) {
        if (!m->joined.load(std::memory_order_relaxed)) {
            continue;
        }
        if (m->inHandler) {
            m->calledAgain = true;
            allTaken = false;
            continue;
        }
        bool taken = drainMember(*m, seen, read, drains);
        while (m->calledAgain) {
            // A pass its handler started skipped it: it looks at the newest value now.
            m->calledAgain = false;
            read.tried = false;
            taken = drainMember(*m, loadSeq(layout), read, drains);
        }
        allTaken = allTaken && taken;
    }
    memberDrains_.fetch_add(drains, std::memory_order_relaxed);
    if (allTaken) {
        std::lock_guard lock(mutex_);
        // A member that joined meanwhile may still wait for its first drain.
        if (changes_ == changes && servedSeq_.load(std::memory_order_relaxed) < seen) {
            servedSeq_.store(seen, std::memory_order_release);
        }
    }
}

} // namespace jx::ipc::detail
