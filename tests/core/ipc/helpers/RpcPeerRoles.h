// RpcPeerRoles.h: the RPC roles of jx_ipc_peer.
//   jx_ipc_peer rpc-server <domain> [slowMs]
//       a JxRemoteObject "rpc" (object path "rpc") on the main thread's loop exposing
//       "yes" (true), "no" (false), "slow" (true after slowMs, 300 by default) and "boom"
//       (throws). Commands: "count" -> "count <requests served>", "cache" -> "cache <reply
//       queues held>".
//   jx_ipc_peer raw-server <domain>
//       serves (domain, "raw") straight on the queues: "echo0" (no argument), "echo1" (s),
//       "echo2" (s s), "echo3" (s s s), "echo2b" (s s bool). Says "got <method> <pid>
//       <caller> <args>" per request and answers true, false when the first text is
//       "false" or the flag is false, or ok false with the rest of a first text "err:...".
//   jx_ipc_peer call <domain> <method> [timeoutMs] [objectPath]
//       calls once (2000 ms, "rpc") and prints "value true|false" or the error text.
//   jx_ipc_peer rpc-client <domain> <method> <count> <timeoutMs>
//       calls count times one after the other: "ok <i> <value>" or "fail <i> <error>", then
//       "done".
// Servers say "ready <pid>" and end at EOF on stdin.
#pragma once
#include <string>

namespace jx::test::peer {

bool isRpcRole(const std::string& role);
int runRpcRole(int argc, char** argv);

} // namespace jx::test::peer
