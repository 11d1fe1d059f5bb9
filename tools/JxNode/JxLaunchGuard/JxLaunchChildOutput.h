// JxLaunchChildOutput.h: child output lines into the launcher's log, each at the level its
// tag names, so a child built on this framework keeps its levels.
//   jx::launch::ChildLineAssembler out;                  // one per stream of a child
//   out.feed("app/worker", false, chunk);                // every complete line logged
//   out.flush("app/worker", false);                      // at the child's end: the rest
// Any thread that logs; an assembler belongs to one thread.
#pragma once
#include "core/types/JxString.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace jx::launch {

// Joins a stream's reads into lines: a line that arrives in several reads is logged
// once. A line longer than kMaxLine is logged cut there, with kCutMarker after it, and
// the rest of it up to its newline is dropped, so the tail held stays bounded.
class ChildLineAssembler {
public:
    static constexpr std::size_t kMaxLine = 64 * 1024;
    static constexpr const char* kCutMarker = " [line cut at 64 KiB]";

    void feed(const JxString& runtimeId, bool isStderr, std::string_view chunk);
    // Logs the unfinished tail as a line of its own and forgets it.
    void flush(const JxString& runtimeId, bool isStderr);
    std::size_t pendingBytes() const noexcept { return tail_.size(); }

private:
    std::string tail_;
    bool skipping_ = false; // inside the dropped rest of a cut line
};

// 0 none, 1 "[DEBUG]", 2 "[WARNING]", 3 "[ERROR]". Rewrites the line in every case:
// leading white space, the logger's time stamp ("[hhmmss.uuuuuu]" or bare) and the tag
// with the blanks after it are removed.
int detectChildLogLevel(JxString& line);
// Every control byte but the tab as "\xNN" (a CR as "\x0d", an ESC as "\x1b"), as
// journald shows them: a unit's output cannot move the cursor of a terminal showing the
// log, nor start a line that looks like the launcher's.
void escapeControlBytes(JxString& line);
// Logs one line (no newline in it) as forwardChildChunk_ does, its control bytes escaped.
void forwardChildLine_(const JxString& runtimeId, bool isStderr, std::string_view line);
// Logs every non-blank line of the chunk as "[" + runtimeId + "] " + line at its tag's
// level; untagged lines are debug from standard output and warnings marked "[stderr]"
// from standard error.
void forwardChildChunk_(const JxString& runtimeId, bool isStderr, const JxString& chunk);

} // namespace jx::launch
