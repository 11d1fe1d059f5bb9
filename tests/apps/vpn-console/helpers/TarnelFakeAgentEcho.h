// TarnelFakeAgentEcho.h: the fake agent's plain-socket twin of its setRemoteConfig
// method, for the benchmark that sets one RPC round trip beside a Unix socket exchange of
// the same bytes between the same two processes.
//   startRpcSocketEcho("/tmp/x/echo.sock", error);   // "echo-socket <path>" on stdin
// A frame is a u32 byte count (host order) and a payload. Each request payload decodes
// as a setRemoteConfig request (call id, caller pid, caller name, key, value) and is
// answered with the RPC reply of that call (call id, ok, error text, value). One client
// at a time, served on a thread of its own until it hangs up.
#pragma once
#include <string>

namespace jx::test {

// Listens on path (made afresh) and serves on a detached thread; false with the failing
// call in error.
[[nodiscard]] bool startRpcSocketEcho(const std::string& path, std::string& error);

} // namespace jx::test
