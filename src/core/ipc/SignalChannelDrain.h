// SignalChannelDrain.h: the drains of the subscriptions that one Signal made in this
// process, run by one poller task. A pass looks at the channel's seq once, however many
// subscriptions it has, and goes through them only when it moved past what all of them
// took (or one waits for its first drain); a new value is read once for all of them. A
// process that holds thousands of subscriptions then pays for the channels that changed,
// not for every subscription it holds, at each wake.
//   auto channel = std::make_shared<SignalChannelDrain>(mapping, reader);
//   auto member = channel->join(deliver, drainAtStart);  // the first join adds the task
//   SignalChannelDrain::leave(member);                   // the last leave removes it
// Any thread. Handlers run on the thread of the pass, outside every lock of this file.
#pragma once
#include "core/ipc/SignalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace jx::ipc::detail {

class SignalReader;
class SignalChannelDrain;

// Decodes one copied value and calls the handler with it and the count of publications
// missed since the previous delivery; false for a value that does not decode (no call).
using SignalDeliver = std::function<bool(const std::uint8_t* data, std::size_t len, std::uint64_t missed)>;

// One subscription's part of the drain.
struct ChannelMember {
    std::atomic<bool> joined{true}; // false once it left: a pass that holds it skips it
    SignalDeliver deliver;
    // Touched only by the thread whose pass holds the channel's turn.
    std::uint64_t lastSeq = 0;
    // Publications since the last delivery that no handler call stood for (values that
    // did not decode, or held no bytes); told with the next delivery.
    std::uint64_t undelivered = 0;
    bool drainAtStart = true;
    bool firstDrainDone = false;
    bool inHandler = false;   // its handler runs: a pass it starts (turning the loop) skips it
    bool calledAgain = false; // such a pass came: the running one looks again once it returns
    std::shared_ptr<SignalChannelDrain> channel; // cleared when it leaves
};

class SignalChannelDrain : public std::enable_shared_from_this<SignalChannelDrain> {
public:
    SignalChannelDrain(std::shared_ptr<ShmMapping<4096>> mapping, std::shared_ptr<SignalReader> reader);
    SignalChannelDrain(const SignalChannelDrain&) = delete;
    SignalChannelDrain& operator=(const SignalChannelDrain&) = delete;

    // A subscription that takes the values published after this call (and, with
    // drainAtStart, the one there now at its first pass). Adds the poller task when it
    // has none, and asks for a pass soon as adding a task does. Raises what allocation
    // and the poller raise.
    std::shared_ptr<ChannelMember> join(SignalDeliver deliver, bool drainAtStart);
    // Takes the member out; once the last is out the task goes too. A second call, or
    // one for a member that never joined, does nothing. A pass already in the member's
    // handler lets it finish.
    static void leave(const std::shared_ptr<ChannelMember>& member);

    std::uint64_t taskId() const;
    // Members a pass went through, since the channel was made (tests count drains).
    std::uint64_t memberDrains() const { return memberDrains_.load(std::memory_order_relaxed); }

private:
    using MemberList = std::vector<std::shared_ptr<ChannelMember>>;

    // Takes the channel's turn, or leaves the call to the thread that holds it (which
    // then goes through the members once more); a pass started from a handler on the
    // holding thread goes through them at once, past the member whose handler runs.
    void pass_();
    void passMembers_(SignalLayout& layout);
    void leave_(const std::shared_ptr<ChannelMember>& member);

    std::shared_ptr<ShmMapping<4096>> mapping_;
    std::shared_ptr<SignalReader> reader_;
    mutable std::mutex mutex_;
    MemberList members_;                      // in join order
    std::shared_ptr<const MemberList> list_; // members_ as the passes see it, made again after a change
    std::uint64_t changes_ = 0;               // joins and leaves
    std::uint64_t taskId_ = 0;                // 0: no task
    // Every member has taken every value up to this seq: a pass that finds the channel
    // there looks at no member. 0 after a join (the newcomer may wait for its first drain).
    std::atomic<std::uint64_t> servedSeq_{0};
    std::atomic<std::uint64_t> memberDrains_{0};
    std::atomic<std::uint32_t> calls_{0};     // passes asked for while one holds the turn
    std::atomic<std::thread::id> turnHolder_; // the thread whose pass holds it, none: id()
};

} // namespace jx::ipc::detail
