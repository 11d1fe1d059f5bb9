/*
 * Pins how the launcher's command line and JSON document become settings, and how an option's
 * value is blanked out in argv. The table tests share Argv, which owns writable argument strings,
 * so an in-place scrub can be read back afterwards. For settings, the same argv goes through a
 * JxCoreApplication, which readLaunchSettings then reads together with the parsed document. Where
 * the application and the scrub both take part, the application is built first, so it has read the
 * value before it is overwritten.
 */
#include "JxNode/JxLaunch/JxLaunchOptions.h"

#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jx;

namespace {

// An argv whose strings the test can read back after scrubbing.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) : texts(args)
    {
        // The program name goes in before any pointer is taken: inserting at the front moves the
        // strings, which would leave earlier data() pointers stale. For the same reason texts must
        // not change once pointers is filled.
        texts.insert(texts.begin(), "JxLaunch");
        for (std::string& t : texts)
            pointers.push_back(t.data());
        // Closes the array with a null, as C expects of argv. argc() counts texts, so this entry
        // is not included.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

JxJsonObject parseOptions(const char* text) { return JxJsonDocument::fromJson(text).object(); }

TEST(JxLaunchOptions, ParseOptionIntegerAcceptsOnlyWholeNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    // Surrounding blanks are accepted and the prefix picks the base: 0x1F90 is 4096 + 3840 + 144 =
    // 8080, 0b101 is 5, and a leading zero means octal, so 010 is 8. Trailing text such as a unit
    // rejects the whole string instead of yielding the digits before it.
    const Case cases[] = {{"5000", true, 5000}, {" 42 ", true, 42},   {"-7", true, -7},
                          {"0x1F90", true, 8080}, {"0b101", true, 5}, {"010", true, 8},
                          {"5000ms", false, 0}, {"80x", false, 0},   {"abc", false, 0},
                          {"", false, 0},       {"5s", false, 0},    {"1.5", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long long value = 0;
        EXPECT_EQ(launch::parseOptionInteger(c.text, value), c.ok);
        // The value is compared only after a success, so the test sets no rule for what a failed
        // parse leaves in it.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(JxLaunchOptions, ScrubOverwritesEveryFormOfTheValue)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    };
    // Each character becomes one x, so lengths stay the same. Words after the option count as its
    // value until one starts with a dash: "tail" is overwritten too, while "-v" stops the scrub.
    // Left alone are the longer name --control_tokens and the single-dash form joined by an equals
    // sign.
    const std::vector<Case> cases = {
        {{"--control_token=abc", "--sys=x"}, {"--control_token=xxx", "--sys=x"}},
        {{"--control_token", "abc", "--sys", "x"}, {"--control_token", "xxx", "--sys", "x"}},
        {{"-control_token", "abc", "tail"}, {"-control_token", "xxx", "xxxx"}},
        {{"--control_token=abc", "more", "-v"}, {"--control_token=xxx", "xxxx", "-v"}},
        {{"--control_token", "-v"}, {"--control_token", "-v"}},
        {{"--sys", "abc", "plain"}, {"--sys", "abc", "plain"}},
        {{"--control_tokens=abc", "-control_token=abc"}, {"--control_tokens=abc", "-control_token=abc"}},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        launch::scrubArgumentValue(a.argc(), a.argv(), "control_token");
        std::vector<std::string> got;
        for (int i = 1; i < a.argc(); ++i)
            got.emplace_back(a.argv()[i]);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(JxLaunchOptions, ScrubLeavesTheApplicationsCopy)
{
    Argv a({"--control_token", "abc", "def"});
    JxCoreApplication app(a.argc(), a.argv());
    launch::scrubArgumentValue(a.argc(), a.argv(), "control_token");
    // The application joins the words after the option with a blank, and still returns them
    // although argv[2] now reads xxx.
    EXPECT_EQ(app.getArgument("control_token", ""), "abc def");
    EXPECT_EQ(std::string(a.argv()[2]), "xxx");
}

TEST(JxLaunchOptions, SettingsFromDocumentAndOptions)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* document;
        const char* sys;
        int durationMs;
        const char* bind;
        int port;
        const char* error;
    };
    // An option wins over the document, and the document over the defaults. An empty option still
    // counts as given, so --control_bind= yields an empty bind, whereas an empty bind in the
    // document falls back to 127.0.0.1. A fractional duration is cut, 2.9 to 2.
    const std::vector<Case> cases = {
        {"defaults", {}, "{}", "demo", 0, "127.0.0.1", 0, ""},
        {"document", {}, R"({"sys":"prod","duration_ms":2.9,"control_api":{"bind":"","port":8080}})", "prod", 2,
         "127.0.0.1", 8080, ""},
        {"options win", {"--sys=", "--duration_ms=-5", "--control_bind=", "--control_port=0x1F90"},
         R"({"sys":"prod","control_api":{"bind":"10.0.0.1","port":1}})", "", -5, "", 8080, ""},
        {"string port reads 0", {}, R"({"control_api":{"port":"8080"}})", "demo", 0, "127.0.0.1", 0, ""},
        {"sys number", {}, R"({"sys":7})", "7", 0, "127.0.0.1", 0, ""},
        {"empty api", {}, R"({"control_api":{}})", "demo", 0, "127.0.0.1", 0, ""},
        {"api null", {}, R"({"control_api":null})", "", 0, "", 0,
         "field 'control_api' must be an object when present"},
        {"port high", {"--control_port=65536"}, "{}", "", 0, "", 0, "control_port must be between 0 and 65535"},
        {"port text", {"--control_port=80x"}, "{}", "", 0, "", 0, "control_port must be between 0 and 65535"},
        {"port max", {"--control_port=65535"}, "{}", "demo", 0, "127.0.0.1", 65535, ""},
        {"duration text", {"--duration_ms=5000ms"}, "{}", "", 0, "", 0, "duration_ms must be an integer: 5000ms"},
        {"duration empty", {"--duration_ms="}, "{}", "", 0, "", 0, "duration_ms must be an integer: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Argv a(c.args);
        JxCoreApplication app(a.argc(), a.argv());
        launch::LaunchSettings settings;
        JxString error;
        const bool ok = launch::readLaunchSettings(app, parseOptions(c.document), "", settings, error);
        EXPECT_EQ(error, c.error);
        // Success and an empty error text must go together, in both directions.
        EXPECT_EQ(ok, std::string(c.error).empty());
        // Failing rows stop here, so their sys, bind and port columns are not compared.
        if (!ok)
            continue;
        EXPECT_EQ(settings.sys, c.sys);
        EXPECT_EQ(settings.durationMs, c.durationMs);
        EXPECT_EQ(settings.bind, c.bind);
        EXPECT_EQ(settings.port, c.port);
    }
}

TEST(JxLaunchOptions, BaseDirIsTheConfigFolderOrTheCurrentOne)
{
    EXPECT_EQ(launch::baseDirOf("cfg/launch.json"), "cfg");
    EXPECT_EQ(launch::baseDirOf("cfg\\sub\\launch.json"), "cfg/sub");
    EXPECT_EQ(launch::baseDirOf("/etc/launch.json"), "/etc");
    // A bare file name and an empty path must give the same non-empty folder, not an empty string.
    const JxString current = launch::baseDirOf("launch.json");
    EXPECT_FALSE(current.empty());
    EXPECT_EQ(launch::baseDirOf(""), current);
}

TEST(JxLaunchOptions, TokenComesOnlyFromTheOption)
{
    Argv a({});
    JxCoreApplication app(a.argc(), a.argv());
    launch::LaunchSettings settings;
    JxString error;
    // The document offers a token under three keys, one at the top level and two inside
    // control_api. Reading succeeds, yet none of them may reach settings.token.
    ASSERT_TRUE(launch::readLaunchSettings(
        app, parseOptions(R"({"control_token":"a","control_api":{"token":"b","control_token":"c"}})"), "", settings, error));
    EXPECT_EQ(settings.token, "");
}

} // namespace
