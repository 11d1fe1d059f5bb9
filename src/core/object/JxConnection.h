// JxConnection.h: one entry of a signal's connection list, and the connection types.
//   JxConnection c{slot, DirectConnection};
// Any thread; an entry is a value whose copies share the slot.
#pragma once
#include "core/object/JxSlot.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace jx {

// Stored as an int: any other value behaves as AutoConnection.
enum JxConnectionType : int {
    AutoConnection = 0,
    DirectConnection = 1,
    QueuedConnection = 2,
    BlockingQueuedConnection = 3,
};

class JxConnection {
public:
    JxConnection() = default;
    JxConnection(std::shared_ptr<ISlotBase> slotOwner, int connectionType,
                 const std::type_info* argumentsType = nullptr, std::uint64_t receiverSerial = 0)
        : slot(std::move(slotOwner)), type(connectionType), receiverSerial(receiverSerial),
          argumentsType_(argumentsType)
    {
    }

    // The slot's receiver while it is alive as the object it was connected to; null for
    // no slot, no receiver, a dead one or another object made at its address since.
    JxObject* liveReceiver() const;

    // The slot as the typed interface of Args..., or null when it is of another list.
    template <class... Args>
    ITypedSlot<Args...>* typedSlot() const
    {
        if (!slot)
            return nullptr;
        // The list recorded at connect time spares the dynamic cast on every emission.
        if (argumentsType_ != nullptr && *argumentsType_ == typeid(ITypedSlot<Args...>))
            return static_cast<ITypedSlot<Args...>*>(slot.get());
        return dynamic_cast<ITypedSlot<Args...>*>(slot.get());
    }

    std::shared_ptr<ISlotBase> slot; // shared with every copy; may be null (inert)
    int type = AutoConnection;
    // The receiver's serial when it was connected (0: no receiver, or a dead one): an
    // address alone may belong to a newer object by the time the signal is emitted.
    std::uint64_t receiverSerial = 0;

private:
    const std::type_info* argumentsType_ = nullptr; // typeid(ITypedSlot<Args...>) of the slot
};

} // namespace jx
