/*
 * Checks the launcher's help and version texts as plain strings, with no launcher process started.
 * One lookup by topic name serves most tests: they pin which spellings it accepts, how the
 * combined text is built from the single ones, and phrases that must stay in them. The wording and
 * column spacing are compared exactly, so an edit to the help text usually needs a matching edit
 * here. The tests share no state and can run in any order.
 */
#include "JxNode/JxLaunch/JxLaunchHelp.h"

#include <gtest/gtest.h>

#include <string>

using namespace jx;

namespace {

// Without a newline, find gives npos and substr returns the whole text, so an empty help text
// gives an empty head line.
std::string headLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(JxLaunchHelp, TopicsAndAliases)
{
    struct Case {
        const char* name;
        const char* firstLine;
    };
    // The rows cover outer blanks, letter case, a hyphen or space in place of the underscore, and
    // aliases. For example, "Control-API" and "control api" both reach control_api, while "http"
    // gets there only as an alias.
    const Case cases[] = {
        {"", "JxLaunch"},
        {"overview", "JxLaunch"},
        {"  General\t", "JxLaunch"},
        {" OVERVIEW ", "JxLaunch"},
        {"config", "JxLaunch help: config"},
        {"nodes", "JxLaunch help: nodes"},
        {"containers", "JxLaunch help: containers"},
        {"supervision", "JxLaunch help: supervision"},
        {"Control-API", "JxLaunch help: control_api"},
        {"control api", "JxLaunch help: control_api"},
        {"http", "JxLaunch help: control_api"},
        {"controlapi", "JxLaunch help: control_api"},
        {"SSE", "JxLaunch help: logs"},
        {"stream", "JxLaunch help: logs"},
        {"log", "JxLaunch help: logs"},
        {"log-stream", "JxLaunch help: logs"},
        {"state", "JxLaunch help: state_api"},
        {"put_state", "JxLaunch help: state_api"},
        {"deploy", "JxLaunch help: deploy"},
        {"sha256", "JxLaunch help: checksum"},
        {"checksums", "JxLaunch help: checksum"},
        {"rollbacks", "JxLaunch help: rollback"},
        {"files", "JxLaunch help: paths"},
        {"path", "JxLaunch help: paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxString text = launch::helpTextForTopic(c.name);
        // The whole first line is compared, so the overview's "JxLaunch" cannot pass for "JxLaunch
        // help: config".
        EXPECT_EQ(headLine(text), c.firstLine);
        EXPECT_TRUE(text.endsWith("\n"));
    }
    EXPECT_EQ(launch::helpTextForTopic("bogus"), "");
    // Plurals such as "checksums" are accepted, but a trailing s is not dropped from every alias:
    // "controlapi" works and "controlapis" gives the empty text of an unknown topic.
    EXPECT_EQ(launch::helpTextForTopic("controlapis"), "");
}

TEST(JxLaunchHelp, TopicListAndAll)
{
    const std::vector<JxString> topics = launch::helpTopicList();
    const std::vector<JxString> expected = {"config",      "nodes", "containers", "supervision",
                                            "control_api", "logs",  "state_api",  "deploy",
                                            "checksum",    "rollback", "paths"};
    // Vector equality also fixes the order, which the "all" text below follows.
    EXPECT_EQ(topics, expected);
    JxString all = launch::overviewHelpText();
    // Each text already ends in a newline, so the added one leaves a blank line between topics.
    for (const JxString& topic : topics)
        all += "\n" + launch::helpTextForTopic(topic);
    EXPECT_EQ(launch::helpTextForTopic("all"), all);
}

TEST(JxLaunchHelp, OverviewLayout)
{
    const JxString text = launch::overviewHelpText();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("JxLaunch\n\nVersion:\n  " + launch::versionString() + "\n\n", 0), 0u);
    EXPECT_NE(text.find("  --control_token=<secret>   Required bearer token for /api/* routes.\n"), std::string::npos);
    EXPECT_NE(text.find("  -v, --version              Print the product version and exit.\n"), std::string::npos);
    EXPECT_NE(text.find("  POST /api/launch/deploy\n"), std::string::npos);
    EXPECT_NE(text.find("      workingDirectory if defined, otherwise executable directory.\n"), std::string::npos);
    // The closing list repeats the topic names in the order of helpTopicList, so a new topic
    // changes this literal as well as the expected vector above.
    EXPECT_TRUE(text.endsWith("Accepted help topics:\n  config, nodes, containers, supervision, control_api, logs, "
                              "state_api, deploy, checksum, rollback, paths\n"));
    const JxString deploy = launch::helpTextForTopic("deploy");
    // The leading newline ties the match to a line start. Step 1 has three spaces and step 10 two,
    // which keeps the dots in one column.
    EXPECT_NE(deploy.find("\n   1. authenticate request\n"), std::string::npos);
    EXPECT_NE(deploy.find("\n  10. rollback files and runtime if a failure occurs\n"), std::string::npos);
    EXPECT_NE(deploy.find("  - ownerKey             node:<ns>/<name> or container:<ns>/<name>\n"), std::string::npos);
}

// What an operator needs and the texts once left out.
TEST(JxLaunchHelp, TopicsSayWhatTheLauncherDoes)
{
    struct Row {
        const char* topic;
        const char* text;
    };
    // Each phrase must appear unbroken in its topic's text, so rewrapping a help line in the
    // middle of one fails the row. An unknown topic fails too, because nothing is found in an
    // empty text.
    const Row rows[] = {
        {"supervision", "shutdownLauncherOnCleanExit"},
        {"supervision", "disconnectCheckMs (default 1000)"},
        {"supervision", "0 or less also means 1000 ms"},
        {"supervision", "SIGTERM to the unit's process group, waits up to 2 s, then sends"},
        {"supervision", "Ctrl-C, SIGTERM or SIGHUP"},
        {"nodes", "reloadOnDisconnect, disconnectTimeoutMs, disconnectCheckMs"},
        {"state_api", "a PUT cannot remove top-level keys"},
        {"control_api", "body of up to 512 MiB"},
        {"supervision", "the whole group gets the grace"},
        {"supervision", "units stopped together get SIGTERM at once and share one grace"},
        {"supervision", "lifetime guard,"},
        {"config", "exits with code 2 naming the first one's pid"},
        {"control_api", "507 Insufficient Storage"},
        {"control_api", "a newcomer takes the place of the one"},
        {"logs", "one event before the next lines says how many were dropped"},
        {"paths", "the folders it noted beforehand, never by walking"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_NE(launch::helpTextForTopic(row.topic).find(row.text), std::string::npos);
    }
    const JxString logs = launch::helpTextForTopic("logs");
    EXPECT_NE(launch::withExamplePort(logs, 8765).find("http://<host>:8765/api/launch/logs/stream"), std::string::npos);
    // Port 0 leaves the example addresses as they were.
    EXPECT_EQ(launch::withExamplePort(logs, 0), logs);
}

TEST(JxLaunchHelp, VersionLine)
{
    struct Case {
        const char* revision;
        const char* version;
    };
    // Surrounding whitespace is trimmed before the revision is judged, so " \nunknown\r\n" counts
    // as unknown and adds no git suffix.
    const Case cases[] = {{"", "1.0.0"},
                          {"unknown", "1.0.0"},
                          {" \nunknown\r\n", "1.0.0"},
                          {"0123456789ab", "1.0.0 (git 0123456789ab)"},
                          {" 0123456789ab\n", "1.0.0 (git 0123456789ab)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        EXPECT_EQ(launch::detail::versionStringFor(c.revision), c.version);
    }
    // Only the start is compared, because the revision built in may add a suffix.
    EXPECT_EQ(launch::versionString().rfind("1.0.0", 0), 0u);
    // "Mmm dd yyyy hh:mm:ss"
    const JxString stamp = launch::buildStamp();
    // This has to stop the test on failure, since the lines below index into the stamp. The date
    // takes 11 characters, the space sits at index 11, the hours at 12 and 13, the first colon at
    // 14, and the total is 20.
    ASSERT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp[11], ' ');
    EXPECT_EQ(stamp[14], ':');
}

} // namespace
