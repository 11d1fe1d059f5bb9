// RingQueueBase.h: the compiled body of every request queue: the section, the registry
// entry, the queue mutex, semaphore and event, pushing encoded bytes and connecting a
// decoder. RingQueue<N, Args...> (RingQueue.h) adds only the layout and the typed codec.
// Any thread may push; connect on the thread that is to run the drains.
#pragma once
#include "core/ipc/IpcNames.h"
#include "core/ipc/IpcStatus.h"
#include "core/ipc/QueueDrain.h"
#include "core/ipc/QueueSection.h"
#include "core/ipc/QueueSubscription.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/NamedSemaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace jx::ipc::detail {

class RingQueueBase {
public:
    // Maps the section for the queue's layout and fills in its view; throws as
    // ShmMappingT::openOrCreate does.
    using Opener = std::shared_ptr<void> (*)(const JxString& name, std::uint64_t typeId, QueueView& view);

    RingQueueBase(const RingQueueBase&) = delete;
    RingQueueBase& operator=(const RingQueueBase&) = delete;

    const ObjectAddress* owner() const { return owner_; }
    const JxString& queueName() const { return queueName_; }
    const JxString& sectionName() const { return section_; }
    // The auto-reset "_evt" event that every push sets: what a consumer without an
    // application waits on before it polls.
    os::NamedEvent& eventHandle() { return event_; }
    QueueView view() const { return view_; }
    // Takes back the message that a push numbered seq put there, while no drain has taken
    // it: its slot is wiped (no bytes, a sequence number that matches nothing), so every
    // reader skips it, ours and a peer's alike. Only a message whose bytes begin with head
    // is taken back. False when it was taken already, its slot holds another message, or
    // the queue mutex was not free within a few milliseconds (a drain holding it is taking
    // the message anyway).
    [[nodiscard]] bool withdraw(std::uint64_t seq, std::span<const std::uint8_t> head);

protected:
    // Throws std::runtime_error: "IPC name too long", the section's texts, "cannot create
    // or open mutex|semaphore|event <section>_mtx|_sem|_evt: <reason>". The registry entry written
    // before a handle failure stays and ages out.
    RingQueueBase(const ObjectAddress* owner, const JxString& queueName, std::uint64_t typeId,
                  const JxString& typeName, Opener open);
    // Over a section already mapped (openExisting): writes no registry entry, since the
    // queue is its consumer's. Throws the companions' texts as above.
    RingQueueBase(const ObjectAddress* owner, const JxString& queueName, std::shared_ptr<void> mapping,
                  QueueView view);
    ~RingQueueBase();

    // Writes the next message, sets the event, wakes address waiters and gives the
    // message's sequence number. Touches nothing when it fails: "push: payload larger
    // than 4096 bytes" (TooLarge), "push: queue full" (Full: N messages wait), "push: the
    // queue mutex was not free within 1000 ms" (Busy: a stopped or forged holder must
    // not stall every pusher) or "push: <file> was cut short by another process; ..."
    // (CutShort, logged too: the messages past the cut are lost, the next push goes on
    // in the mended section).
    [[nodiscard]] IpcStatus pushEncodedAt_(const std::uint8_t* bytes, std::size_t n);
    // The refusal of a message whose encoded values pass 4096 bytes.
    static IpcStatus tooLarge_();
    // Dispatcher form on a thread with an application, poller form otherwise. Throws
    // "IPC name too long", "cannot create or open mutex|event <section>_mtx|_evt:
    // <reason>" or "cannot watch event <section>_evt: <reason>", leaving nothing
    // behind. anonymous: the counter of the caller's connect instance. atOnce: the loop
    // runs the drains itself (JxIoDispatcher::watchHandleAtOnce).
    QueueSubscription connect_(QueueDeliver deliver, bool drainAtStart, int lifetimeMs,
                               std::atomic<std::uint64_t>& anonymous, bool atOnce = false);
    // The waiter form: every drain after the first runs on the process's waiter thread
    // (os::WaitRegistration), whatever thread or application comes and goes; the first
    // (with drainAtStart) runs here before it returns. For handlers that only hand the
    // message on. Throws "IPC name too long", "cannot create or open mutex|event
    // <section>_mtx|_evt: <reason>" or "cannot watch event <section>_evt: <reason>",
    // leaving nothing behind.
    QueueSubscription connectOnWaiter_(QueueDeliver deliver, bool drainAtStart,
                                       std::atomic<std::uint64_t>& anonymous);

    const std::shared_ptr<void>& mappingHolder_() const { return mapping_; }

private:
    void openCompanions_();
    // "__rqsub__<pid>|<n>": the client name of a connect from a thread that names none.
    static JxString anonymousClientName_(std::uint32_t pid, std::atomic<std::uint64_t>& anonymous);
    // A drain's state over this queue's view, with its own handle of the queue mutex;
    // throws "cannot create or open mutex <section>_mtx: <reason>".
    std::shared_ptr<QueueDrainState> makeDrainState_(QueueDeliver deliver, bool drainAtStart) const;
    // The state's handle of the "_evt" event; throws "cannot create or open event ...".
    void openDrainEvent_(QueueDrainState& state) const;

    const ObjectAddress* owner_;
    JxString queueName_;
    JxString section_;
    std::shared_ptr<void> mapping_;
    QueueView view_;
    os::NamedMutex mutex_;
    os::NamedSemaphore semaphore_;
    os::NamedEvent event_;
};

} // namespace jx::ipc::detail
