// Forward.h: forward declarations of the runtime library's public types.
//   #include "core/runtime/Forward.h"  // then hold jx::JxCoreApplication* in a header
// Any thread.
#pragma once
#include "core/object/Forward.h"

namespace jx {
class JxCoreApplication;
class JxEventLoop;
class JxFiberPool;
class JxFiberPoolObserver;
class JxIoDispatcher;
class JxLaneQueue;
class JxPostInbox;
class JxRuntimeListener;
class JxRuntimeObserver;
class JxTimer;
class JxTimerQueue;
struct JxLoopStats;
struct JxRuntimeInfo;
} // namespace jx
