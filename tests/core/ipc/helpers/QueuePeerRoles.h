// QueuePeerRoles.h: the request-queue roles of jx_ipc_peer.
//   jx_ipc_peer push    <domain> <object> <queue> <count> <threads> [retry 0|1]
//       "ok <thread> <k>" per accepted message (k from 1), "full <thread> <k>" per refusal
//       (retried after 1 ms with retry 1), then "done".
//   jx_ipc_peer consume <domain> <object> <queue> dispatcher|poller [drainAtStart 0|1]
//       "got <a> <b> <text>" per message.
//   jx_ipc_peer echo    <domain> <object> <queue> <reply queue>
//       pushes every request back into the reply queue (same address).
//   jx_ipc_peer stall   <domain> <object> <queue>
//       takes the queue mutex, says "held" and waits to be killed.
//   jx_ipc_peer push-lines <domain> <object> <queue>
//       one push per "push <a>" line: "ok <a>" or "fail <a> <last error>".
//   jx_ipc_peer watch   <domain> <object> <queue>
//       consume dispatcher 1, and "warn <message>" for every warning it logs.
// Messages are (u64 a, u32 b, text) in queues of 100 slots. Consumers say "ready <pid>"
// and end at EOF on stdin.
#pragma once
#include "core/ipc/RingQueue.h"

#include <string>

namespace jx::test::peer {

using PeerQueue = jx::ipc::RingQueue<100, std::uint64_t, std::uint32_t, jx::JxString>;

bool isQueueRole(const std::string& role);
int runQueueRole(int argc, char** argv);

} // namespace jx::test::peer
