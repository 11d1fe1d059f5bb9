// JxWaitKey.h: the key of the runtime's wait hooks (JxCoreApplication::beginWait_,
// endWait_, deferUntilWaitsEnd_ and JxFiberPool::suspendCurrent_).
//   pool.suspendCurrent_(detail::WaitKey(), token);   // inside the classes below only
// Only the nested loop, the RPC call's fiber wait, the application's own waits and the
// runtime's tests make one, so nothing else parks a fiber or holds deletions back. It
// costs nothing at run time. Any thread.
#pragma once

namespace jx {

class JxCoreApplication;
class JxEventLoop;
struct JxCoreApplicationTestAccess;
struct JxFiberPoolTestAccess;
namespace ipc::detail {
class RpcEndpointCore;
}

namespace detail {

class WaitKey {
    friend class jx::JxCoreApplication;
    friend class jx::JxEventLoop;
    friend class jx::ipc::detail::RpcEndpointCore;
    friend struct jx::JxCoreApplicationTestAccess;
    friend struct jx::JxFiberPoolTestAccess;
    WaitKey() = default;
};

} // namespace detail
} // namespace jx
