// JxObject.h: the base of every framework object: parent/child ownership, the object
// name, class identity, properties, events and filters, thread affinity, and signals and
// slots.
//   auto* child = new JxObject(parent);            // parent deletes it
//   JxObject::connect(child, &JxObject::destroyed, [] { ... });
// A tree, its names, filters and properties are changed by one thread at a time (the
// objects' own). Connecting, disconnecting, emitting and isAlive work from any thread.
// Nothing here suspends a fiber, except a blocking-queued delivery, which blocks the
// emitting OS thread until the receiver's thread has run the slot.
#pragma once
#include "core/object/Forward.h"
#include "core/object/JxClassName.h"
#include "core/object/JxConnection.h"
#include "core/object/JxReadWriteLock.h"
#include "core/object/JxSignalKey.h"
#include "core/object/JxSlot.h"
#include "core/types/JxBadge.h"
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace jx {

class JxAny;
class JxCoreApplication;

namespace detail {
class EmissionContext;
struct Delivery;
struct PropertyTable;
template <class F> struct FunctionArgs;
bool sendEvent(JxObject* receiver, JxEvent* event);
} // namespace detail
namespace launch {
class JxLaunchLogStream;
} // namespace launch

namespace detail {
// The key of JxObject::disconnectOutgoing_: the object's own teardown and the launcher's
// log stream, which takes sockets over from the HTTP server, make one.
class DisconnectOutgoingKey {
    friend class jx::JxObject;
    friend class jx::launch::JxLaunchLogStream;
    DisconnectOutgoingKey() = default;
};
} // namespace detail

class JxObject {
public:
    // Binds the object to the calling thread's record (else the fallback thread, else
    // none), registers it as alive (only now, so that no other thread sees it without
    // its serial and thread), then sets the parent (whose addChild, "childAdded" and
    // ChildAdded event see a bare JxObject: derived parts are not built yet).
    explicit JxObject(JxObject* parent = nullptr);

    // Called by setObjectName after a new name is stored, before "ObjectNameChanged".
    virtual void onObjectNameChanged(const JxString& name);

    // Leaves the live set, drops the connections made to it, deletes the children in
    // order, leaves the parent and the thread, emits "destroyed", drops its own
    // connections.
    virtual ~JxObject();
    JxObject(const JxObject&) = delete;
    JxObject& operator=(const JxObject&) = delete;

    // DeferredDelete deletes the object (returns true; the object is gone); the child
    // event types go to childEvent and are accepted; anything else returns false.
    virtual bool event(JxEvent* event);
    // Return true to consume the event before 'watched' sees it.
    virtual bool eventFilter(JxObject* watched, JxEvent* event);
    virtual void childEvent(JxChildEvent* event);

    virtual JxString className() const;
    // Root first: "JxObject", ..., the object's own class.
    virtual std::vector<JxString> classHierarchy() const;

    // Appends the child and announces it ("childAdded", then a ChildAdded event).
    virtual void addChild(JxObject* child);
    // Removes every occurrence and announces it, found or not.
    virtual void removeChild(JxObject* child);

protected:
    virtual void onChildAdded(JxObject* child);
    virtual void onChildRemoved(JxObject* child);

public:
    virtual void onParentChanged(JxObject* newParent);

    static JxString staticClassName();

    // --- Tree and name ---------------------------------------------------------------
    // Leaves the current parent (removeChild), stores the new one, joins it (addChild),
    // then calls onParentChanged. No test for an unchanged parent or for cycles.
    void setParent(JxObject* parent);
    JxObject* parent() const noexcept { return parent_; }
    const std::vector<JxObject*>& children() const noexcept { return children_; }
    // True for the object itself and for every object on its parent chain.
    bool isAncestorOf(const JxObject* object) const noexcept;

    const JxString& objectName() const noexcept { return objectName_; }
    void setObjectName(const JxString& name);

    // --- Lifetime ----------------------------------------------------------------------
    // Whether some object lives at this address now. For a pointer kept across time use
    // the serial form: a new object may have been made at a freed address.
    static bool isAlive(const JxObject* object) noexcept;
    static bool isAlive(const JxObject* object, std::uint64_t serial) noexcept;
    // The process-unique number of this object (never 0, never reused).
    std::uint64_t serial() const noexcept { return serial_; }

    // The thread record the object is bound to, while that record is alive; else null.
    jx::atomic::Thread* thread() const noexcept;

    // The sender of the delivery that runs or ran last on this object (null when that
    // sender was already gone).
    JxObject* currentSender() const noexcept { return currentSender_.load(std::memory_order_relaxed); }

    // --- Events --------------------------------------------------------------------------
    // Filters are asked last installed first. Installing one twice moves it to the end;
    // null is ignored. Neither call owns the filter.
    void installEventFilter(JxObject* filter);
    void removeEventFilter(JxObject* filter);
    // The object's own filters, for the application's notify, which asks its own first.
    static bool applyEventFilters_(JxBadge<JxCoreApplication>, JxObject* object, JxEvent* event)
    {
        return applyEventFilters_(object, event);
    }
    // Deletes the object on its own thread from a later loop turn (two hops: a posted
    // task, then a DeferredDelete event). Any thread. May delete the object at once when
    // no loop can take it.
    void deleteLater();

    // --- Properties ------------------------------------------------------------------------
    // A copy of the property's value: a registered one (which wins) as its registered
    // type, else a dynamic one. Any other name logs the warning "Property not found: "
    // plus the name (category "jx.core.object.jxobject") and gives an empty JxAny.
    JxAny property(std::string_view name) const;
    // Sets a registered property through its setter, converting the value to the
    // property's type when it holds another; sets a dynamic property under any other
    // name (an empty value removes it). Returns false, changing nothing, when a
    // registered property's type cannot be reached from the value.
    [[nodiscard]] bool setProperty(std::string_view name, const JxAny& value);
    // The names of the dynamic properties, in byte order.
    std::vector<JxString> dynamicPropertyNames() const;
    // True for a registered or a dynamic property of that name; logs nothing.
    bool hasProperty(std::string_view name) const;
    // The registered type name of a property ("" when it is none or dynamic).
    JxString propertyTypeName(std::string_view name) const;
    // The class that registered a property ("" when none).
    JxString propertyClassName(std::string_view name) const;
    // The address of a registered property's value, or null; valid while the object lives.
    void* propertyAddress(std::string_view name) const;
    // Sets a registered property from the address of a value of exactly its type, through
    // its setter. Returns false, changing nothing, when the name is not registered.
    [[nodiscard]] bool setPropertyFromAddress(std::string_view name, const void* value);

    // --- Signals -----------------------------------------------------------------------------
    void childAdded(JxObject* child);
    void childRemoved(JxObject* child);
    void destroyed();
    void ObjectNameChanged(const JxString& name);

    // Connects a signal (a member function of S, a base of T) to a callable bound to a
    // receiver: the receiver's liveness and thread decide delivery, and its destruction
    // ends the connection. The callable receives only the signal's arguments; it may
    // also be a member function of R, called on the receiver: with a null receiver that
    // connection is refused (nothing is connected, a warning is logged). Throws
    // std::invalid_argument for a null sender.
    template <class T, class S, class... P, class R, class F>
        requires std::is_base_of_v<S, T> && std::is_base_of_v<JxObject, R>
    static void connect(T* sender, void (S::*signal)(P...), R* receiver, F&& callable,
                        int type = AutoConnection);

    // The same without a receiver: the connection lives until the sender dies.
    template <class T, class S, class... P, class F>
        requires std::is_base_of_v<S, T> && (!std::is_pointer_v<std::decay_t<F>> ||
                                             std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>)
    static void connect(T* sender, void (S::*signal)(P...), F&& callable,
                        int type = AutoConnection);

    // Connects by signal name on this object (exact, case-sensitive), AutoConnection. The
    // argument types come from the callable's signature.
    template <class F>
    void connect(std::string_view signalName, F&& function);
    template <class R, class F>
        requires std::is_base_of_v<JxObject, R>
    void connect(std::string_view signalName, R* receiver, F&& function);

    // Removes every connection of the sender, in both tables, whose slot's receiver is
    // 'receiver' (null: the slots without receiver). Nothing for a null sender.
    static void disconnect(JxObject* sender, JxObject* receiver);
    // Drops every connection this object made as a sender (a socket's, before another
    // owner takes it over).
    void disconnectOutgoing_(detail::DisconnectOutgoingKey);

protected:
    // Registers (or replaces) a property; called from constructors. The setter gets the
    // address of a value of the property's type, the getter returns the value's address.
    void registerProperty(const JxString& name, std::function<void(void*)> setter,
                          std::function<void*()> getter, const JxString& typeName,
                          const JxString& declaringClass);

    // Emits a signal: first to the connections made by its name, then (unless a slot
    // destroyed this object) to those made by its member key. A signal function's body
    // is exactly this call:  emitSignal_("childAdded", &JxObject::childAdded, child);
    template <class S, class... P, class... A>
    void emitSignal_(std::string_view name, void (S::*signal)(P...), A&&... args);

    // The two steps. Each returns whether it found connections.
    template <class... Args>
    bool emitNamedSignal_(std::string_view name, const Args&... args);
    template <class... Args>
    bool emitSignal_(const JxSignalKey& key, const Args&... args);
    // Delivers one emission over a copied list. Touches no member of this object after
    // it starts, so a slot may destroy the sender.
    template <class... Args>
    void deliverToConnections_(const std::vector<JxConnection>& connections, const Args&... args);

    // Runs the task on the target thread and returns after it has run (inline when the
    // target is null, dead, not running or the calling thread). Blocks the OS thread.
    // What the task throws on the target thread is rethrown here.
    // An empty task throws std::bad_function_call.
    void executeBlockingOnThread(jx::atomic::Thread* target, std::function<void()> task);

private:
    friend class detail::EmissionContext;
    friend class detail::JxPointerControl;
    friend bool detail::sendEvent(JxObject* receiver, JxEvent* event);
    friend struct JxObjectTestAccess;

    bool hasEventFilters_() const noexcept { return !eventFilters_.empty(); }
    // Runs the object's own filters; true when one consumed the event.
    static bool applyEventFilters_(JxObject* object, JxEvent* event);
    // The warning of a member-function connection without a receiver.
    static void refuseNullReceiver_();
    // Files an owned slot under a key (the slot is deleted if filing fails).
    template <class R, class... Args>
    static void connectSlot_(JxObject* sender, const JxSignalKey& key, ISlot<R, Args...>* slot, int type);
    // Hands a task to the target thread when it is alive, else the calling thread's
    // record, else the fallback thread, else the calling thread's application (or, with
    // no runtime at all, keeps it until one exists). Returns at once.
    static void queueOnThread_(JxObject* sender, jx::atomic::Thread* target, std::function<void()> task);
    // The number of connections in this object's tables (both).
    std::size_t connectionCount_() const;
    // How many connections 'sender' holds towards this object.
    int incomingCount_(const JxObject* sender) const;

    using ConnectionList = std::shared_ptr<const std::vector<JxConnection>>;
    struct NamedEntry {
        std::string name;
        ConnectionList list;
    };
    struct KeyedEntry {
        JxSignalKey key;
        ConnectionList list;
    };
    struct IncomingEntry {
        const JxObject* sender;
        std::uint64_t serial;
        int count;
    };
    struct FilterEntry {
        JxObject* filter;
        std::uint64_t serial;
    };
    struct ReceiverCount {
        JxObject* receiver;
        std::uint64_t serial;
        int count;
    };
    using ReceiverCounts = std::vector<ReceiverCount>;

    ConnectionList namedConnections_(std::string_view name) const;
    ConnectionList keyedConnections_(const JxSignalKey& key) const;
    static void connectShared_(JxObject* sender, const JxSignalKey* key, std::string_view name,
                               std::shared_ptr<ISlotBase> slot, const std::type_info* argumentsType,
                               int type);
    static void addReceiverCount_(ReceiverCounts& counts, JxObject* receiver, std::uint64_t serial, int n);
    static void countReceivers_(const std::vector<JxConnection>& list, ReceiverCounts& counts);
    static void addIncomingCounts_(const JxObject* sender, std::uint64_t senderSerial, const ReceiverCounts& counts);
    static void dropIncomingCounts_(const JxObject* sender, std::uint64_t senderSerial, const ReceiverCounts& counts);
    void addIncoming_(const JxObject* sender, std::uint64_t senderSerial, int count);
    void dropIncoming_(const JxObject* sender, std::uint64_t senderSerial, int count);
    std::vector<IncomingEntry> takeIncoming_();
    void disconnectIncoming_();
    void disconnectLocked_(JxObject* receiver, ReceiverCounts& removed, std::vector<ConnectionList>& released);
    void updateConnectionFlags_() noexcept;
    // Leaves the affinity thread's object set and forgets the thread.
    void leaveThread_() noexcept;

    // The receiver-side steps of a delivery task: false when the receiver died; else
    // marks the receiver's current sender.
    static bool beginDelivery_(JxObject* receiver, std::uint64_t receiverSerial, JxObject* sender,
                               std::uint64_t senderSerial);
    static void executeBlocking_(jx::atomic::Thread* target, std::function<void()> task);
    static void deferredDeleteStep_(JxObject* object, std::uint64_t serial);

    template <class... Args>
    static std::function<void()> makeDeliveryTask_(const std::shared_ptr<ISlotBase>& owner,
                                                   ITypedSlot<Args...>* typed, JxObject* receiver,
                                                   std::uint64_t receiverSerial, JxObject* sender,
                                                   std::uint64_t senderSerial, const Args&... args);

    std::unique_ptr<detail::PropertyTable> properties_; // registered and dynamic, made on first use
    std::vector<FilterEntry> eventFilters_;
    JxString objectName_;
    JxObject* parent_ = nullptr;
    std::vector<JxObject*> children_;
    mutable JxReadWriteLock lock_; // guards the two tables below
    std::vector<NamedEntry> namedTable_;
    std::vector<KeyedEntry> keyedTable_;
    // Tested before the lock, so that a signal without connections costs two loads.
    std::atomic<bool> hasNamed_{false};
    std::atomic<bool> hasKeyed_{false};
    mutable std::mutex incomingMutex_;
    std::vector<IncomingEntry> incomingCounts_;
    // Written by whichever thread delivers; atomic only so concurrent deliveries to one
    // receiver do not race (the last one wins).
    std::atomic<JxObject*> currentSender_{nullptr};
    jx::atomic::Thread* affinity_ = nullptr;
    std::uint64_t serial_;
    std::atomic<bool> guarded_{false}; // a JxPointer control exists
    bool dying_ = false;               // the destructor has begun
};

// ----------------------------------------------------------------------------------------
// Details

namespace detail {

// Emission looks slots up by the signal's plain value types, so a callable taking
// `const T&` must land in the same slot type as one taking `T`.
template <class R, class... Args>
struct FunctionArgs<std::function<R(Args...)>> {
    using Function = std::function<void(std::remove_cvref_t<Args>...)>;
    template <class Recv>
    using ReceiverSlot = SlotFunctionReceiver<Recv, std::remove_cvref_t<Args>...>;
    using FreeSlot = SlotFunction<std::remove_cvref_t<Args>...>;
};

template <class F>
using FunctionArgsOf = FunctionArgs<decltype(std::function(std::declval<std::decay_t<F>>()))>;

// Wraps a callable (or a member function of the receiver) as the slot's function.
template <class R, class... Args, class F>
std::function<void(Args...)> slotFunction(R* receiver, F&& callable)
{
    if constexpr (std::is_member_function_pointer_v<std::decay_t<F>>) {
        return [receiver, method = callable](Args... args) { (receiver->*method)(std::move(args)...); };
    } else {
        (void)receiver;
        return std::function<void(Args...)>(std::forward<F>(callable));
    }
}

} // namespace detail

template <class T, class S, class... P, class R, class F>
    requires std::is_base_of_v<S, T> && std::is_base_of_v<JxObject, R>
void JxObject::connect(T* sender, void (S::*signal)(P...), R* receiver, F&& callable, int type)
{
    if constexpr (std::is_member_function_pointer_v<std::decay_t<F>>) {
        // It would be called on no object at every emission, whatever the type.
        if (receiver == nullptr && sender != nullptr) {
            refuseNullReceiver_();
            return;
        }
    }
    auto function = detail::slotFunction<R, std::remove_cvref_t<P>...>(receiver, std::forward<F>(callable));
    connectSlot_(sender, JxSignalKey(signal),
                 new SlotFunctionReceiver<R, std::remove_cvref_t<P>...>(receiver, std::move(function)), type);
}

template <class T, class S, class... P, class F>
    requires std::is_base_of_v<S, T> && (!std::is_pointer_v<std::decay_t<F>> ||
                                         std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>)
void JxObject::connect(T* sender, void (S::*signal)(P...), F&& callable, int type)
{
    std::function<void(std::remove_cvref_t<P>...)> function(std::forward<F>(callable));
    connectSlot_(sender, JxSignalKey(signal), new SlotFunction<std::remove_cvref_t<P>...>(std::move(function)),
                 type);
}

template <class F>
void JxObject::connect(std::string_view signalName, F&& function)
{
    using Traits = detail::FunctionArgsOf<F>;
    typename Traits::Function fn(std::forward<F>(function));
    using Slot = typename Traits::FreeSlot;
    std::shared_ptr<ISlotBase> owner(new Slot(std::move(fn)));
    connectShared_(this, nullptr, signalName, std::move(owner), &typeid(typename Slot::ITypedSlot), AutoConnection);
}

template <class R, class F>
    requires std::is_base_of_v<JxObject, R>
void JxObject::connect(std::string_view signalName, R* receiver, F&& function)
{
    using Traits = detail::FunctionArgsOf<F>;
    typename Traits::Function fn(std::forward<F>(function));
    using Slot = typename Traits::template ReceiverSlot<R>;
    std::shared_ptr<ISlotBase> owner(new Slot(receiver, std::move(fn)));
    connectShared_(this, nullptr, signalName, std::move(owner), &typeid(typename Slot::ITypedSlot), AutoConnection);
}

template <class R, class... Args>
void JxObject::connectSlot_(JxObject* sender, const JxSignalKey& key, ISlot<R, Args...>* slot, int type)
{
    std::shared_ptr<ISlotBase> owner;
    try {
        owner.reset(static_cast<ISlotBase*>(slot));
    } catch (...) {
        delete slot;
        throw;
    }
    connectShared_(sender, &key, {}, std::move(owner), &typeid(ITypedSlot<Args...>), type);
}

template <class S, class... P, class... A>
void JxObject::emitSignal_(std::string_view name, void (S::*signal)(P...), A&&... args)
{
    // Convert once to the signal's value types; both steps read these.
    [&](const std::remove_cvref_t<P>&... values) {
        const std::uint64_t serial = serial_;
        const bool dying = dying_;
        if (emitNamedSignal_<std::remove_cvref_t<P>...>(name, values...) && !dying && !isAlive(this, serial))
            return; // a slot destroyed the sender: its key table is gone with it
        emitSignal_<std::remove_cvref_t<P>...>(JxSignalKey(signal), values...);
    }(std::forward<A>(args)...);
}

template <class... Args>
bool JxObject::emitNamedSignal_(std::string_view name, const Args&... args)
{
    if (!hasNamed_.load(std::memory_order_acquire))
        return false;
    const ConnectionList list = namedConnections_(name);
    if (!list || list->empty())
        return false;
    deliverToConnections_<Args...>(*list, args...);
    return true;
}

template <class... Args>
bool JxObject::emitSignal_(const JxSignalKey& key, const Args&... args)
{
    if (!hasKeyed_.load(std::memory_order_acquire))
        return false;
    const ConnectionList list = keyedConnections_(key);
    if (!list || list->empty())
        return false;
    deliverToConnections_<Args...>(*list, args...);
    return true;
}

namespace detail {

// One connection's delivery decision, made on the emitting thread. For a delivery now,
// making it also marked the receiver's current sender.
struct Delivery {
    enum Kind { Skip, Now, Queue, Block } kind = Skip;
    JxObject* receiver = nullptr;
    std::uint64_t receiverSerial = 0;
    jx::atomic::Thread* target = nullptr;
};

// State of one emission: the sender by address and serial (never touched again) and
// the calling thread's record, looked up once when a connection needs it.
class EmissionContext {
public:
    EmissionContext(JxObject* sender, std::uint64_t serial) noexcept : sender_(sender), serial_(serial) {}
    // The receiver is checked by address and by the serial it had when connected.
    Delivery plan(int type, JxObject* receiver, std::uint64_t receiverSerial);
    JxObject* sender() const noexcept { return sender_; }
    std::uint64_t serial() const noexcept { return serial_; }

private:
    jx::atomic::Thread* callingThread() noexcept;
    JxObject* sender_;
    std::uint64_t serial_;
    jx::atomic::Thread* calling_ = nullptr;
    bool callingKnown_ = false;
};

} // namespace detail

template <class... Args>
void JxObject::deliverToConnections_(const std::vector<JxConnection>& connections, const Args&... args)
{
    detail::EmissionContext context(this, serial_);
    for (const JxConnection& connection : connections) {
        ITypedSlot<Args...>* typed = connection.typedSlot<Args...>();
        if (typed == nullptr)
            continue;
        const detail::Delivery d = context.plan(connection.type, typed->receiver(), connection.receiverSerial);
        switch (d.kind) {
        case detail::Delivery::Skip:
            break;
        case detail::Delivery::Now:
            typed->invoke(args...);
            break;
        case detail::Delivery::Queue:
            queueOnThread_(context.sender(), d.target,
                           makeDeliveryTask_<Args...>(connection.slot, typed, d.receiver, d.receiverSerial,
                                                      context.sender(), context.serial(), args...));
            break;
        case detail::Delivery::Block:
            executeBlocking_(d.target, makeDeliveryTask_<Args...>(connection.slot, typed, d.receiver,
                                                                  d.receiverSerial, context.sender(),
                                                                  context.serial(), args...));
            break;
        }
    }
}

template <class... Args>
std::function<void()> JxObject::makeDeliveryTask_(const std::shared_ptr<ISlotBase>& owner, ITypedSlot<Args...>* typed,
                                                  JxObject* receiver, std::uint64_t receiverSerial, JxObject* sender,
                                                  std::uint64_t senderSerial, const Args&... args)
{
    return [owner, typed, receiver, receiverSerial, sender, senderSerial, values = std::tuple<Args...>(args...)]() {
        if (!beginDelivery_(receiver, receiverSerial, sender, senderSerial))
            return;
        std::apply([typed](const Args&... a) { typed->invoke(a...); }, values);
    };
}

} // namespace jx
