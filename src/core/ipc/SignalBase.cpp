#include "core/ipc/SignalBase.h"

#include "core/ipc/SignalReader.h"

#include "core/ipc/RegistryOps.h"
#include "core/ipc/RegistryTables.h"
#include "core/ipc/SectionTexts.h"
#include "core/ipc/Signal.h"
#include "core/log/JxLog.h"
#include "core/os/Process.h"
#include "core/runtime/JxLoopPoller.h"
#include "core/runtime/JxTimer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace jx::ipc {

template class Signal<std::uint64_t>;
template class Signal<std::uint64_t, JxString>;

namespace detail {
namespace {

constexpr const char* kSignalLog = "jx.core.ipc.signal";

} // namespace

SignalBase::SignalBase(const ObjectAddress* owner, const JxString& signal, std::uint64_t typeId,
                       const JxString& typeName)
    : owner_(owner), signal_(signal)
{
    checkNameLengths(owner_->domain, owner_->object, signal_);
    section_ = signalShmName(owner_->domain, owner_->object, signal_);
    mapping_ = ShmMapping<4096>::openOrCreate(section_, typeId);
    Registry::registerSignal(owner_->domain, owner_->object, signal_, section_, typeId, typeName);
    if (const os::Status opened = mutex_.createOrOpen(section_ + "_mtx"); !opened) {
        throw std::runtime_error(objectOpenFailure("mutex", section_ + "_mtx", opened.text()));
    }
    if (const os::Status opened = semaphore_.createOrOpen(section_ + "_sem", 0, 0x7fffffff); !opened) {
        mutex_.close();
        throw std::runtime_error(objectOpenFailure("semaphore", section_ + "_sem", opened.text()));
    }
}

SignalBase::~SignalBase() = default;

IpcStatus SignalBase::publishEncoded_(const std::uint8_t* bytes, std::size_t n)
{
    if (n > kPayloadCapacity) {
        return refuseOversized_(n);
    }
    SignalLayout& layout = *mapping_->layout();
    const os::WaitStatus status = mutex_.lock(kSectionLockWaitMs).status;
    const bool held = status == os::WaitStatus::Signalled || status == os::WaitStatus::Abandoned;
    if (status == os::WaitStatus::TimedOut) {
        return IpcStatus::failed(IpcFailure::Busy, "publish: the channel mutex was not free within 1000 ms");
    }
    if (n != 0) {
        std::memcpy(layout.data, bytes, n);
    }
    layout.len = static_cast<std::uint32_t>(n);
    std::atomic_ref<std::uint64_t>(layout.seq).fetch_add(1, std::memory_order_release);
    if (held) {
        (void)mutex_.unlock();
    }
    wakeSectionWaiters(&layout.seq, layout.waiters, semaphore_);
    {
        std::lock_guard notifyLock(notifyMutex_);
        {
            std::lock_guard lock(indexMutex_);
            Subscribers::publishTargets(owner_->domain, owner_->object, signal_, targets_, index_);
        }
        notifySubscribers_();
    }
    lastOversizedSize_.store(0, std::memory_order_relaxed);
    return {};
}

IpcStatus SignalBase::refuseOversized_(std::uint64_t size)
{
    // The limit is the wire contract with peers, so the value is dropped; said once per
    // size, a value republished unchanged on every change does not flood the log.
    if (lastOversizedSize_.exchange(size, std::memory_order_relaxed) != size) {
        JX_LOG_WARNING(kSignalLog) << "signal " << signal_ << " of " << owner_->domain << " " << owner_->object
                                   << " not published: " << size << " bytes, the channel carries "
                                   << kPayloadCapacity;
    }
    return IpcStatus::failed(IpcFailure::TooLarge, "publish: payload larger than 4096 bytes");
}

void SignalBase::notifySubscribers_()
{
    // Both sorted by pid: one merge keeps the events of the pids listed and opens the new.
    std::vector<NotifyTarget>& kept = keptEvents_;
    kept.clear();
    kept.reserve(targets_.size());
    auto old = notifyEvents_.begin();
    for (const std::uint32_t pid : targets_) {
        while (old != notifyEvents_.end() && old->pid < pid) {
            ++old;
        }
        std::unique_ptr<os::NamedEvent> event;
        if (old != notifyEvents_.end() && old->pid == pid) {
            event = std::move(old->event);
        }
        if (event && !event->linked()) {
            // Its owner closed it for good; a process listed under the pid now has its own.
            event.reset();
        }
        if (!event) {
            auto opened = std::make_unique<os::NamedEvent>();
            // Open only: a subscriber that watches no notify event has nothing to wake,
            // and one made here would outlive it in the object folder.
            if (!opened->openExisting(notifyEventName(pid))) {
                continue;
            }
            event = std::move(opened);
        }
        event->set();
        kept.push_back({pid, std::move(event)});
    }
    notifyEvents_.swap(kept);
    kept.clear(); // the events of the pids no longer listed close here
}

SignalSubscription SignalBase::connect_(Deliver deliver, bool drainAtStart, int lifetimeMs)
{
    const int lifetime = std::max(lifetimeMs, 0);
    const JxString clientName = threadClientId();
    checkNameLengths(owner_->domain, owner_->object, signal_, &clientName);
    std::shared_ptr<SignalChannelDrain> channel;
    {
        std::lock_guard lock(readerMutex_);
        if (!reader_) {
            reader_ = std::make_shared<SignalReader>(section_ + "_mtx");
        }
        channel = channel_.lock();
        if (!channel) {
            channel = std::make_shared<SignalChannelDrain>(mapping_, reader_);
            channel_ = channel;
        }
    }
    // Its drain is one member of the channel's task: a wake for another channel costs the
    // channel one look, not one per subscription.
    std::shared_ptr<ChannelMember> member = channel->join(std::move(deliver), drainAtStart);

    SignalSubscription sub;
    sub.pollerTaskId_ = channel->taskId();
    sub.member_ = member;
    sub.domain_ = owner_->domain;
    sub.object_ = owner_->object;
    sub.signal_ = signal_;
    sub.pid_ = os::currentProcessId();
    sub.clientName_ = clientName;
    sub.givenBack_ = std::make_shared<std::atomic<bool>>(false);
    if (const os::Status added = Subscribers::addSubscriber(sub.domain_, sub.object_, sub.signal_, sub.pid_, sub.clientName_); !added) {
        throw std::runtime_error(added.text());
    }
    sub.registered_ = true;
    if (lifetime > 0) {
        // Weak: a subscription that ended first must not keep its handler for the timer.
        JxTimer::singleShot(lifetime, [flag = sub.givenBack_, weak = std::weak_ptr<ChannelMember>(member), domain = sub.domain_, object = sub.object_,
                                       signal = sub.signal_, pid = sub.pid_, client = sub.clientName_] {
            if (!flag->exchange(true, std::memory_order_acq_rel)) {
                Subscribers::removeSubscriber(domain, object, signal, pid, client);
                SignalChannelDrain::leave(weak.lock());
            }
        });
    }
    return sub;
}

} // namespace detail
} // namespace jx::ipc
