#include "core/ipc/RpcServerWatch.h"

#include "core/ipc/RegistryListing.h"
#include "core/ipc/RpcReplyHub.h"
#include "core/os/DescriptorWatch.h"
#include "core/os/Time.h"

namespace jx::ipc::detail {
namespace {

// A look-up that found no server is not repeated by every call in a burst to an object
// nobody serves: each reads the whole registry.
constexpr std::uint64_t kMissRetryNs = 100'000'000;

} // namespace

std::shared_ptr<RpcServerWatch> RpcServerWatch::make(const ObjectAddress& address,
                                                     std::weak_ptr<RpcReplyTable> table)
{
    std::shared_ptr<RpcServerWatch> watch(new RpcServerWatch(address, std::move(table)));
    watch->self_ = watch;
    return watch;
}

RpcServerWatch::RpcServerWatch(const ObjectAddress& address, std::weak_ptr<RpcReplyTable> table)
    : address_(address), table_(std::move(table))
{
}

RpcServerWatch::~RpcServerWatch()
{
    std::lock_guard lock(mutex_);
    unwatch_();
}

std::uint32_t RpcServerWatch::serverForCall()
{
    const std::uint32_t watched = pid_.load(std::memory_order_acquire);
    if (watched != 0 && !ended_.load(std::memory_order_acquire)) {
        return watched;
    }
    std::lock_guard lock(mutex_);
    if (pid_.load(std::memory_order_relaxed) != 0 && !ended_.load(std::memory_order_acquire)) {
        return pid_.load(std::memory_order_relaxed);
    }
    unwatch_();
    const std::uint64_t now = os::counterNs();
    if (lastMissNs_ != 0 && now - lastMissNs_ < kMissRetryNs) {
        return 0;
    }
    const std::uint32_t pid = findRemotePid(address_.domain, address_.object);
    if (pid == 0 || !watch_(pid)) {
        lastMissNs_ = now == 0 ? 1 : now;
        return 0;
    }
    lastMissNs_ = 0;
    return pid;
}

bool RpcServerWatch::watch_(std::uint32_t pid)
{
    if (!process_.open(pid)) {
        return false;
    }
    const std::uint64_t generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    ended_.store(false, std::memory_order_release);
    auto added = os::DescriptorWatch::process().add(
        process_.fd(), os::DescriptorWatch::Readable, [weak = self_, pid, generation](std::uint32_t) {
            if (const auto self = weak.lock()) {
                self->onEnded_(pid, generation);
            }
        });
    if (!added.status || added.value == 0) {
        process_.close();
        return false;
    }
    watchId_ = added.value;
    pid_.store(pid, std::memory_order_release);
    return true;
}

void RpcServerWatch::unwatch_()
{
    if (watchId_ != 0) {
        // The callback takes no lock of ours, so waiting for one that runs is safe here.
        os::DescriptorWatch::process().remove(watchId_);
        watchId_ = 0;
    }
    process_.close();
    pid_.store(0, std::memory_order_release);
}

void RpcServerWatch::onEnded_(std::uint32_t pid, std::uint64_t generation)
{
    if (generation_.load(std::memory_order_acquire) != generation) {
        return; // a watch that was replaced meanwhile
    }
    ended_.store(true, std::memory_order_release);
    // Another process serving the object may still take the requests that wait in the
    // queue: its calls then run to their answer or their time-out.
    const std::uint32_t other = findRemotePid(address_.domain, address_.object);
    if (other != 0 && other != pid) {
        return;
    }
    if (const auto table = table_.lock()) {
        (void)table->endServedBy(pid);
    }
}

} // namespace jx::ipc::detail
