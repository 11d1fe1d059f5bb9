// RingQueue.h: a typed single-consumer request queue in shared memory: any process
// pushes, one consumer drains every message once, in order, on its own loop.
//   jx::ipc::ObjectAddress agent{"vpn", "/agent"};
//   jx::ipc::RingQueue<100, std::uint64_t, std::uint32_t, jx::JxString> q(&agent, "__rpc__|100|login");
//   auto sub = q.connect([](std::uint64_t id, std::uint32_t pid, jx::JxString who) { serve(id, pid, who); });
//   if (jx::ipc::IpcStatus s = q.push(1, pid, "console"); !s) log(s.text());
// Any thread pushes. The address must outlive the queue. Handlers run on the connecting
// thread's loop (with an application) or on the thread that polls (without one).
#pragma once
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/PayloadCodec.h"
#include "core/ipc/RingQueueBase.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace jx::ipc {

template <std::uint32_t N, class... Args>
class RingQueue : public detail::RingQueueBase {
public:
    using Layout = ShmQueueLayout<4096, N>;
    using Mapping = ShmMappingT<Layout>;
    using Subscription = QueueSubscription;

    // See RingQueueBase for what it throws.
    RingQueue(const ObjectAddress* owner, const JxString& queueName)
        : RingQueueBase(owner, queueName, detail::type_id<Args...>(), detail::type_name<Args...>(), &open_)
    {
    }

    // A failure when the encoded arguments pass 4096 bytes, N messages wait, or as
    // RingQueueBase::pushEncodedAt_ says (the section is then unchanged).
    [[nodiscard]] IpcStatus push(const Args&... args) { return pushWithTail({}, args...); }

    // push with tail after the arguments, bytes that readers which do not know them never
    // read (connectWithTail hands them over); left off when the message fits only without
    // them. On success the result's seq() is what withdraw takes.
    [[nodiscard]] IpcStatus pushWithTail(std::span<const std::uint8_t> tail, const Args&... args)
    {
        std::uint8_t buffer[detail::kPayloadCapacity];
        detail::PayloadWriter writer{buffer, sizeof buffer, 0};
        if (!writer.writeArgs(args...)) {
            return tooLarge_();
        }
        if (!tail.empty() && tail.size() <= sizeof buffer - writer.pos) {
            std::memcpy(buffer + writer.pos, tail.data(), tail.size());
            writer.pos += tail.size();
        }
        return pushEncodedAt_(buffer, writer.pos);
    }

    // handler(Args...) by value. drainAtStart: the first pass runs even when the queue
    // looks empty. lifetimeMs > 0 ends the subscription after that long. A handler that
    // throws is logged and the next message delivered.
    template <class Handler>
    Subscription connect(Handler handler, bool drainAtStart = true, int lifetimeMs = 0)
    {
        static std::atomic<std::uint64_t> anonymous{0};
        return connect_(decoder_(withoutTail_(std::move(handler))), drainAtStart, lifetimeMs, anonymous);
    }

    // connect whose handler(tail, Args...) also gets the bytes after the arguments (empty
    // from pushers that add none), valid for the call only.
    template <class Handler>
    Subscription connectWithTail(Handler handler, bool drainAtStart = true, int lifetimeMs = 0)
    {
        static std::atomic<std::uint64_t> anonymous{0};
        return connect_(decoder_(std::move(handler)), drainAtStart, lifetimeMs, anonymous);
    }
    // connectWithTail whose drains the loop runs on its own thread in the turn that wakes
    // for them, not on a fiber a turn later: for a handler that only hands the message on
    // (it must not block or suspend). Elsewhere as connectWithTail.
    template <class Handler>
    Subscription connectWithTailHandingOn(Handler handler, bool drainAtStart = true)
    {
        static std::atomic<std::uint64_t> anonymous{0};
        return connect_(decoder_(std::move(handler)), drainAtStart, 0, anonymous, true);
    }

    // The waiter form of connect: drains run on the process's waiter thread, so the
    // handler must be short and safe on any thread (it hands the message on).
    template <class Handler>
    Subscription connectOnWaiter(Handler handler, bool drainAtStart = true)
    {
        static std::atomic<std::uint64_t> anonymous{0};
        return connectOnWaiter_(decoder_(withoutTail_(std::move(handler))), drainAtStart, anonymous);
    }

    // The queue when its section exists already (its consumer made it and holds it),
    // else null, creating nothing and writing no registry entry. Throws what the
    // constructor throws for a section that exists.
    static std::shared_ptr<RingQueue> openExisting(const ObjectAddress* owner, const JxString& queueName)
    {
        detail::checkNameLengths(owner->domain, owner->object, queueName);
        std::shared_ptr<Mapping> mapping =
            Mapping::openExisting(detail::signalShmName(owner->domain, owner->object, queueName),
                                  detail::type_id<Args...>());
        if (!mapping) {
            return nullptr;
        }
        const detail::QueueView view = mapping->queueView();
        return std::shared_ptr<RingQueue>(new RingQueue(owner, queueName, std::move(mapping), view));
    }

    std::shared_ptr<Mapping> mapping() const { return std::static_pointer_cast<Mapping>(mappingHolder_()); }

private:
    template <class Handler>
    static auto withoutTail_(Handler handler)
    {
        return [h = std::move(handler)](std::span<const std::uint8_t>, Args... values) mutable {
            h(std::move(values)...);
        };
    }
    // Decodes a copied message and calls handler(tail, values...); a message that does not
    // decode is dropped without a call.
    template <class Handler>
    static detail::QueueDeliver decoder_(Handler handler)
    {
        return [h = std::move(handler)](const std::uint8_t* data, std::size_t len) mutable {
            std::tuple<std::decay_t<Args>...> values;
            detail::PayloadReader reader{data, len, 0};
            if (reader.readArgs(values)) {
                const std::span<const std::uint8_t> tail(data + reader.pos, len - reader.pos);
                std::apply([&](auto&... v) { h(tail, std::move(v)...); }, values);
            }
        };
    }

    RingQueue(const ObjectAddress* owner, const JxString& queueName, std::shared_ptr<Mapping> mapping,
              detail::QueueView view)
        : RingQueueBase(owner, queueName, std::move(mapping), view)
    {
    }

    static std::shared_ptr<void> open_(const JxString& name, std::uint64_t typeId, detail::QueueView& view)
    {
        std::shared_ptr<Mapping> mapping = Mapping::openOrCreate(name, typeId);
        view = mapping->queueView();
        return mapping;
    }
};

} // namespace jx::ipc
