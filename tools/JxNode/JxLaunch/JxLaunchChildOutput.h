// JxLaunchChildOutput.h: child output lines into the launcher's log, each at the level its
// tag names, so a child built on this framework keeps its levels.
//   jx::launch::forwardChildChunk_("app/worker", true, chunk);  // one log line per line
// Any thread that logs; no state.
#pragma once
#include "core/types/JxString.h"

namespace jx::launch {

// 0 none, 1 "[DEBUG]", 2 "[WARNING]", 3 "[ERROR]". Rewrites the line in every case:
// leading white space, the logger's time stamp ("[hhmmss.uuuuuu]" or bare) and the tag
// with the blanks after it are removed.
int detectChildLogLevel(JxString& line);
// Logs every non-blank line of the chunk as "[" + runtimeId + "] " + line at its tag's
// level; untagged lines are debug from standard output and warnings marked "[stderr]"
// from standard error.
void forwardChildChunk_(const JxString& runtimeId, bool isStderr, const JxString& chunk);

} // namespace jx::launch
