/*
 * Tests how the launcher obtains its desired state and turns it into unit records.
 * loadDesiredState() takes a JSON object from a file or from the command line, and
 * collectDesiredUnits() checks its nodes and containers and builds a map of units together with a
 * list of owner keys. Further tests look at the paths stored in a unit, the removal of control
 * tokens and the small JSON helpers. The load and collect tests are tables in which an empty error
 * text means the row must succeed.
 */
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"

#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace jx;

namespace {

// The unit tests count on the base folder holding an executable at bin/tool under dir_; bin/none
// stands for one that cannot be resolved.
class JxLaunchDesiredState : public jx::test::LaunchUnitFolder {
protected:
    // Runs the loader behind a real application object built from the given options, as a program
    // start would do. The object lives for this one call, so no options leak into the next case.
    bool load(const std::vector<std::string>& options, JxJsonObject& desired, JxString& error, JxString& configPath)
    {
        std::vector<std::string> texts = options;
        texts.insert(texts.begin(), "JxLaunch");
        std::vector<char*> argv;
        // The pointers refer to the strings inside texts. They are collected after the program
        // name is inserted, since the insert may move the strings, and texts must not change while
        // app is in use.
        for (std::string& t : texts)
            argv.push_back(t.data());
        // Ends the array with a null pointer, as main() receives it; the count passed below leaves
        // it out.
        argv.push_back(nullptr);
        JxCoreApplication app(static_cast<int>(texts.size()), argv.data());
        return launch::loadDesiredState(app, desired, error, configPath);
    }
    std::string write(const char* name, const std::string& text)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(JxLaunchDesiredState, Load)
{
    // The file starts with a UTF-8 byte order mark, which the loader has to skip before parsing.
    const std::string bom = write("bom.json", "\xEF\xBB\xBF{\"sys\":\"x\"}");
    const std::string array = write("array.json", "[]");
    const std::string broken = write("broken.json", "{\"a\":");
    struct Case {
        std::vector<std::string> options;
        const char* error;
        std::string configPath;
    };
    // A file takes precedence over inline JSON: the second row passes even though its
    // --config_json is an array and would be refused alone. Options with empty values count as not
    // given. configPath is expected on failures too, whenever a file was named.
    const std::vector<Case> cases = {
        {{"--config_file=" + bom}, "", bom},
        {{"--config_file=" + bom, "--config_json=[1]"}, "", bom},
        {{"--config_json={\"sys\":\"x\"}"}, "", ""},
        {{"--config_file=" + array}, "json root must be an object", array},
        {{"--config_file=" + dir_}, "cannot read config_file: ", dir_},
        {{"--config_file=" + dir_ + "/none.json"}, "config_file not found: ", dir_ + "/none.json"},
        {{"--config_file=" + broken}, "json parse error: ", broken},
        {{"--config_json=1"}, "json root must be an object", ""},
        {{"--config_json=", "--config_file="}, "missing --config_file or --config_json", ""},
        {{}, "missing --config_file or --config_json", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? std::string("none") : c.options[0]);
        JxJsonObject desired;
        JxString error;
        JxString configPath;
        const bool ok = load(c.options, desired, error, configPath);
        EXPECT_EQ(ok, std::string(c.error).empty());
        // rfind with position 0 tests for a prefix, because parser messages carry further detail.
        // An empty expectation matches whatever is there, so successful rows are judged by the
        // return value and the loaded data.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(configPath, c.configPath);
        if (ok) {
            EXPECT_EQ(desired.value("sys").toString(), "x");
        }
        // These two messages are under the launcher's control, so they are compared in full, path
        // included.
        if (std::string(c.error) == "config_file not found: ") {
            EXPECT_EQ(error, "config_file not found: " + c.configPath);
        }
        if (std::string(c.error) == "cannot read config_file: ") {
            EXPECT_EQ(error, "cannot read config_file: " + c.configPath + " is a directory, not a regular file");
        }
    }
}

TEST_F(JxLaunchDesiredState, CollectUnits)
{
    struct Case {
        const char* document;
        const char* error;
        std::vector<JxString> ownerKeys;
    };
    // Row order shows the rules of precedence. When both lists have the wrong type, containers is
    // reported, and of two bad nodes the first one wins. An empty ns falls back to namespace,
    // whereas a JSON null reads as the text "null". The same ns/name is refused within a kind by
    // its owner key and across kinds by its runtime id. A missing or empty sys is accepted, but
    // "Demo" does not match "demo". Name errors give the zero-based index of the offending byte;
    // single dots, spaces and percent signs are allowed.
    const std::vector<Case> cases = {
        {"{}", "", {}},
        {R"({"nodes":{}})", "field 'nodes' must be an array", {}},
        {R"({"containers":1,"nodes":{}})", "field 'containers' must be an array", {}},
        {R"({"nodes":[1]})", "every node entry must be an object", {}},
        {R"({"nodes":[{"ns":"a","name":"b","executable":"bin/tool"},{"ns":"a","name":"b","executable":"bin/tool"}]})",
         "duplicate managed unit key: node:a/b", {}},
        {R"({"nodes":[{"ns":"a","name":"b","executable":"bin/tool"}],
             "containers":[{"ns":"a","name":"b","executable":"bin/tool"}]})",
         "duplicate runtime id: a/b", {}},
        {R"({"nodes":[{"ns":"a","name":"n","executable":"bin/tool"}],
             "containers":[{"namespace":"a","object":"c","executable":"bin/tool"}]})",
         "", {"container:a/c", "node:a/n"}},
        {R"({"nodes":[{"ns":"","namespace":"a","name":7,"executable":"bin/tool"}]})", "", {"node:a/7"}},
        {R"({"nodes":[{"ns":null,"name":"b","executable":"bin/tool"}]})", "", {"node:null/b"}},
        {R"({"nodes":[{"name":"b","executable":"bin/tool"}]})", "unit identity requires ns/name for kind=node", {}},
        {R"({"nodes":[{"ns":"a","name":"b","sys":"","executable":"bin/tool"}]})", "", {"node:a/b"}},
        {R"({"nodes":[{"ns":"a","name":"b","sys":"Demo","executable":"bin/tool"}]})", "unit sys mismatch for kind=node",
         {}},
        {R"({"nodes":[{"ns":"a","executable":"bin/tool"}]})", "unit identity requires ns/name for kind=node", {}},
        {R"({"containers":[{"ns":"a","name":"b"}]})", "missing executable for container:a/b", {}},
        {R"({"nodes":[{"ns":"a","name":"b","executable":"bin/none"}]})",
         "failed to resolve executable for node:a/b", {}},
        {R"({"nodes":[{"ns":"a","name":"b","executable":"bin/none"},{"ns":"a","executable":"bin/tool"}]})",
         "failed to resolve executable for node:a/b", {}},
        // What a name could forge or reach: a log line of its own, another folder.
        {R"({"nodes":[{"ns":"probe","name":"F\n[launcher] stopped node=probe/F","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"name\" holds the control byte 0x0a at index 1", {}},
        {R"({"nodes":[{"ns":"p\r","name":"b","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"ns\" holds the control byte 0x0d at index 1", {}},
        {R"({"containers":[{"ns":"a","name":"\u001b[2J","executable":"bin/tool"}]})",
         "invalid unit identity for kind=container: \"name\" holds the control byte 0x1b at index 0", {}},
        {R"({"nodes":[{"ns":"a","name":"x\u007f","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"name\" holds the control byte 0x7f at index 1", {}},
        {R"({"nodes":[{"ns":"a/b","name":"c","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"ns\" holds \"/\" at index 1", {}},
        {R"({"nodes":[{"ns":"a","name":"..","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"name\" holds \"..\" at index 0", {}},
        {R"({"nodes":[{"ns":"up..","name":"b","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"ns\" holds \"..\" at index 2", {}},
        {R"({"nodes":[{"ns":"a.b","name":"v1.2 %s%n","executable":"bin/tool"}]})", "", {"node:a.b/v1.2 %s%n"}},
        {R"({"nodes":[{"ns":"a","name":"b\tc","executable":"bin/tool"}]})",
         "invalid unit identity for kind=node: \"name\" holds the control byte 0x09 at index 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::map<JxString, launch::DesiredUnit> units;
        std::vector<JxString> ownerKeys;
        JxString error;
        // dir_ is the base for the relative executable paths, and "demo" is the sys that a unit's
        // own value must equal.
        const bool ok = launch::collectDesiredUnits(JxJsonDocument::fromJson(c.document).object(), dir_, "demo", true,
                                                    units, ownerKeys, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ok, std::string(c.error).empty());
        // The two outputs are compared on success alone; after a failure their contents are not
        // specified here.
        if (ok) {
            // The order counts as well: container:a/c comes before node:a/n although the document
            // lists the nodes first.
            EXPECT_EQ(ownerKeys, c.ownerKeys);
            EXPECT_EQ(units.size(), c.ownerKeys.size());
        }
    }
}

