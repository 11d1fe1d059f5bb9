// ConfigPeerRoles.h: the configuration role of jx_ipc_peer.
//   jx_ipc_peer config-object <domain> <ns> <name> <folder>
//       a JxRemoteObject whose configuration lives in <folder>/systemConfig (the folder is
//       made and becomes the current directory). Prints one line per signal:
//       "configLoaded <json>", "configChanged <json>", "remoteConfigReceived <sender>
//       <json>", "remoteConfigValueReceived <sender> <path>"; a bound value's hook prints
//       "hook <path> <value>". Commands: "set <path> <json>" (a text that is not JSON is
//       a string; -> "set <path>", with " refused" after it when refused), "burst <prefix> <count> <json>" (sets <prefix>0 ... back to back, each
//       a posted task of its own, then "burst done"), "quiet" (no configChanged and
//       remoteConfigReceived lines from now on), "save" (writes the user layer now, ->
//       "saved true|false"; the peer ends at EOF without writing), "save-factory", "reset-factory" (-> "factory true|false"), "bind
//       <path>" (a bool member, default false), "send <path> <text>" (a per-path value
//       with this object's sender id), "sender" (-> "sender <id>"), "reload" (-> the
//       configLoaded line), "config" (-> "config <merged json>"), "save-forever <pad
//       bytes>" (writes the user layer in a loop, "save/count" counting up beside a pad
//       of that many bytes; says "saving" after the first write and never returns).
// Says "ready <pid>" once the object is up, then "loaded <merged json>" with what its files
// gave (before any receipt), and ends at EOF on stdin.
#pragma once
#include <string>

namespace jx::test::peer {

bool isConfigRole(const std::string& role);
int runConfigRole(int argc, char** argv);

} // namespace jx::test::peer
