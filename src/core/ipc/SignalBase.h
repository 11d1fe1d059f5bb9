// SignalBase.h: the compiled body of every typed signal: the section, the registry
// entry, the channel mutex and semaphore, publishing encoded bytes and connecting a
// decoder. Signal<Args...> (Signal.h) adds only the typed encode and decode.
// Any thread may publish; connect on any thread (drains run on the pass's thread).
#pragma once
#include "core/ipc/ChannelIndex.h"
#include "core/ipc/IpcNames.h"
#include "core/ipc/IpcStatus.h"
#include "core/ipc/SignalChannelDrain.h"
#include "core/ipc/SignalSection.h"
#include "core/ipc/SignalSubscription.h"
#include "core/os/NamedEvent.h"
#include "core/os/NamedMutex.h"
#include "core/os/NamedSemaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace jx::ipc::detail {

class SignalReader;

class SignalBase {
public:
    using Deliver = SignalDeliver;

    SignalBase(const SignalBase&) = delete;
    SignalBase& operator=(const SignalBase&) = delete;

    const ObjectAddress* owner() const { return owner_; }
    const JxString& signalName() const { return signal_; }
    const JxString& sectionName() const { return section_; }
    const std::shared_ptr<ShmMapping<4096>>& mapping() const { return mapping_; }

protected:
    // Throws std::runtime_error: "IPC name too long", the section's texts (ShmMapping),
    // "cannot create or open mutex|semaphore <section>_mtx|_sem: <reason>". The registry
    // entry written before
    // a mutex failure stays and ages out.
    SignalBase(const ObjectAddress* owner, const JxString& signal, std::uint64_t typeId, const JxString& typeName);
    ~SignalBase();

    // Stores the bytes, raises seq, wakes local waiters and sets the notify event of every
    // subscribing process once. Touches nothing when it fails: "publish: payload larger
    // than 4096 bytes" (TooLarge) or "publish: the channel mutex was not free within
    // 1000 ms" (Busy: a stopped or forged holder must not stall every publisher).
    [[nodiscard]] IpcStatus publishEncoded_(const std::uint8_t* bytes, std::size_t n);
    // The refusal of a value of size bytes, with the warning logged unless the last
    // refusal since a publish went through had the same size.
    [[nodiscard]] IpcStatus refuseOversized_(std::uint64_t size);
    // Throws "IPC name too long" (the subscriber object is the thread's client id) and
    // "cannot create or open mutex <section>_mtx: <reason>".
    SignalSubscription connect_(Deliver deliver, bool drainAtStart, int lifetimeMs);

private:
    friend struct SignalTestAccess;

    // Sets the event of each pid in targets_ (under notifyMutex_).
    void notifySubscribers_();

    const ObjectAddress* owner_;
    JxString signal_;
    JxString section_;
    std::shared_ptr<ShmMapping<4096>> mapping_;
    os::NamedMutex mutex_;
    os::NamedSemaphore semaphore_;
    // Notify events of the processes listed at the last publish. Kept only while a pid
    // stays listed: dead processes drop out (the heartbeats sweep them, and a publish
    // looks at any entry whose tick is stale), so a pid that drops out is closed, and a
    // reused pid reopens the event by its name. An event whose owner removed its name
    // (it stopped watching) is reopened too.
    struct NotifyTarget {
        std::uint32_t pid;
        std::unique_ptr<os::NamedEvent> event;
    };
    std::mutex notifyMutex_; // taken before indexMutex_
    std::vector<NotifyTarget> notifyEvents_; // sorted by pid
    // Kept between publishes (under notifyMutex_), so that a publish allocates nothing.
    std::vector<std::uint32_t> targets_;
    std::vector<NotifyTarget> keptEvents_;
    // Where the channel's subscribers are in the domain's table (publishTargets).
    std::mutex indexMutex_;
    ChannelIndex index_;
    // Shared by the drains of this signal's subscriptions (made with the first); the
    // channel lives while a subscription or a pass holds it.
    std::mutex readerMutex_;
    std::shared_ptr<SignalReader> reader_;
    std::weak_ptr<SignalChannelDrain> channel_;
    std::atomic<std::uint64_t> lastOversizedSize_{0}; // 0 after a publish
};

} // namespace jx::ipc::detail