TEST_F(JxLaunchDesiredState, UnitRecordPaths)
{
    std::map<JxString, launch::DesiredUnit> units;
    std::vector<JxString> ownerKeys;
    JxString error;
    // Unit w names a relative working directory and unit e an empty one, which must behave
    // differently below.
    const JxJsonObject desired = JxJsonDocument::fromJson(R"({"nodes":[
        {"ns":"a","name":"w","executable":"bin/tool","workingDirectory":"work"},
        {"ns":"a","name":"e","executable":"bin/tool","workingDirectory":""}]})")
                                     .object();
    ASSERT_TRUE(launch::collectDesiredUnits(desired, dir_, "demo", true, units, ownerKeys, error)) << error;
    const launch::DesiredUnit& w = units.at("node:a/w");
    EXPECT_EQ(w.kind, "node");
    EXPECT_EQ(w.runtimeId, "a/w");
    EXPECT_EQ(w.executablePath, dir_ + "/bin/tool");
    // The relative "work" is joined to the base folder, and the artifact root follows the working
    // directory.
    EXPECT_EQ(w.workingDirectory, dir_ + "/work");
    EXPECT_EQ(w.artifactRoot, dir_ + "/work");
    // The spec keeps the text as it was written; just the unit's own fields hold the resolved
    // path.
    EXPECT_EQ(w.spec.value("workingDirectory").toString(), "work");
    const launch::DesiredUnit& e = units.at("node:a/e");
    // With an empty workingDirectory the folder of the executable takes its place, again for both
    // fields.
    EXPECT_EQ(e.workingDirectory, dir_ + "/bin");
    EXPECT_EQ(e.artifactRoot, dir_ + "/bin");
}

