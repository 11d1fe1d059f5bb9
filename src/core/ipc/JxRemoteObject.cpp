#include "core/ipc/JxRemoteObject.h"

#include "core/ipc/RpcWire.h"
#include "core/log/JxLog.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Process.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"

#include <algorithm>
#include <mutex>

namespace jx {
namespace {

// How long a request refused by a saturated object thread waits before it is offered again.
constexpr std::int64_t kRepostMicros = 5000;
constexpr const char* kRpcLog = "jx.core.ipc.rpc";
// A reply that finds its caller's ring full is tried again for this long: the caller's
// drain empties the ring, and only a caller with more calls out than it holds keeps it full.
constexpr std::uint64_t kFullReplyRetryNs = 100'000'000;
constexpr std::uint64_t kDropReportNs = 1'000'000'000;

} // namespace

JxRemoteObject::JxRemoteObject(const JxString& domain, const JxString& nameSpace, const JxString& name,
                               JxObject* parent)
    : JxRemoteObject(domain, nameSpace, name, JxString(), parent)
{
}

JxRemoteObject::JxRemoteObject(const JxString& domain, const JxString& nameSpace, const JxString& name,
                               const JxString& configRoot, JxObject* parent)
    : JxObject(parent), domain_(domain), nameSpace_(nameSpace),
      configRoot_(configRoot.empty() ? JxString("systemConfig") : configRoot),
      address_{domain, makeObjectPath_(nameSpace, name)}
{
    configSignal_ = std::make_unique<ipc::Signal<std::uint64_t, JxString>>(&address_, JxString("__config__|") + name);
    setObjectName(name);
    const auto pid = static_cast<std::uint64_t>(os::currentProcessId());
    senderId_ = (pid << 32) ^ (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) *
                               0x9E3779B97F4A7C15ull);
    ensureConfigDirs_();
    (void)reloadConfig();
    setRemoteConfigEnabled(true);
    exposeRpc("system/saveAsFactory", this, &JxRemoteObject::saveAsFactory, true);
    exposeRpc("system/resetFactory", this, &JxRemoteObject::resetFactory, true);
    std::lock_guard lock(objectMutex_);
    if (remoteConfigEnabled_) {
        publishConfig_();
    }
}

JxRemoteObject::~JxRemoteObject()
{
    {
        std::lock_guard lock(objectMutex_);
        saveUserConfigNow_();
    }
    alive_->store(false, std::memory_order_release);
    {
        std::lock_guard lock(objectMutex_);
        remoteConfigEnabled_ = false;
        configSubscription_.disconnect();
    }
    disconnectAllIpc_();
    std::lock_guard lock(replyLock_);
    replyQueues_.clear();
}

JxString JxRemoteObject::makeObjectPath_(const JxString& nameSpace, const JxString& name)
{
    std::string path = nameSpace;
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) {
        return name;
    }
    const std::size_t last = path.find_last_not_of('/');
    return JxString(path.substr(first, last - first + 1)) + "/" + name;
}

std::uint64_t JxRemoteObject::exposeRpc(const JxString& method, std::function<bool()> handler, bool drainAtStart)
{
    ipc::detail::ScopedThreadClientId as(address_.object);
    return ipc::detail::withRpcRing(ipc::detail::rpcQueueCapacity(), [&](auto n) {
        return exposeRpcImpl_<decltype(n)::value>(method, std::move(handler), drainAtStart);
    });
}

template <std::uint32_t N>
std::uint64_t JxRemoteObject::exposeRpcImpl_(const JxString& method, std::function<bool()> handler,
                                             bool drainAtStart)
{
    auto exposure = std::make_shared<const Exposure>(Exposure{this, alive_, thread(), std::move(handler), method});
    ipc::detail::RpcRequestQueue<N> queue(&address_, ipc::detail::rpcRequestQueueName(method));
    auto sub = ipc::detail::connectRpcRequests(
        queue,
        [exposure](ipc::detail::RpcDeadline deadline, std::uint64_t callId, std::uint32_t pid, JxString who) {
            deliverRpc_(exposure, Request{callId, pid, deadline}, std::move(who));
        },
        drainAtStart);
    std::lock_guard lock(objectMutex_);
    const std::uint64_t id = nextSubscriptionId_++;
    subscriptions_[id] = std::make_shared<IpcSubscriptionHolder<ipc::QueueSubscription>>(std::move(sub));
    return id;
}

