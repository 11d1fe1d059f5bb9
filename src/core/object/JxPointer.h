// JxPointer.h: a guarded pointer that reads null once its object is destroyed.
//   JxPointer<JxTimer> timer(new JxTimer(parent));
//   if (JxTimer* t = timer.data()) t->start();
// Any thread may copy and test one. It does not keep the object alive: a non-null
// answer only says the object had not been destroyed at that moment.
#pragma once
#include "core/object/Forward.h"

#include <atomic>
#include <memory>

namespace jx {

namespace detail {

// One per guarded object, shared by every JxPointer to it.
class JxPointerControl {
public:
    explicit JxPointerControl(JxObject* o) noexcept : object(o) {}

    // The object's control, created on first use; empty for null or for an object that
    // is already being destroyed (so a pointer made then reads null at once).
    static std::shared_ptr<JxPointerControl> acquire(JxObject* o);

    std::atomic<JxObject*> object;

private:
    friend class jx::JxObject;

    // Called by the object's destructor, before "destroyed" is emitted.
    static void release_(JxObject* o) noexcept;
};

} // namespace detail

template <class T>
class JxPointer {
public:
    JxPointer() noexcept = default;
    JxPointer(T* object) : control_(detail::JxPointerControl::acquire(toObject(object))) {}
    JxPointer& operator=(T* object)
    {
        control_ = detail::JxPointerControl::acquire(toObject(object));
        return *this;
    }

    T* data() const noexcept
    {
        JxObject* o = control_ ? control_->object.load(std::memory_order_acquire) : nullptr;
        return o != nullptr ? static_cast<T*>(o) : nullptr;
    }
    T* get() const noexcept { return data(); }
    T* operator->() const noexcept { return data(); }
    T& operator*() const noexcept { return *data(); }
    operator T*() const noexcept { return data(); }
    bool isNull() const noexcept { return data() == nullptr; }
    explicit operator bool() const noexcept { return data() != nullptr; }
    void clear() noexcept { control_.reset(); }

private:
    static JxObject* toObject(T* object) noexcept { return object; }
    std::shared_ptr<detail::JxPointerControl> control_;
};

} // namespace jx
