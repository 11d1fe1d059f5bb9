// JxStartupFailure.h: start-up failure reports. A failure that ends a run in an orderly
// way leaves "<application>_startup_<ts>.log" (the name given to jx::crash::install) and
// "last_startup_failure.txt" in the crash folder (jx::crash::folder); the next start
// shows them (JxCrashReport.h).
//   catch (const std::exception& e) { jx::crash::recordStartupFailure("opening", e.what()); }
// Any thread; writers take no lock. Values are written escaped (CR, LF and '\' as
// "\r", "\n" and "\\"), so a message cannot break the file's lines.
#pragma once
#include <string>

namespace jx::crash {

// Writes both files; the stage defaults to "startup" and the message to "Unknown
// startup failure" when blank. Without a crash folder nothing is written. A file that
// cannot be written is skipped.
void recordStartupFailure(const std::string& stage, const std::string& message);
// folder + '/' + "<application>_startup_<ts>.log"; empty without a folder.
std::string startupLogPath(const std::string& ts);
// folder + '/' + "last_startup_failure.txt"; empty without a folder.
std::string lastStartupFailurePath();
// Creates (0600) or truncates the file and writes the text; failures are ignored.
void writeTextFile(const std::string& path, const std::string& text);

} // namespace jx::crash