TEST_F(JxLaunchDesiredState, StripControlToken)
{
    struct Case {
        const char* document;
        const char* expected;
    };
    // Tokens go at the top level and inside control_api, where bind and port stay. A control_api
    // that is not an object is dropped whole, and a document without these keys comes back the
    // same.
    const Case cases[] = {
        {R"({"control_token":"t","sys":"x"})", R"({"sys":"x"})"},
        {R"({"control_api":3,"a":1})", R"({"a":1})"},
        {R"({"control_api":{"bind":"b","port":1,"token":"t","control_token":"u"}})",
         R"({"control_api":{"bind":"b","port":1}})"},
        {R"({"nodes":[]})", R"({"nodes":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const JxJsonObject stripped = launch::stripControlToken(JxJsonDocument::fromJson(c.document).object());
        // Compares parsed documents and not their text, so spacing cannot cause a failure.
        EXPECT_EQ(JxJsonDocument(stripped), JxJsonDocument::fromJson(c.expected));
    }
}

TEST_F(JxLaunchDesiredState, JsonHelpers)
{
    EXPECT_EQ(JxJsonDocument(launch::errorJson("bad")), JxJsonDocument::fromJson(R"({"error":"bad","ok":false})"));
    EXPECT_EQ(JxJsonDocument(launch::okJson()), JxJsonDocument::fromJson(R"({"ok":true})"));
    EXPECT_EQ(JxJsonDocument(launch::toJsonStringArray({"a", "b"})), JxJsonDocument::fromJson(R"(["a","b"])"));
    std::vector<JxString> list;
    // The empty text and the second "a" are skipped, and the rest keeps the order of first
    // appearance.
    for (const char* t : {"a", "", "b", "a"})
        launch::appendUnique(list, t);
    EXPECT_EQ(list, (std::vector<JxString>{"a", "b"}));
    // This one is compared as text, because the format itself matters: keys come out sorted, with
    // a space after the colon and none after commas. A plain number, as below, is written without
    // decoration.
    EXPECT_EQ(launch::jsonValueText(JxJsonDocument::fromJson(R"({"b":[1,2],"a":null})").root()),
              R"({"a": null,"b": [1,2]})");
    EXPECT_EQ(launch::jsonValueText(JxJsonValue(5)), "5");
    EXPECT_EQ(launch::makeOwnerKey("node", "a", "b"), "node:a/b");
}

} // namespace
