// DiscoveryPeerRoles.h: the discovery roles of jx_ipc_peer.
//   jx_ipc_peer fill <domain> <count>
//       registers count channels ("ch0", ... of the object "fill") and keeps them fresh.
//   jx_ipc_peer browse <domain> <pattern>
//       a proxy browser over the rpc-server's "yes"/"no" interface; prints
//       "appeared <path>" and "disappeared <path>", "count" -> "count <instances>".
//   jx_ipc_peer serve <domain> <name>
//       a JxRemoteObject of that object path exposing "yes" and "no".
//   jx_ipc_peer probe <domain> [objectPath]
//       holds a proxy of the object ("rpc"); "remote" -> "remote <findRemotePid>".
// Each says "ready <pid>" and ends at EOF on stdin.
#pragma once
#include <string>

namespace jx::test::peer {

bool isDiscoveryRole(const std::string& role);
int runDiscoveryRole(int argc, char** argv);

} // namespace jx::test::peer
