// JxSlot.h: the slot classes a connection runs: a callable, optionally bound to a
// receiving object whose liveness and thread decide delivery.
//   auto slot = std::make_shared<SlotFunction<int>>(std::function<void(int)>(f));
//   slot->invoke(3);
// A slot is immutable once built; invoke may run on several threads at once.
// Arguments travel by value at every layer.
#pragma once
#include "core/object/Forward.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace jx {

class ISlotBase {
public:
    virtual ~ISlotBase() = default;
    // The receiving object, or null for a slot without one. Never dereferenced here.
    virtual JxObject* receiver() const = 0;
};

template <class... Args>
class ITypedSlot : public ISlotBase {
public:
    // Runs the slot; what the callable throws passes through.
    virtual void invoke(Args... args) = 0;
};

// R is the receiver class (derived from JxObject), or void for slots without receiver.
template <class R, class... Args>
class ISlot : public ITypedSlot<Args...> {
public:
    JxObject* receiver() const override
    {
        if constexpr (std::is_void_v<R>)
            return nullptr;
        else
            return typedReceiver();
    }
    void invoke(Args... args) override { call(typedReceiver(), std::move(args)...); }
    virtual void call(R* receiver, Args... args) = 0;
    virtual R* typedReceiver() const = 0;
};

template <class... Args>
class SlotFunction final : public ISlot<void, Args...> {
public:
    explicit SlotFunction(std::function<void(Args...)>&& function) : function_(std::move(function)) {}
    // Throws std::bad_function_call when the function is empty.
    void call(void*, Args... args) override { function_(std::move(args)...); }
    void* typedReceiver() const override { return nullptr; }

private:
    std::function<void(Args...)> function_;
};

template <class R, class... Args>
class SlotFunctionReceiver final : public ISlot<R, Args...> {
public:
    SlotFunctionReceiver(R* receiver, std::function<void(Args...)>&& function)
        : receiver_(receiver), function_(std::move(function))
    {
    }
    // The receiver is not passed on: the callable reaches it through its captures.
    // Throws std::bad_function_call when the function is empty.
    void call(R*, Args... args) override { function_(std::move(args)...); }
    R* typedReceiver() const override { return receiver_; }

private:
    R* receiver_;
    std::function<void(Args...)> function_;
};

} // namespace jx
