/*
 * Turns the marker files of the previous run into reports. readMarker splits a file into key=value
 * lines and hands each pair to a lambda, which puts the keys it knows into a local report; the
 * caller then decides whether those fields are worth showing. A marker with something to show
 * stays on disk until an acknowledge call removes it, so an unacknowledged report comes back at
 * the next start. The folder and application name must be stored beforehand, since the crash
 * reader stops without them.
 */
#include "core/crash/JxCrashReport.h"
#include "core/types/JxAscii.h"

#include "core/fs/JxFileQueries.h"
#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxStartupFailure.h"
#include "core/log/JxLog.h"
#include "core/os/RegularFile.h"
#include "core/platform/JxPlatformWin.h"

#include <unistd.h>

#include <cerrno>
#include <functional>

namespace jx::crash {

namespace {

constexpr const char* kCrashLog = "jx.core.crash.jxcrashreport";

// Scans left to right and consumes two characters per escape, so an escaped backslash followed by
// n stays a backslash and an n instead of turning into a newline. Unknown escapes are kept whole.
std::string unescape(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash in last place has no partner, so it is copied as it is; this test also keeps
        // value[++i] inside the string.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else if (next == '\\')
            out += '\\';
        else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

using jx::detail::lowerAscii;

// key=value lines; keys trimmed and lower-cased, values trimmed then unescaped.
bool readMarker(const std::string& path, const std::function<void(const std::string&, const std::string&)>& take)
{
    if (path.empty())
        return false;
    // Read at start: a FIFO must not block it, nor a device or a huge file feed it.
    const os::FileBytes file = os::readRegularFile(path, jx::detail::kMaxStartupFileBytes);
    if (!file.status) {
        // A missing marker is the normal case after a clean run, so only other errors are logged.
        if (file.status.error() != ENOENT)
            JX_LOG_WARNING(kCrashLog) << "Cannot read " << path << " (" << file.status.text()
                                      << "); it is left as it is";
        // The callers return at once on false, before their own clean-up, so a marker that could
        // not be read is not deleted.
        return false;
    }
    const std::string& text = file.bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack its newline; pos then becomes size + 1, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = jx::detail::trimBlanks(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        // The first '=' splits the line, so a value may hold more of them: "message=a=b" gives the
        // key "message" and the value "a=b".
        const std::size_t eq = line.find('=');
        if (line.empty() || eq == std::string::npos)
            continue;
        // Trimming comes before unescaping, so a line break written as an escape at either end of
        // a value survives.
        take(lowerAscii(jx::detail::trimBlanks(line.substr(0, eq))),
             unescape(jx::detail::trimBlanks(line.substr(eq + 1))));
    }
    // True means the file was read, even if it was empty or no line had a '='; callers check the
    // fields they need.
    return true;
}

bool removeFile(const std::string& path)
{
    // A file that is already gone counts as removed, so acknowledging twice succeeds. An empty
    // path gives false.
    return !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

void appendLine(std::string& out, const char* label, const std::string& value)
{
    // An empty field leaves out its label too, so the details show no bare "Log: " line.
    if (value.empty())
        return;
    out += label;
    out += value;
    out += '\n';
}

std::string withoutTrailingBlanks(std::string text)
{
    return jx::detail::trimBlanks(text);
}

} // namespace

bool readLastCrashReport(JxCrashReport& out)
{
    // Cleared first, so a failed read leaves none of the caller's earlier values behind.
    out = JxCrashReport();
    if (applicationName().empty() || folder().empty())
        return false;
    JxCrashReport report;
    const std::string path = lastCrashMarkerPath();
    // Unknown keys are ignored, and when a key is repeated its last value wins.
    const bool read = readMarker(path, [&report](const std::string& key, const std::string& value) {
        if (key == "time")
            report.time = value;
        else if (key == "log")
            report.log = value;
        else if (key == "dump")
            report.dump = value;
    });
    if (!read)
        return false;
    // The name and folder are those stored in this process; the marker's own keys cannot set them.
    report.application = applicationName();
    report.folder = folder();
    out = report;
    // A time alone gives the user nothing to open. out is already filled here, so callers go by
    // the result and not by the fields.
    if (out.log.empty() && out.dump.empty()) {
        (void)removeFile(path);
        return false;
    }
    return true;
}

bool readLastStartupFailure(JxStartupFailureReport& out)
{
    out = JxStartupFailureReport();
    // No check of name or folder is needed here: readMarker refuses an empty path.
    const std::string path = lastStartupFailurePath();
    JxStartupFailureReport report;
    const bool read = readMarker(path, [&report](const std::string& key, const std::string& value) {
        if (key == "time")
            report.time = value;
        else if (key == "stage")
            report.stage = value;
        else if (key == "message")
            report.message = value;
        else if (key == "log")
            report.log = value;
    });
    if (!read)
        return false;
    out = report;
    // A stage or time without a message or log is not worth showing.
    if (out.message.empty() && out.log.empty()) {
        (void)removeFile(path);
        return false;
    }
    return true;
}

bool acknowledgeLastCrashReport()
{
    return removeFile(lastCrashMarkerPath());
}

bool acknowledgeLastStartupFailure()
{
    return removeFile(lastStartupFailurePath());
}

std::string crashReportDetails(const JxCrashReport& report)
{
    std::string out;
    appendLine(out, "Time: ", report.time);
    appendLine(out, "Folder: ", report.folder);
    appendLine(out, "Log: ", report.log);
    appendLine(out, "Dump: ", report.dump);
    return withoutTrailingBlanks(out);
}

std::string startupFailureDetails(const JxStartupFailureReport& report)
{
    std::string out;
    appendLine(out, "Time: ", report.time);
    appendLine(out, "Stage: ", report.stage);
    appendLine(out, "Reason: ", report.message);
    appendLine(out, "Log: ", report.log);
    return withoutTrailingBlanks(out);
}

bool readPreviousRunReport(JxPreviousRunReport& out)
{
    out = JxPreviousRunReport();
    JxCrashReport crash;
    // False also covers an unreadable or just deleted crash marker, so the start-up failure still
    // gets its turn.
    if (readLastCrashReport(crash)) {
        out.kind = JxPreviousRunReport::Crash;
        out.title = "TARNEL VPN Console crash report";
        out.icon = 2;
        out.text = "The previous TARNEL VPN Console session ended unexpectedly.";
        out.details = crashReportDetails(crash);
        return true;
    }
    JxStartupFailureReport startup;
    if (readLastStartupFailure(startup)) {
        out.kind = JxPreviousRunReport::StartupFailure;
        out.title = "TARNEL VPN Console startup failure";
        out.icon = 3;
        out.text = "The previous TARNEL VPN Console launch failed during opening.";
        out.details = startupFailureDetails(startup);
        return true;
    }
    return false;
}

bool acknowledgePreviousRunReport(const JxPreviousRunReport& report)
{
    // The kind alone selects the marker to delete. A report of kind None has nothing to delete and
    // counts as done.
    switch (report.kind) {
    case JxPreviousRunReport::Crash: return acknowledgeLastCrashReport();
    case JxPreviousRunReport::StartupFailure: return acknowledgeLastStartupFailure();
    default: return true;
    }
}

} // namespace jx::crash
