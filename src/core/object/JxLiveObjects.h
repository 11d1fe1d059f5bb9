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

#include <atomic>
#include <cstdint>
#include <vector>

namespace jx::detail {

class LiveObjects {
public:
    // A new serial, never handed out before. Taken before the object is registered:
    // the object sets its serial and thread first, and add publishes both at once.
    std::uint64_t newSerial() noexcept { return nextSerial_.fetch_add(1, std::memory_order_relaxed); }
    void add(const JxObject* object, std::uint64_t serial);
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
        const bool alive = serial != 0 && table_.serialOf(object) == serial;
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
    // dying), calls fn(senderAlive) when the receiver lives with the serial it had when
    // it was connected (not another object made at its address since). Returns whether
    // it did. fn must not lock anything.
    template <class F>
    bool inspect(const JxObject* receiver, std::uint64_t receiverSerial, const JxObject* sender,
                 std::uint64_t senderSerial, F&& fn)
    {
        lock_.lockSharedRaw_();
        const bool alive = receiverSerial != 0 && table_.serialOf(receiver) == receiverSerial;
        if (alive) {
            const bool senderAlive =
                sender == receiver ? receiverSerial == senderSerial : table_.serialOf(sender) == senderSerial;
            fn(senderAlive);
        }
        lock_.unlockSharedRaw_();
        return alive;
    }

    std::size_t size() noexcept;

private:
    // Open addressing with linear probing over a power-of-two table and a multiplicative
    // hash: a lookup is a multiply, a shift and usually one probe, and adding an object
    // allocates only when the table grows (every emission and every object pays here).
    class Table {
    public:
        std::uint64_t serialOf(const JxObject* key) const noexcept
        {
            if (slots_.empty() || key == nullptr)
                return 0;
            for (std::size_t i = indexOf(key);; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.key == key)
                    return slot.serial;
                if (slot.key == nullptr)
                    return 0;
            }
        }
        void insert(const JxObject* key, std::uint64_t serial);
        void erase(const JxObject* key) noexcept;
        std::size_t size() const noexcept { return size_; }

    private:
        struct Slot {
            const JxObject* key = nullptr;
            std::uint64_t serial = 0;
        };
        std::size_t indexOf(const JxObject* key) const noexcept
        {
            return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
        }
        void grow();

        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
        unsigned shift_ = 64;
        std::size_t size_ = 0;
    };

    JxReadWriteLock lock_;
    Table table_;
    std::atomic<std::uint64_t> nextSerial_{1};
};

LiveObjects& liveObjects() noexcept;

} // namespace jx::detail