void JxRemoteObject::disconnectAllIpc_()
{
    std::map<std::uint64_t, std::shared_ptr<IIpcSubscription>> held;
    {
        std::lock_guard lock(objectMutex_);
        for (auto& [id, sub] : subscriptions_) {
            sub->disconnect();
        }
        held.swap(subscriptions_);
    }
}

void JxRemoteObject::deliverRpc_(const std::shared_ptr<const Exposure>& exposure, const Request& request,
                                 JxString callerName)
{
    if (!exposure->alive->load(std::memory_order_acquire)) {
        return;
    }
    atomic::Thread* target = exposure->thread;
    atomic::Thread* here = atomic::Thread::current();
    // The object's own thread, the common case, needs no look at the live threads.
    if (target != nullptr && target != here && atomic::Thread::isAlive(target) &&
        !atomic::Thread::sameThread(target, here)) {
        postRequest_(exposure, request, callerName, std::make_shared<std::atomic<bool>>(false));
        return;
    }
    if (JxCoreApplication* app = JxCoreApplication::instance()) {
        // Not in the drain, which the loop runs off its fibers: a handler that suspended
        // there could not, and one that blocked would hold every later request.
        postHere_(app, exposure, request);
        return;
    }
    exposure->object->dispatchRpc_(exposure->handler, exposure->method, request);
}

void JxRemoteObject::postHere_(JxCoreApplication* app, const std::shared_ptr<const Exposure>& exposure,
                               const Request& request)
{
    auto task = [exposure, request] {
        if (exposure->alive->load(std::memory_order_acquire)) {
            exposure->object->dispatchRpc_(exposure->handler, exposure->method, request);
        }
    };
    if (app->postEventOnLaneImpl_(detail::PostKey(), std::move(task), 2, true)) {
        return;
    }
    // A saturated pool: the request has left the ring, so offer it again later.
    (void)app->addTimer(
        [app, exposure, request] {
            if (exposure->alive->load(std::memory_order_acquire)) {
                postHere_(app, exposure, request);
            }
        },
        kRepostMicros, true, 2);
}

void JxRemoteObject::postRequest_(const std::shared_ptr<const Exposure>& exposure, const Request& request,
                                  const JxString& callerName, const std::shared_ptr<std::atomic<bool>>& taken)
{
    atomic::Thread* target = exposure->thread;
    if (!exposure->alive->load(std::memory_order_acquire) || !atomic::Thread::isAlive(target)) {
        return;
    }
    // taken: whichever post of this request runs first answers; no other does.
    auto task = [exposure, request, taken] {
        if (!taken->exchange(true, std::memory_order_acq_rel) && exposure->alive->load(std::memory_order_acquire)) {
            exposure->object->dispatchRpc_(exposure->handler, exposure->method, request);
        }
    };
    // Accepted or pending, it runs once; only a destroyed task is offered again, and
    // only while the thread still runs.
    if (target->post(task) != atomic::PostResult::Refused || !target->isRunning()) {
        return;
    }
    // Refused by a saturated pool: the request has left the ring, so offer it again later.
    JxCoreApplication* here = JxCoreApplication::instance();
    if (here != nullptr) {
        (void)here->addTimer([exposure, request, callerName,
                              taken] { postRequest_(exposure, request, callerName, taken); },
                             kRepostMicros, true, 2);
    } else {
        (void)target->post(std::move(task), atomic::PostAdmission::Kept);
    }
}

void JxRemoteObject::dispatchRpc_(const std::function<bool()>& handler, const JxString& method,
                                  const Request& request)
{
    if (request.deadline.passed()) {
        // Its caller has given up: running it now would act for nobody, and late.
        JX_LOG_DEBUG(kRpcLog) << "RPC request " << method << " of process " << request.callerPid
                              << " dropped: its caller stopped waiting "
                              << (os::machineCounterNs() - request.deadline.atNs) / 1'000'000 << " ms ago";
        return;
    }
    const bool value = handler();
    pushRpcReply_(method, request.callId, request.callerPid, request.deadline.callerSpace, true, JxString(), value);
}

