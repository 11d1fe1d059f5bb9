/*
 * Builds the launcher's help and version texts and answers the command-line options that ask for
 * them. A requested topic is normalized, then helpTextForTopic returns the overview, every topic
 * in turn, or the one text found in topicText's table; an empty result means the topic is unknown.
 * handleHelpRequest puts the given control port into the example address and prints the result.
 * Both request handlers return true once they have answered and set the exit code. The texts are
 * built on each call, and only the two lookup tables are kept.
 */
#include "JxNode/JxLaunch/JxLaunchHelp.h"

#include "JxNode/JxLaunch/JxLaunchOptions.h"

#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <map>

#ifndef JX_LAUNCH_REVISION
// Lets versionString compile when the build defines no revision.
#define JX_LAUNCH_REVISION ""
#endif

namespace jx::launch {
namespace {

// Used twice: printed as it stands at the end of the overview, and split at the commas by
// helpTopicList. Each name must also be a key of the table in topicText, or "all" would show only
// a blank line for it.
constexpr const char* kTopicText =
    "config, nodes, containers, supervision, control_api, logs, state_api, deploy, checksum, rollback, paths";

// "  " + option, padded so that every description starts in column 30.
JxString optionLine(const char* option, const char* description)
{
    JxString line = JxString("  ") + option;
    // "--config_file=<path>" has 20 characters, 22 with the indent, so 7 blanks follow. An option
    // longer than 27 characters gets no padding and would run into its description.
    while (line.size() < 29)
        line += ' ';
    return line + description + "\n";
}

// Shared by the overview and the control_api topic, so a route is added in one place. The last
// line ends in a line break, which lets callers append their next section directly.
const char* const kRouteList = "  GET  /api/launch/help\n"
                            "  GET  /api/launch/help/:topic\n"
                            "  GET  /api/launch/state\n"
                            "  GET  /api/launch/logs/stream\n"
                            "  PUT  /api/launch/state\n"
                            "  POST /api/launch/deploy\n"
                            "  GET  /api/launch/deploy/:jobId\n";

// Returns a JxString, so a builder can append its text with +; two bare literals could not be
// added that way. The blank line after the title is included here.
JxString heading(const char* topic) { return JxString("JxLaunch help: ") + topic + "\n\n"; }

// The exit code 2 named here for a second launcher is also the one handleHelpRequest sets for an
// unknown topic, so a script cannot tell the two apart by the code alone.
JxString configText()
{
    return heading("config") +
           "Goal:\n  Start from a reproducible desired state.\n\n"
           "What JxLaunch expects:\n"
           "  - --config_file=<path> or --config_json=<json>\n"
           "  - root JSON must be an object\n"
           "  - root may contain sys, duration_ms, control_api, nodes, containers\n\n"
           "Key rules:\n"
           "  - baseDir = directory of --config_file when present, otherwise current directory\n"
           "  - executable, workingDirectory and config_file child paths are resolved from baseDir\n"
           "  - desired state is full-state oriented, not patch oriented\n"
           "  - one launcher per baseDir: it locks the folder before it sweeps or starts\n"
           "    anything; a second launcher there exits with code 2 naming the first one's pid\n\n"
           "What to verify:\n"
           "  - the JSON parses cleanly\n"
           "  - child executables resolve to real files\n"
           "  - workingDirectory is correct for plugins and relative payload files\n";
}

// The slash counts towards the 63 bytes: "lab/cam" takes 7, and ns and name together may have at
// most 62. The pointer to --help=supervision depends on that topic keeping its name in the table.
JxString nodesText()
{
    return heading("nodes") +
           "Goal:\n  Launch a standalone executable under supervision.\n\n"
           "Required fields per node:\n  - ns\n  - name\n  - executable\n\n"
           "Useful optional fields:\n"
           "  - workingDirectory\n  - duration_ms\n  - config_file\n  - config_root\n  - params\n  - options\n\n"
           "Keys under options (all optional):\n"
           "  - reloadOnCrash, restartDelayMs, shutdownLauncherOnCleanExit\n"
           "  - reloadOnDisconnect, disconnectTimeoutMs, disconnectCheckMs\n"
           "  - detached, suspended, createNewConsole, createNoWindow, runAsAdmin (refused on Linux)\n"
           "  - see --help=supervision for what they do\n\n"
           "What JxLaunch does:\n"
           "  - resolves the executable path\n"
           "  - generates a temporary child config file when params/options/config_root are provided\n"
           "  - starts the process with --sys --ns --name and child config arguments\n"
           "  - supervises restart and disconnect behavior if enabled\n"
           "  - ns + \"/\" + name must fit the IPC registry: at most 63 bytes\n";
}

// The rule that a composition change restarts the whole container is also stated in
// overviewHelpText; change both together.
JxString containersText()
{
    return heading("containers") +
           "Goal:\n  Launch a process such as JxComponentContainer and manage it like a single owner unit.\n\n"
           "Required fields per container:\n  - ns\n  - name\n  - executable\n\n"
           "Useful optional fields:\n"
           "  - workingDirectory\n  - duration_ms\n  - config_file\n  - composition\n  - options\n\n"
           "What JxLaunch does:\n"
           "  - resolves the executable path\n"
           "  - generates a temporary config_file when composition/options are provided\n"
           "  - starts the container process\n"
           "  - treats internal composition changes as a restart of the owning container in deploy V1\n\n"
           "Operational note:\n  Plugin loading depends on the container process workingDirectory.\n";
}

// The delays, defaults and the 2 s grace are typed into the text and not taken from constants, so
// a change to the supervision timing has to be repeated here. The 2 s also appears in the
// overview.
JxString supervisionText()
{
    return heading("supervision") +
           "Crash restart:\n"
           "  - enable options.reloadOnCrash=true\n"
           "  - if exitCode != 0, JxLaunch restarts the unit after restartDelayMs\n"
           "  - restartDelayMs defaults to 1000; 0 or less also means 1000 ms\n\n"
           "Disconnect restart:\n"
           "  - enable options.reloadOnDisconnect=true\n"
           "  - JxLaunch scans the SHM registry every disconnectCheckMs (default 1000) for the\n"
           "    expected object presence marker\n"
           "  - if the object stays absent longer than disconnectTimeoutMs (default 5000), the unit\n"
           "    is restarted\n\n"
           "Clean exit:\n"
           "  - with options.shutdownLauncherOnCleanExit=true, exitCode 0 stops every unit and ends\n"
           "    the launcher\n\n"
           "Stopping:\n"
           "  - a unit is stopped by the end of --duration_ms, a clean exit as above, a PUT that\n"
           "    removes or changes it, and Ctrl-C, SIGTERM or SIGHUP to the launcher\n"
           "  - every stop sends SIGTERM to the unit's process group, waits up to 2 s, then sends\n"
           "    SIGKILL to what is left; the whole group gets the grace, so a server started by a\n"
           "    wrapper script without exec, or a background child, can finish; one log line per\n"
           "    unit says how it ended\n"
           "  - units stopped together get SIGTERM at once and share one grace; the control API\n"
           "    answers while they stop, and a PUT answers once its units have gone\n"
           "  - a launcher that dies (even of kill -9) leaves the units to its lifetime guard,\n"
           "    which gives every group the same SIGTERM and 2 s before SIGKILL; a guard that\n"
           "    ends early is started again, and if it cannot be, one warning says so\n"
           "  - a detached unit is left running\n\n"
           "Important:\n"
           "  - clean exitCode 0 does not count as a crash restart\n"
           "  - disconnect supervision only makes sense if the child publishes presence normally\n";
}

// The 512 MiB is typed by hand and equals kMaxConfigFileBytes in JxLaunchFiles.h; the 413 and 507
// answers for storage match storageFailureStatus. A change there needs one here. The route list is
// a pointer, not a literal, which is why it is joined with + between two runs of text.
JxString controlApiText()
{
    return heading("control_api") +
           "Goal:\n  Control the launcher at runtime through a protected local HTTP API.\n\n"
           "How to enable it:\n"
           "  --control_port=<port>\n"
           "  --control_token=<secret>\n"
           "  --control_bind=<ipv4>      default: 127.0.0.1\n\n"
           "Auth model:\n  Authorization: Bearer <token>\n\n"
           "Routes:\n" +
           kRouteList +
           "\nImportant:\n"
           "  - help routes expose version, capabilities and help topics in JSON\n"
           "  - mutations are refused unless JxLaunch was started with --config_file\n"
           "  - the bearer token is not returned by the API and is not written into launch.json\n"
           "  - every route takes a body of up to 512 MiB; multipart: up to 128 parts, fields up to\n"
           "    8 MiB, file parts streamed to <baseDir>/_runlogs/_http_multipart\n"
           "  - a chunked body is refused with 413 the moment it passes the limit\n"
           "  - launch.json is read back up to the same 512 MiB: a state whose file would pass it\n"
           "    answers 413 and nothing is written\n"
           "  - an upload that runs out of space answers 507 Insufficient Storage, other server-side\n"
           "    failures 500; the message names the cause (ENOSPC, ...)\n"
           "  - at most 64 connections: when all are taken, a newcomer takes the place of the one\n"
           "    waiting longest for a complete request head, else the one idle longest\n";
}

// The address in the curl line must keep the form ":7777/", colon and slash included, because
// withExamplePort searches for exactly that to put in the real port. The backlog's upper limit of
// 200 equals the default backlogCapacity of ControlApiInfo.
JxString logsText()
{
    return heading("logs") +
           "Goal:\n  Follow launcher and child logs in real time over a long-lived HTTP stream.\n\n"
           "Route:\n  GET /api/launch/logs/stream\n\n"
           "Protocol:\n"
           "  - Server-Sent Events (text/event-stream)\n"
           "  - same bearer token as the rest of /api/*\n"
           "  - long-lived connection with periodic keepalive comments\n\n"
           "Behavior:\n"
           "  - streams JxLaunch logs and the children's forwarded stdout/stderr\n"
           "  - sends a short backlog on connect\n"
           "  - query parameter backlog=<0..200> controls backlog size, default 32\n"
           "  - lines leave as they come, also while a unit prints at full speed\n"
           "  - a client that reads slower than the log grows has at most 1 MiB queued: the\n"
           "    oldest lines go, and one event before the next lines says how many were dropped\n"
           "  - a client that takes nothing while another 1 MiB is dropped for it is closed\n\n"
           "Quick test:\n"
           "  curl -N -H \"Authorization: Bearer <token>\" http://<host>:7777/api/launch/logs/stream\n";
}

// An example of the two rules on missing keys: a PUT holding only nodes stops the containers,
// since that list is emptied, but leaves a stored sys as it was. To change sys, the PUT has to
// name it.
JxString stateApiText()
{
    return heading("state_api") +
           "GET /api/launch/state\n"
           "  Returns:\n"
           "  - current desiredState\n"
           "  - runtime summary of managed units\n"
           "  - control API bind/port summary\n\n"
           "PUT /api/launch/state\n"
           "  Accepts:\n"
           "  - a full desired state object\n\n"
           "Behavior:\n"
           "  - removed unit: stop it\n"
           "  - added unit: start it\n"
           "  - changed unit spec: restart that unit\n"
           "  - unchanged unit: keep it running\n\n"
           "Important:\n"
           "  - full-state replacement, not a partial patch\n"
           "  - a PUT cannot remove top-level keys: a key it leaves out keeps its value, except\n"
           "    nodes and containers, which it empties\n"
           "  - successful mutation persists launch.json when --config_file is in use\n";
}

// The order of the steps carries meaning: hashes are checked (3) and files compared (4) before any
// unit is stopped (6), so a bad upload costs no downtime. launch.json is written (8) only after
// the files are in place (7). The checksum and rollback topics describe the same flow and must
// agree with it.
JxString deployText()
{
    return heading("deploy") +
           "Goal:\n  Replace binaries and payload files at runtime in a controlled, rollback-safe flow.\n\n"
           "Request format:\n  POST /api/launch/deploy\n  Content-Type: multipart/form-data\n\n"
           "Parts:\n  - manifest\n  - one file part for each declared artifact\n\n"
           "Manifest fields:\n  - formatVersion\n  - deploymentId (optional)\n  - desiredState\n  - artifacts[]\n\n"
           "Per artifact:\n"
           "  - partName\n"
           "  - ownerKey             node:<ns>/<name> or container:<ns>/<name>\n"
           "  - relativePath\n"
           "  - sha256\n\n"
           "Apply flow:\n"
           "   1. authenticate request\n"
           "   2. parse multipart into staging\n"
           "   3. verify artifact SHA-256\n"
           "   4. compare against current deployed files\n"
           "   5. compute impacted owner units\n"
           "   6. stop only impacted units\n"
           "   7. replace only non-identical files\n"
           "   8. persist launch.json\n"
           "   9. restart target state\n"
           "  10. rollback files and runtime if a failure occurs\n";
}

// Two different comparisons are described: the upload against the manifest, where a mismatch
// rejects the deployment, and the upload against the file on disk, where a match skips the
// artifact. Sending the same bundle twice therefore replaces no file the second time, provided
// nothing else changed them.
JxString checksumText()
{
    return heading("checksum") +
           "JxLaunch uses SHA-256 for two reasons:\n"
           "  1. validate uploaded artifact integrity\n"
           "  2. avoid replacing a file that is already identical on disk\n\n"
           "Outcomes:\n"
           "  - upload SHA-256 != manifest SHA-256:\n"
           "    deployment is rejected before stopping units\n"
           "  - upload SHA-256 == current deployed file SHA-256:\n"
           "    artifact is skipped\n\n"
           "Practical effect:\n"
           "  - skippedFiles contains already-identical artifacts\n"
           "  - a skipped artifact does not trigger a restart by itself\n"
           "  - replaying the same bundle is idempotent from the file-replacement point of view\n";
}

// The triggers listed correspond to steps 7 to 9 of the deploy topic; a rejection before step 6
// has stopped and replaced nothing and so needs no rollback.
JxString rollbackText()
{
    return heading("rollback") +
           "Goal:\n  Avoid leaving the launcher in a half-applied state.\n\n"
           "Rollback scope:\n  - replaced files\n  - persisted launch.json\n"
           "  - runtime state of managed units as far as possible\n\n"
           "When rollback is triggered:\n"
           "  - artifact replacement failure\n"
           "  - config persistence failure\n"
           "  - runtime restart/apply failure after file replacement\n\n"
           "Operational expectation:\n"
           "  - a failed job should converge back toward the previous state\n"
           "  - deployment jobs expose errors, replacedFiles and skippedFiles for diagnosis\n";
}

// isSafeRelativePath in JxLaunchFiles.cpp refuses the forms listed under the security rules, and
// beyond them a drive letter such as "C:" and a "." piece. The temporaries' suffixes are typed
// here as text, so renaming them means editing this topic too.
JxString pathsText()
{
    return heading("paths") +
           "Resolution rules:\n"
           "  - baseDir = config_file directory, or current directory if using config_json\n"
           "  - child executable path and workingDirectory are resolved from baseDir\n"
           "  - if workingDirectory is absent, executable directory is used\n\n"
           "Deployment write root:\n  - workingDirectory if defined\n  - otherwise executable directory\n\n"
           "Start-up sweep:\n"
           "  - the temporaries (*.jxlaunch.tmp, *.jxlaunch.rollback) of a replacement cut short\n"
           "    are removed from baseDir and the folders it noted beforehand, never by walking\n"
           "    the roots\n"
           "  - <baseDir>/_runlogs/_deploy and _http_multipart are emptied\n\n"
           "Security rules for deployment artifacts:\n"
           "  - relativePath must stay relative\n"
           "  - absolute paths are rejected\n"
           "  - paths containing .. are rejected\n\n"
           "Practical consequence:\n"
           "  JxLaunch can replace files owned by a managed unit, but it is not a generic remote file writer.\n";
}

JxString topicText(const JxString& topic)
{
    using Builder = JxString (*)();
    // Holds functions rather than texts, so only the topic asked for is built. The lookup is
    // exact: names must arrive in lower case with underscores, as normalizeHelpTopic leaves them.
    // The table is made once, on the first call.
    static const std::map<std::string, Builder> builders = {
        {"config", configText},     {"nodes", nodesText},       {"containers", containersText},
        {"supervision", supervisionText}, {"control_api", controlApiText}, {"logs", logsText},
        {"state_api", stateApiText}, {"deploy", deployText},     {"checksum", checksumText},
        {"rollback", rollbackText}, {"paths", pathsText}};
    const auto it = builders.find(topic);
    // Empty stands for an unknown topic and is passed up through helpTextForTopic to
    // handleHelpRequest, so no builder may return an empty text.
    return it == builders.end() ? JxString() : it->second();
}

void writeOut(const JxString& text)
{
    // Written by length, not as a format, so a percent sign in a topic the user typed is printed
    // as it is. The flush puts the text out before the process goes on to end.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

namespace detail {

JxString versionStringFor(const JxString& revision)
{
    // Trimming drops a line end that came along with the revision: "abc123\n" gives "1.0.0 (git
    // abc123)". A blank revision or "unknown" gives the bare number instead of empty brackets.
    const JxString trimmed = revision.trimmed();
    if (trimmed.empty() || trimmed == "unknown")
        return "1.0.0";
    return "1.0.0 (git " + trimmed + ")";
}

} // namespace detail

// The macro is read only here; versionStringFor takes the revision as an argument, so its rule can
// be exercised with other values.
JxString versionString() { return detail::versionStringFor(JX_LAUNCH_REVISION); }

// The moment this source file was compiled, not when the program was linked: a build that reuses
// its object file keeps the old stamp. The first literal is wrapped because two character pointers
// cannot be added.
JxString buildStamp() { return JxString(__DATE__) + " " + __TIME__; }

std::vector<JxString> helpTopicList()
{
    std::vector<JxString> topics;
    // Splitting leaves the blank after each comma, as in " nodes", hence the trim. The order of
    // kTopicText is kept and is the order in which "all" prints the topics.
    for (const JxString& piece : JxString(kTopicText).split(',')) {
        const JxString topic = piece.trimmed();
        if (!topic.empty())
            topics.push_back(topic);
    }
    return topics;
}

JxString normalizeHelpTopic(const JxString& name)
{
    // The spelling is unified before the alias lookup, so one key covers several forms: "
    // Log-Stream " becomes "log-stream", then "log_stream", then "logs". New alias keys must be in
    // lower case with underscores or they are never found.
    JxString t = name.trimmed().toLower();
    t.replace("-", "_");
    t.replace(" ", "_");
    static const std::map<std::string, const char*> aliases = {
        {"control", "control_api"}, {"api", "control_api"},     {"http", "control_api"},
        {"controlapi", "control_api"}, {"log", "logs"},          {"stream", "logs"},
        {"log_stream", "logs"},     {"sse", "logs"},             {"state", "state_api"},
        {"state_put", "state_api"}, {"put_state", "state_api"},  {"checksums", "checksum"},
        {"sha256", "checksum"},     {"rollbacks", "rollback"},   {"path", "paths"},
        {"files", "paths"}};
    const auto it = aliases.find(t);
    // One lookup only, so an alias must name a real topic and not another alias. An unknown name
    // comes back normalized, not emptied, which leaves the decision to the caller.
    return it == aliases.end() ? t : JxString(it->second);
}

JxString helpTextForTopic(const JxString& name)
{
    const JxString t = normalizeHelpTopic(name);
    // A blank name asks for the overview, so an empty result is free to mean "unknown topic".
    // "overview", "general" and "all" are handled here and are neither in the table nor in the
    // printed topic list.
    if (t.empty() || t == "overview" || t == "general")
        return overviewHelpText();
    if (t == "all") {
        // Each topic brings its own heading, so one line break between them is enough. The names
        // come from helpTopicList and are already in the table's form.
        JxString text = overviewHelpText();
        for (const JxString& topic : helpTopicList())
            text += "\n" + topicText(topic);
        return text;
    }
    return topicText(t);
}

JxString overviewHelpText()
{
    // Starts with two line breaks because the version string is put in front of it at the end; the
    // option lines and routes are then appended in the order they are shown.
    JxString body = "\n\n"
                    "JxLaunch is a local orchestrator for nodes and containers.\n"
                    "It can:\n"
                    "- load a desired state from JSON,\n"
                    "- start and supervise child processes,\n"
                    "- expose a protected control API,\n"
                    "- apply desired-state changes at runtime,\n"
                    "- deploy binaries and payload files with SHA-256 verification,\n"
                    "- persist the resulting launch.json,\n"
                    "- rollback files and runtime if a deployment fails.\n\n"
                    "Basic usage:\n"
                    "  JxLaunch --config_file=<path>\n"
                    "  JxLaunch --config_json=<json>\n"
                    "  JxLaunch --version\n"
                    "  JxLaunch -h\n\n"
                    "Global arguments:\n";
    body += optionLine("-v, --version", "Print the product version and exit.");
    body += optionLine("--config_file=<path>", "Read launch state from disk.");
    body += optionLine("--config_json=<json>", "Read launch state from inline JSON.");
    body += optionLine("--sys=<domain>", "Override default system id.");
    body += optionLine("--duration_ms=<ms>", "Stop all children after this delay. 0 = run forever.");
    body += "\nControl API arguments:\n";
    body += optionLine("--control_port=<port>", "Enable the HTTP control API on this port.");
    body += optionLine("--control_bind=<ipv4>", "Bind address. Default: 127.0.0.1");
    body += optionLine("--control_token=<secret>", "Required bearer token for /api/* routes.");
    // The first literal is made a JxString so that the route list, a plain pointer, can be added
    // to it.
    body += JxString("\nControl API routes:\n") + kRouteList +
            "\nImportant behavior:\n"
            "  - Runtime mutations require startup with --config_file.\n"
            "  - The control token is never persisted into launch.json.\n"
            "  - Deployments are serialized. A concurrent mutation gets HTTP 409.\n"
            "  - File replacement is limited to the target unit root:\n"
            "      workingDirectory if defined, otherwise executable directory.\n"
            "  - A file already identical by SHA-256 is skipped and does not trigger a restart by itself.\n"
            "  - Node/container spec changes trigger a targeted restart of that owner unit.\n"
            "  - Container internal composition changes are normalized as a restart of the owning container.\n"
            "  - One launcher per desired state: a second one on the same folder exits with code 2.\n"
            "  - A stop gives the unit's whole process group SIGTERM and 2 s before SIGKILL, also\n"
            "    when the launcher itself is killed (its lifetime guard does it then).\n\n"
            "Detailed help:\n"
            "  JxLaunch --help=config\n"
            "  JxLaunch -h deploy\n"
            "  JxLaunch --help=deploy\n"
            "  JxLaunch --help=control_api\n"
            "  JxLaunch --help=logs\n"
            "  JxLaunch --help=rollback\n\n"
            "Accepted help topics:\n"
            "  ";
    // The body ends with the two-blank indent under "Accepted help topics:", so kTopicText has to
    // follow it directly; a new section belongs before that heading.
    return "JxLaunch\n\nVersion:\n  " + versionString() + body + kTopicText + "\n";
}

bool handleVersionRequest(const JxCoreApplication& app, int& exitCode)
{
    // When neither option is given, exitCode is left as the caller set it, so it may be read only
    // after a true result.
    if (!app.hasArgument("v") && !app.hasArgument("version"))
        return false;
    writeOut("JxLaunch " + versionString() + "\n");
    exitCode = 0;
    return true;
}

JxString withExamplePort(JxString text, std::uint16_t port)
{
    // Port 0 means none is known, and the example keeps its 7777.
    if (port == 0)
        return text;
    const JxString from = ":7777/";
    const JxString to = ":" + JxString(std::to_string(port)) + "/";
    // The colon and slash keep other uses of the digits untouched; with port 8080, ":7777/api"
    // becomes ":8080/api". The search goes on behind the inserted text, whose length may differ
    // (":80/" is 4 characters, not 6). Without that step, port 7777 would find its own replacement
    // again and never finish.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool handleHelpRequest(const JxCoreApplication& app, int& exitCode)
{
    // The order decides when several are given: the first one in this list that is present
    // supplies the topic, and "help" comes last.
    static const char* const kHelpOptions[] = {"h",           "?",            "help_topic", "help_feature",
                                               "help-topic",  "help-feature", "help"};
    for (const char* option : kHelpOptions) {
        if (!app.hasArgument(option))
            continue;
        const JxString topic = app.getArgument(option, "");
        long long port = 0;
        // Anything but a whole number from 0 to 65535 falls back to 0, whatever the parser left in
        // port. The range check must precede the cast below, which would turn 70000 into 4464.
        if (!app.hasArgument("control_port") || !parseOptionInteger(app.getArgument("control_port", ""), port) ||
            port < 0 || port > 65535)
            port = 0;
        JxString text = withExamplePort(helpTextForTopic(topic), static_cast<std::uint16_t>(port));
        // Replacing the port leaves an empty text empty, so the test for an unknown topic still
        // holds here. The message shows the topic as typed, not normalized, and the overview
        // follows to list the accepted names.
        if (text.empty()) {
            writeOut("Unknown JxLaunch help topic: " + topic + "\n\n" + overviewHelpText());
            exitCode = 2;
            return true;
        }
        // The output ends in a line break even if a topic's text is written without one.
        if (!text.endsWith("\n"))
            text += "\n";
        writeOut(text);
        exitCode = 0;
        return true;
    }
    // No help option was given: nothing has been printed, exitCode is unchanged, and the caller
    // can carry on.
    return false;
}

} // namespace jx::launch
