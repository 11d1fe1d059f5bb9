// Signal.h: a typed, latest-value broadcast channel between processes.
//   jx::ipc::ObjectAddress agent{"vpn", "/agent"};
//   jx::ipc::Signal<std::uint64_t, jx::JxString> state(&agent, "state");
//   auto sub = state.connect([](std::uint64_t n, jx::JxString s) { show(n, s); });
//   if (jx::ipc::IpcStatus s = state.publish(7, "up"); !s) log(s.text());
// Any thread. The address must outlive the signal. Handlers run on the thread of the
// poll pass (the watching application's loop), outside every lock, and see only the
// newest value of each change they notice.
#pragma once
#include "core/ipc/IpcTypeId.h"
#include "core/ipc/PayloadCodec.h"
#include "core/ipc/SignalBase.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace jx::ipc {

template <class... Args>
class Signal : public detail::SignalBase {
public:
    using Subscription = SignalSubscription;

    // See SignalBase for what it throws.
    Signal(const ObjectAddress* owner, const JxString& name)
        : SignalBase(owner, name, detail::type_id<Args...>(), detail::type_name<Args...>())
    {
    }

    // A failure when the encoded arguments pass 4096 bytes (nothing happened then; a
    // warning names the signal and the size, once until a publish goes through or the
    // size changes), or as SignalBase::publishEncoded_ says.
    [[nodiscard]] IpcStatus publish(const Args&... args)
    {
        std::uint8_t buffer[detail::kPayloadCapacity];
        detail::PayloadWriter writer{buffer, sizeof buffer, 0};
        if (!writer.writeArgs(args...)) {
            return refuseOversized_(detail::encodedSizeOf(args...));
        }
        return publishEncoded_(buffer, writer.pos);
    }

    // handler(Args...) by value. drainAtStart: the first pass delivers the value already
    // there. lifetimeMs > 0 ends the subscription after that long. Throws "IPC name too
    // long" or "cannot create or open mutex <section>_mtx: <reason>". A handler that
    // throws is logged and kept.
    template <class Handler>
    Subscription connect(Handler handler, bool drainAtStart = true, int lifetimeMs = 0)
    {
        return connect_(decoder_([h = std::move(handler)](std::uint64_t, Args... values) mutable {
                            h(std::move(values)...);
                        }),
                        drainAtStart, lifetimeMs);
    }

    // connect for a subscriber that must know what it did not see: handler(missed,
    // Args...), missed being how many publications since the previous delivery this one
    // stands for besides its own (overwritten before a pass came, or not decodable), as
    // the section's sequence counts them. 0 for drainAtStart's value already there.
    template <class Handler>
    Subscription connectCountingMissed(Handler handler, bool drainAtStart = true, int lifetimeMs = 0)
    {
        return connect_(decoder_(std::move(handler)), drainAtStart, lifetimeMs);
    }

private:
    // Decodes a copied value and calls handler(missed, values...); false when it does not
    // decode (no call).
    template <class Handler>
    static Deliver decoder_(Handler handler)
    {
        return [h = std::move(handler)](const std::uint8_t* data, std::size_t len, std::uint64_t missed) mutable {
            std::tuple<std::decay_t<Args>...> values;
            detail::PayloadReader reader{data, len, 0};
            if (!reader.readArgs(values)) {
                return false;
            }
            std::apply([&](auto&... v) { h(missed, std::move(v)...); }, values);
            return true;
        };
    }
};

extern template class Signal<std::uint64_t>;
extern template class Signal<std::uint64_t, JxString>;

} // namespace jx::ipc
