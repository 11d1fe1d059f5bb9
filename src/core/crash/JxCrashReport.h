// JxCrashReport.h: reading what the previous run left: the last crash and the last
// start-up failure, and the detail texts the console shows.
//   JxCrashReport report;
//   if (jx::crash::readLastCrashReport(report)) { show(report); jx::crash::acknowledgeLastCrashReport(); }
// Any thread; the console reads on its GUI thread during start-up.
#pragma once
#include <string>

namespace jx {

struct JxCrashReport {
    std::string application;
    std::string time;
    std::string folder;
    std::string log;
    std::string dump;
};

struct JxStartupFailureReport {
    std::string time;
    std::string stage;
    std::string message;
    std::string log;
};

// What the console shows at its next start: the crash report when there is one, else the
// start-up failure report (the other one waits for the start after).
struct JxPreviousRunReport {
    enum Kind { None = 0, Crash = 1, StartupFailure = 2 };
    Kind kind = None;
    std::string title;
    int icon = 0; // message-box icon: 2 warning (crash), 3 error (start-up failure)
    std::string text;
    std::string details;
};

} // namespace jx

namespace jx::crash {

// Reads "last_crash.txt" without deleting it. True when it names a log or a dump. A
// marker that names neither is deleted (there is nothing to show). Needs the stored
// application name and folder.
[[nodiscard]] bool readLastCrashReport(JxCrashReport& out);
// Reads "last_startup_failure.txt" without deleting it; true when it holds a message or
// a log. A marker with neither is deleted.
[[nodiscard]] bool readLastStartupFailure(JxStartupFailureReport& out);
// Delete the marker once its report has been shown; false when it could not go.
[[nodiscard]] bool acknowledgeLastCrashReport();
[[nodiscard]] bool acknowledgeLastStartupFailure();

// "Time: ", "Folder: ", "Log: ", "Dump: " lines for the non-empty fields.
std::string crashReportDetails(const JxCrashReport& report);
// "Time: ", "Stage: ", "Reason: ", "Log: " lines for the non-empty fields.
std::string startupFailureDetails(const JxStartupFailureReport& report);

// Fills out from the markers without deleting them; false (kind None) when there is
// nothing to show.
[[nodiscard]] bool readPreviousRunReport(JxPreviousRunReport& out);
// Deletes the marker of the report once it is on screen.
[[nodiscard]] bool acknowledgePreviousRunReport(const JxPreviousRunReport& report);

} // namespace jx::crash
