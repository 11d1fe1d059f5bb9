// JxIpcHeartbeat.h: periodic work for the IPC registry, run as posted lane-3 work of the
// calling thread's application.
//   auto token = jx::ipc::detail::startHeartbeat_(1000, [domain] { beat(domain); });
//   token->store(false);   // ends after the current wait
// Any thread. The task runs on a pooled fiber that sleeps (suspends) between passes; the
// application running it clears the token first when it goes, and a beat that finds
// itself off a pooled fiber ends rather than sleep the thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

namespace jx::ipc::detail {

// True while the heartbeat runs; false stops it, and the heartbeat stores false itself
// when it ends for another reason (its application went, or its work was never run).
using HeartbeatToken = std::shared_ptr<std::atomic<bool>>;

// Runs task at once and then every intervalMs, on a grid of the process's own that
// every heartbeat of the process shares, while the token is true. A thread without
// an application gets one through a zero-delay single-shot timer; a post the pool
// refuses is handed to a timer, whose refused ticks are tried again every turn.
HeartbeatToken startHeartbeat_(int intervalMs, std::function<void()> task);

} // namespace jx::ipc::detail
