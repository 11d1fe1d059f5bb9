// PeerLines.h: the line protocol that the role files of jx_ipc_peer share: one line out
// per answer, and stdin lines run on the loop until EOF ends the process.
//   jx::test::peer::serveInput(app, [](const std::string& line) { ... });
// say from any thread; serveInput once, before the loop runs.
#pragma once
#include "core/runtime/JxCoreApplication.h"

#include <functional>
#include <string>

namespace jx::test::peer {

void say(const std::string& line);
// Reads stdin on a thread of its own and posts each line to the loop; EOF ends us.
void serveInput(JxCoreApplication& app, std::function<void(const std::string&)> command);

} // namespace jx::test::peer
