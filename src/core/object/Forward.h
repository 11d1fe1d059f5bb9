// Forward.h: forward declarations of the object library's public types.
//   #include "core/object/Forward.h"  // then hold jx::JxObject* in a header
// Any thread.
#pragma once

namespace jx {
class JxObject;
class JxEvent;
class JxChildEvent;
class JxDeferredDeleteEvent;
class JxReadWriteLock;
class JxReadLocker;
class JxWriteLocker;
class JxSharedMutex;
class JxSignalKey;
class JxConnection;
class ISlotBase;
template <class... Args> class ITypedSlot;
template <class R, class... Args> class ISlot;
template <class... Args> class SlotFunction;
template <class R, class... Args> class SlotFunctionReceiver;
template <class T> class JxPointer;
} // namespace jx

namespace jx::atomic {
class Thread;
} // namespace jx::atomic

namespace jx::detail {
class JxCallGate;
class JxPointerControl;
class JxRuntimeHooks;
} // namespace jx::detail
