/*
 * Carries encoded messages between processes through a ring in shared memory. A push copies its
 * bytes into the next slot under a named mutex, then signals after releasing it; a subscription's
 * drain takes the messages out. writeSeq is the last message stored and readSeq the last one
 * taken, so their difference is what still waits. Each subscription gets a drain state of its own,
 * which shares the mapping and is driven by the process's waiter thread, by the application's
 * loop, or by a poller when there is no application. In all three cases the drain is hooked up
 * first and the entry in the subscribers table follows.
 */
#include "core/ipc/RingQueueBase.h"

#include "core/ipc/AppLiveness.h"
#include "core/ipc/PayloadCodec.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/SectionTexts.h"
#include "core/ipc/TypedSection.h"
#include "core/log/JxLog.h"
#include "core/os/Process.h"
#include "core/os/WaitRegistration.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxIoDispatcher.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string.h> // explicit_bzero
#include <string>

namespace jx::ipc::detail {
namespace {

// How long a waiter-form drain waits for the queue mutex.
constexpr std::uint32_t kWaiterLockWaitMs = 50;
// How long a withdraw waits for it: a pusher holds it for one copy, and a drain that
// holds it is taking the message anyway.
constexpr std::uint32_t kWithdrawLockWaitMs = 10;

} // namespace

// Opens or creates the section through the caller's typed opener, which also fills view_; the base
// itself knows neither the slot count nor the argument types.
RingQueueBase::RingQueueBase(const ObjectAddress* owner, const JxString& queueName, std::uint64_t typeId,
                             const JxString& typeName, Opener open)
    : owner_(owner), queueName_(queueName)
{
    // Checked before the names are built into a section name or reach the registry's fixed-size
    // fields.
    checkNameLengths(owner_->domain, owner_->object, queueName_);
    section_ = signalShmName(owner_->domain, owner_->object, queueName_);
    mapping_ = open(section_, typeId, view_);
    // Comes after the open, so a section that could not be had leaves no channel entry behind.
    Registry::registerSignal(owner_->domain, owner_->object, queueName_, section_, typeId, typeName);
    openCompanions_();
}

// Takes over a mapping and view that the caller has opened already. It makes no registerSignal
// call, so the channel table stays as it was.
RingQueueBase::RingQueueBase(const ObjectAddress* owner, const JxString& queueName, std::shared_ptr<void> mapping,
                             QueueView view)
    : owner_(owner), queueName_(queueName), mapping_(std::move(mapping)), view_(view)
{
    checkNameLengths(owner_->domain, owner_->object, queueName_);
    section_ = signalShmName(owner_->domain, owner_->object, queueName_);
    openCompanions_();
}

// Opens the mutex, semaphore and event that belong to the section. Their names derive from the
// section's, so processes that agree on domain, object and queue name meet at the same three
// objects. A failure closes those opened before it and throws.
void RingQueueBase::openCompanions_()
{
    if (const os::Status opened = mutex_.createOrOpen(section_ + "_mtx"); !opened) {
        throw std::runtime_error(objectOpenFailure("mutex", section_ + "_mtx", opened.text()));
    }
    if (const os::Status opened = semaphore_.createOrOpen(section_ + "_sem", 0, 0x7fffffff); !opened) {
        mutex_.close();
        throw std::runtime_error(objectOpenFailure("semaphore", section_ + "_sem", opened.text()));
    }
    if (const os::Status opened = event_.createOrOpen(section_ + "_evt", os::EventReset::Auto, os::EventState::NotSignalled);
        !opened) {
        semaphore_.close();
        mutex_.close();
        throw std::runtime_error(objectOpenFailure("event", section_ + "_evt", opened.text()));
    }
}

RingQueueBase::~RingQueueBase() = default;

IpcStatus RingQueueBase::tooLarge_()
{
    return IpcStatus::failed(IpcFailure::TooLarge, "push: payload larger than 4096 bytes");
}

// Stores one message and returns its sequence number. What happened under the mutex is kept in
// cut, full and pushed, so that signalling, logging and building the result wait until it is
// released.
IpcStatus RingQueueBase::pushEncodedAt_(const std::uint8_t* bytes, std::size_t n)
{
    // Guards the memcpy below, whose target is a slot of fixed size in memory that other processes
    // share.
    if (n > kPayloadCapacity) {
        return tooLarge_();
    }
    QueueHeader& header = *view_.header;
    const os::WaitStatus status = mutex_.lock(kSectionLockWaitMs).status;
    const bool held = status == os::WaitStatus::Signalled || status == os::WaitStatus::Abandoned;
    if (status == os::WaitStatus::TimedOut) {
        return IpcStatus::failed(IpcFailure::Busy, "push: the queue mutex was not free within 1000 ms");
    }
    bool full = false;
    std::string cut;
    std::uint64_t pushed = 0;
    {
        // Lives for this block only: a drain woken by the event below does not then find the mutex
        // still held by this push.
        os::NamedMutexRelease release(mutex_, held);
        const std::uint64_t writeSeq = header.writeSeq;
        std::uint64_t readSeq = header.readSeq;
        // The counters are unsigned: with writeSeq 5 and readSeq 7 the difference would wrap to
        // nearly 2^64 and look like a full ring. Setting readSeq to 5 makes the ring count as
        // empty.
        if (readSeq > writeSeq) {
            // A corrupt header: heal it, or the message would go where no drain looks.
            readSeq = writeSeq;
            storeReadSeq(header, readSeq);
        }
        if (view_.section != nullptr && view_.section->takeCutReport(cut)) {
            // Another process cut the section short and the messages past the cut are
            // gone: this push says so instead of writing as if nothing happened.
        } else if (writeSeq - readSeq >= view_.slotCount) {
            full = true;
        } else {
            // From a header at 0 the first message gets 1, which leaves 0 free to mean no message,
            // as withdraw takes it. With 100 slots, writeSeq 250 and readSeq 151, 99 wait and this
            // one becomes 251; the next push finds 100 waiting and reports full.
            const std::uint64_t seq = writeSeq + 1;
            QueueSlot& slot = view_.slot(seq);
            slot.seq = seq;
            slot.len = static_cast<std::uint32_t>(n);
            if (n != 0) {
                std::memcpy(slot.data, bytes, n);
            }
            // Publishes the message, so it must follow the slot's contents. A pusher that dies
            // before this store leaves writeSeq unchanged, and the next push writes over the
            // half-filled slot.
            storeWriteSeq(header, seq);
            pushed = seq;
        }
    }
    // A full ring wakes the consumers too: the wake for what fills it may have been lost
    // with a pusher that died between its store and its set.
    event_.set();
    if (!cut.empty()) {
        JX_LOG_WARNING("jx.core.ipc.queue") << "IPC push: " << cut;
        return IpcStatus::failed(IpcFailure::CutShort, "push: " + cut);
    }
    if (full) {
        return IpcStatus::failed(IpcFailure::Full, "push: queue full");
    }
    // Reached only when a message was stored; a full or cut ring has set the event alone.
    wakeSectionWaiters(&header.writeSeq, header.waiters, semaphore_);
    return IpcStatus::sent(pushed);
}

// Takes back a message that no drain has reached yet. True means it was blanked in its slot; false
// means nothing was changed, and the message may have been delivered or may still be, so the
// caller must not count on it being gone.
bool RingQueueBase::withdraw(std::uint64_t seq, std::span<const std::uint8_t> head)
{
    if (seq == 0 || view_.header == nullptr || head.size() > kPayloadCapacity) {
        return false;
    }
    QueueHeader& header = *view_.header;
    if (loadReadSeq(header) >= seq) {
        return false; // drained already: no lock needed to know
    }
    const os::WaitStatus status = mutex_.lock(kWithdrawLockWaitMs).status;
    if (status != os::WaitStatus::Signalled && status != os::WaitStatus::Abandoned) {
        return false;
    }
    os::NamedMutexRelease release(mutex_);
    // Asked again under the mutex, since a drain may have moved on after the first look. For seq
    // 8, a readSeq of 8 or more means taken, and a writeSeq of 7 means not stored.
    if (header.readSeq >= seq || header.writeSeq < seq) {
        return false;
    }
    QueueSlot& slot = view_.slot(seq);
    const std::uint32_t len = slot.len;
    // The slot must still hold this very message and begin with the bytes the caller expects. The
    // length tests come before memcmp, so a damaged len or a short message cannot make it compare
    // past what was stored.
    if (slot.seq != seq || len > kPayloadCapacity || len < head.size() ||
        (!head.empty() && std::memcmp(slot.data, head.data(), head.size()) != 0)) {
        return false;
    }
    // explicit_bzero because the compiler may drop a plain memset whose result nobody reads.
    explicit_bzero(slot.data, len); // a request may carry a password
    slot.len = 0;
    // A second withdraw of the same seq now fails on the slot test. writeSeq and readSeq stay as
    // they are, so the blanked slot still counts towards a full ring until readSeq passes it.
    slot.seq = 0;
    return true;
}

// fetch_add gives the value before the addition, so numbering starts at 1: the first call for pid
// 4120 yields __rqsub__4120|1.
JxString RingQueueBase::anonymousClientName_(std::uint32_t pid, std::atomic<std::uint64_t>& anonymous)
{
    const std::uint64_t n = anonymous.fetch_add(1, std::memory_order_acq_rel) + 1;
    return JxString("__rqsub__") + JxString(std::to_string(pid)) + "|" + JxString(std::to_string(n));
}

// Builds what a drain needs to run without the queue object: a share of the mapping, which keeps
// the pointers in view valid, and its own handle to the mutex. The callbacks hold the state by
// shared_ptr, so a drain under way outlasts the subscription.
std::shared_ptr<QueueDrainState> RingQueueBase::makeDrainState_(QueueDeliver deliver, bool drainAtStart) const
{
    auto state = std::make_shared<QueueDrainState>();
    state->mapping = mapping_;
    state->view = view_;
    state->deliver = std::move(deliver);
    state->drainAtStart = drainAtStart;
    if (const os::Status opened = state->mutex.createOrOpen(section_ + "_mtx"); !opened) {
        throw std::runtime_error(objectOpenFailure("mutex", section_ + "_mtx", opened.text()));
    }
    return state;
}

// Gives the state its own handle to the event that pushes set. Both connecting forms that watch
// the event call this before they register the watch.
void RingQueueBase::openDrainEvent_(QueueDrainState& state) const
{
    state.event = std::make_unique<os::NamedEvent>();
    if (const os::Status opened =
                state.event->createOrOpen(section_ + "_evt", os::EventReset::Auto, os::EventState::NotSignalled);
            !opened) {
        throw std::runtime_error(objectOpenFailure("event", section_ + "_evt", opened.text()));
    }
}

// Subscribes with drains on the waiter thread. It throws when a name is too long, the mutex or
// event cannot be opened, the watch is refused or the subscribers table has no room.
QueueSubscription RingQueueBase::connectOnWaiter_(QueueDeliver deliver, bool drainAtStart,
                                                  std::atomic<std::uint64_t>& anonymous)
{
    const std::uint32_t pid = os::currentProcessId();
    JxString clientName = threadClientId();
    if (clientName.empty()) {
        clientName = anonymousClientName_(pid, anonymous);
    }
    checkNameLengths(owner_->domain, owner_->object, queueName_, &clientName);

    auto state = makeDrainState_(std::move(deliver), drainAtStart);
    // A lost try has no loop to come back: wait out the pusher's copy instead (bounded,
    // so a stopped or forged holder stalls the waiter thread briefly, not for good).
    state->lockWaitMs = kWaiterLockWaitMs;
    openDrainEvent_(*state);
    // The registration holds the state, and with it the event it watches, until removed.
    const os::WithStatus<std::uint64_t> watch =
        os::WaitRegistration::process().add(*state->event, [state] { drainQueue(state); });
    const std::uint64_t waiterId = watch.value;
    // Id 0 means the watch was not registered; without it no push would ever wake this
    // subscription.
    if (waiterId == 0) {
        throw std::runtime_error("cannot watch event " + std::string(section_) + "_evt: " + watch.status.text());
    }

    QueueSubscription sub;
    sub.waiterId_ = waiterId;
    sub.waiterState_ = state;
    sub.domain_ = owner_->domain;
    sub.object_ = owner_->object;
    sub.queueName_ = queueName_;
    sub.pid_ = pid;
    sub.clientName_ = clientName;
    sub.givenBack_ = std::make_shared<std::atomic<bool>>(false);
    if (const os::Status added = Subscribers::addSubscriber(sub.domain_, sub.object_, sub.queueName_, sub.pid_, sub.clientName_); !added) {
        throw std::runtime_error(added.text());
    }
    // Set only once the table has accepted the entry, so a throw above leaves it unset.
    sub.registered_ = true;
    if (drainAtStart) {
        // Runs on the connecting thread, so messages already waiting can reach the handler before
        // the caller holds the subscription.
        drainQueue(state);
    }
    return sub;
}

// Subscribes on the application's loop when there is one, otherwise through the poller. atOnce
// matters to the loop form alone.
QueueSubscription RingQueueBase::connect_(QueueDeliver deliver, bool drainAtStart, int lifetimeMs,
                                          std::atomic<std::uint64_t>& anonymous, bool atOnce)
{
    // A negative lifetime counts as 0, which sets no timer.
    const int lifetime = std::max(lifetimeMs, 0);
    JxCoreApplication* app = JxCoreApplication::instance();
    const std::uint32_t pid = os::currentProcessId();
    JxString clientName = threadClientId();
    // With an application an empty client id is kept as it is; a made-up name is for threads
    // without one.
    if (app == nullptr && clientName.empty()) {
        clientName = anonymousClientName_(pid, anonymous);
    }
    checkNameLengths(owner_->domain, owner_->object, queueName_, &clientName);

    auto state = makeDrainState_(std::move(deliver), drainAtStart);

    QueueSubscription sub;
    sub.domain_ = owner_->domain;
    sub.object_ = owner_->object;
    sub.queueName_ = queueName_;
    sub.pid_ = pid;
    sub.clientName_ = clientName;
    // Shared with the lifetime timer below: whoever turns it to true first gives the subscription
    // back, so the table entry and the watch are not given up twice.
    sub.givenBack_ = std::make_shared<std::atomic<bool>>(false);

    if (app != nullptr) {
        openDrainEvent_(*state);
        std::shared_ptr<AppToken> token = appToken(app);
        // The loop's own poster: the waiter marks the watch and wakes the loop, which posts
        // the drain on its lane 0 (a refused one is handed over again later); the
        // dispatcher's shutdown ends the watch before the loop goes.
        auto drain = [state](int) { drainQueue(state); };
        const std::uint64_t waitId =
            atOnce ? app->ioDispatcher().watchHandleAtOnce(*state->event, std::move(drain))
                   : app->ioDispatcher().watchHandle(*state->event, app->ioDispatcher().refusableLoopPoster(),
                                                     std::move(drain));
        if (waitId == 0) {
            // A subscription that is never woken must not pass for a working one.
            throw std::runtime_error("cannot watch event " + section_ +
                                     "_evt: the loop's dispatcher refused it (shut down, or see its log)");
        }
        sub.waitId_ = waitId;
        sub.app_ = token;
        if (const os::Status added = Subscribers::addSubscriber(sub.domain_, sub.object_, sub.queueName_, sub.pid_, sub.clientName_); !added) {
            throw std::runtime_error(added.text());
        }
        sub.registered_ = true;
        // Posted instead of called, so that the first pass runs on the loop and not inside
        // connect.
        if (drainAtStart && !app->postEventOnLaneImpl_(jx::detail::PostKey(), [state] { drainQueue(state); }, 0, true)) {
            // The pool is full now: come back on a later turn instead of losing the first pass.
            app->addTimer([state] { drainQueue(state); }, 5000, true, 0);
        }
        if (lifetime > 0) {
            // Captures copies and the shared flag, not sub, which has been handed to the caller
            // and may be gone when the timer fires.
            JxTimer::singleShot(lifetime, [flag = sub.givenBack_, token, waitId, domain = sub.domain_,
                                           object = sub.object_, queue = sub.queueName_, pid,
                                           client = sub.clientName_] {
                if (!flag->exchange(true, std::memory_order_acq_rel)) {
                    Subscribers::removeSubscriber(domain, object, queue, pid, client);
                    AppUse use(*token);
                    // The application can end before the timer fires; then there is no dispatcher
                    // left to unwatch from, and removing the table entry was enough.
                    if (use.app() != nullptr) {
                        use.app()->ioDispatcher().unwatch(waitId);
                    }
                }
            });
        }
        return sub;
    }

    // This form opens no event: the poller runs the drain whenever it polls, which also covers the
    // first pass.
    const std::uint64_t taskId = LoopPoller::instance().add([state] { drainQueue(state); });
    sub.pollerTaskId_ = taskId;
    if (const os::Status added = Subscribers::addSubscriber(sub.domain_, sub.object_, sub.queueName_, sub.pid_, sub.clientName_); !added) {
        throw std::runtime_error(added.text());
    }
    sub.registered_ = true;
    if (lifetime > 0) {
        JxTimer::singleShot(lifetime, [flag = sub.givenBack_, taskId, domain = sub.domain_, object = sub.object_,
                                       queue = sub.queueName_, pid, client = sub.clientName_] {
            // The same hand-back as in the loop form, with the poller's task in place of the
            // watch.
            if (!flag->exchange(true, std::memory_order_acq_rel)) {
                Subscribers::removeSubscriber(domain, object, queue, pid, client);
                LoopPoller::instance().remove(taskId);
            }
        });
    }
    return sub;
}

} // namespace jx::ipc::detail
