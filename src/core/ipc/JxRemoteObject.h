// JxRemoteObject.h: the remote object's holders of its exposed methods' queue
// subscriptions, whose types differ by capacity, so that one map keeps them all.
//   std::shared_ptr<JxRemoteObject::IIpcSubscription> h =
//       std::make_shared<JxRemoteObject::IpcSubscriptionHolder<Q::Subscription>>(std::move(sub));
//   h->disconnect();
// The thread that owns the holder (the remote object does so under its own lock).
#pragma once
#include <utility>

namespace jx {

class JxRemoteObject {
public:
    struct IIpcSubscription {
        virtual ~IIpcSubscription() = default;
        virtual void disconnect() = 0;
    };

    // Destroying the holder destroys the subscription, which disconnects it.
    template <class Subscription>
    struct IpcSubscriptionHolder : IIpcSubscription {
        explicit IpcSubscriptionHolder(Subscription&& s) : subscription(std::move(s)) {}
        void disconnect() override { subscription.disconnect(); }
        Subscription subscription;
    };
};

} // namespace jx
