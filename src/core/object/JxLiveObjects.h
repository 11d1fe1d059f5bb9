// JxLiveObjects.h: the process-wide registry of live objects, by address and serial.
//   if (jx::detail::liveObjects().serialOf(p) == expected) ...
// Any thread. Internal to the object library.
//
// Lock order: an object's table lock may be held while this registry is read; nothing
// is locked while the registry is held, except a receiver's incoming-count mutex inside
// whileAlive (destruction takes the registry exclusively before it touches that mutex).
#pragma once
#include "core/object/Forward.h"
#include "core/object/JxReadWriteLock.h"

#include <cstdint>
#include <unordered_map>

namespace jx::detail {

class LiveObjects {
public:
    // Returns the new object's serial.
    std::uint64_t add(const JxObject* object);
    void remove(const JxObject* object);

    bool contains(const JxObject* object) noexcept;
    // The serial of the object living at this address, 0 when none.
    std::uint64_t serialOf(const JxObject* object) noexcept;
    bool contains(const JxObject* object, std::uint64_t serial) noexcept;
    // Runs fn while the registry is held shared, when the object (by serial) is alive, so
    // that the object cannot finish dying meanwhile. fn must lock nothing but the
    // object's incoming-count mutex.
    template <class F>
    bool whileAlive(const JxObject* object, std::uint64_t serial, F&& fn)
    {
        lock_.lockSharedRaw_();
        auto it = objects_.find(object);
        const bool alive = it != objects_.end() && it->second == serial;
        if (alive) {
            try {
                fn();
            } catch (...) {
                lock_.unlockSharedRaw_();
                throw;
            }
        }
        lock_.unlockSharedRaw_();
        return alive;
    }

    // For a delivery: while the registry is held shared (so the receiver cannot finish
    // dying), calls fn(receiverSerial, senderAlive) when the receiver lives. Returns the
    // receiver's serial, 0 when it is dead. fn must not lock anything.
    template <class F>
    std::uint64_t inspect(const JxObject* receiver, const JxObject* sender, std::uint64_t senderSerial, F&& fn)
    {
        lock_.lockSharedRaw_();
        auto r = objects_.find(receiver);
        const std::uint64_t serial = r == objects_.end() ? 0 : r->second;
        if (serial != 0) {
            bool senderAlive;
            if (sender == receiver) {
                senderAlive = serial == senderSerial;
            } else {
                auto s = objects_.find(sender);
                senderAlive = s != objects_.end() && s->second == senderSerial;
            }
            fn(serial, senderAlive);
        }
        lock_.unlockSharedRaw_();
        return serial;
    }

    std::size_t size() noexcept;

private:
    JxReadWriteLock lock_;
    std::unordered_map<const JxObject*, std::uint64_t> objects_;
    std::uint64_t nextSerial_ = 1; // guarded by lock_ (exclusive)
};

LiveObjects& liveObjects() noexcept;

} // namespace jx::detail