void JxRemoteObject::pushRpcReply_(const JxString& method, std::uint64_t callId, std::uint32_t callerPid,
                                   std::uint32_t callerSpace, bool ok, const JxString& error, const bool& value)
{
    std::shared_ptr<const ReplyPush> push;
    {
        std::lock_guard lock(replyLock_);
        const int capacity = ipc::detail::rpcQueueCapacity();
        auto it = replyQueues_.find(ReplyKeyView{method, callerPid, callerSpace, capacity});
        if (it == replyQueues_.end()) {
            const JxString name = ipc::detail::rpcReplyQueueName(method, callerPid, callerSpace);
            // A caller of another pid namespace has a pid that means nothing here.
            if (callerSpace == 0 && os::processLiveness(callerPid) == os::Liveness::Dead) {
                return; // nobody will read it
            }
            ReplyQueue entry;
            entry.pid = callerSpace == 0 ? callerPid : 0;
            try {
                // Only the caller's own queue: a request naming any live pid must not make
                // a section (and a registry entry) for it here.
                ipc::detail::withRpcRing(capacity, [&](auto n) {
                    using Queue = ipc::detail::RpcReplyQueue<decltype(n)::value>;
                    std::shared_ptr<Queue> queue = Queue::openExisting(&address_, name);
                    if (queue) {
                        entry.push = std::make_shared<const ReplyPush>(
                            [queue](std::uint64_t id, bool okIn, const JxString& errorIn, bool valueIn) {
                                return queue->push(id, okIn, errorIn, valueIn);
                            });
                        entry.queue = std::move(queue);
                    }
                });
            } catch (const std::exception& e) {
                // Something of another layout or type under the name: not our caller's.
                JX_LOG_WARNING(kRpcLog) << "RPC reply to " << name << " dropped: " << e.what();
                return;
            }
            if (!entry.queue) {
                return;
            }
            // Callers that died give their sections back, then the least recently used go.
            for (auto e = replyQueues_.begin(); e != replyQueues_.end();) {
                e = e->second.pid != 0 && os::processLiveness(e->second.pid) == os::Liveness::Dead ? replyQueues_.erase(e)
                                                                                                    : std::next(e);
            }
            while (!replyQueues_.empty() && replyQueues_.size() >= replyCacheCap_) {
                auto oldest = replyQueues_.begin();
                for (auto e = replyQueues_.begin(); e != replyQueues_.end(); ++e) {
                    oldest = e->second.lastUse < oldest->second.lastUse ? e : oldest;
                }
                replyQueues_.erase(oldest);
            }
            entry.name = name;
            it = replyQueues_.emplace(ReplyKey{method, callerPid, callerSpace, capacity}, std::move(entry)).first;
        }
        it->second.lastUse = ++replyUses_;
        push = it->second.push;
    }
    ipc::IpcStatus pushed = (*push)(callId, ok, error, value);
    if (pushed.reason() == ipc::IpcFailure::Full) {
        const std::uint64_t until = os::counterNs() + kFullReplyRetryNs;
        while (pushed.reason() == ipc::IpcFailure::Full && os::counterNs() < until) {
            JxCoreApplication::fiberSleep(1);
            pushed = (*push)(callId, ok, error, value);
        }
    }
    if (!pushed) {
        reportDroppedReply_(ipc::detail::rpcReplyQueueName(method, callerPid, callerSpace), pushed.text());
    }
}

void JxRemoteObject::reportDroppedReply_(const JxString& queueName, const std::string& why)
{
    // At most one line a second, with the count since the last: a flood of calls must not
    // become a flood of lines.
    const std::uint64_t dropped = droppedReplies_.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t now = os::counterNs();
    std::uint64_t last = dropReportedNs_.load(std::memory_order_relaxed);
    if ((last != 0 && now - last < kDropReportNs) ||
        !dropReportedNs_.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
        return;
    }
    droppedReplies_.fetch_sub(dropped, std::memory_order_relaxed);
    JX_LOG_WARNING(kRpcLog) << "RPC reply to " << queueName << " dropped: " << why << " (" << dropped
                            << " dropped since the last report)";
}

void JxRemoteObject::setReplyQueueCacheCap_(std::size_t cap)
{
    std::lock_guard lock(replyLock_);
    replyCacheCap_ = std::max<std::size_t>(cap, 1);
}

std::vector<std::uint64_t> JxRemoteObject::subscriptionIds_() const
{
    std::vector<std::uint64_t> ids;
    std::lock_guard lock(objectMutex_);
    for (const auto& [id, sub] : subscriptions_) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<JxString> JxRemoteObject::replyQueueNames_() const
{
    std::vector<JxString> names;
    std::lock_guard lock(replyLock_);
    for (const auto& [key, entry] : replyQueues_) {
        names.push_back(entry.name);
    }
    return names;
}

} // namespace jx
