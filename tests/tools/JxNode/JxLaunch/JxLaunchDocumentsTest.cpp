/*
 * Checks the JSON the launcher answers with: the help documents, the state document with its
 * runtime part, and the cache in front of the state. Builders such as helpJson and runtimeJson are
 * called directly, and the HTTP handlers are run on hand-made request contexts whose bodies are
 * parsed back. Many expectations compare compact text, so member names, order and spacing are all
 * pinned, and a changed field needs a changed string here. The state tests plan units against a
 * temporary folder, because a unit is listed only when the whole state can be planned.
 */
#include "JxNode/JxLaunch/JxLaunchDocuments.h"

#include "JxNode/JxLaunch/JxLaunchHelp.h"
#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jx;

namespace {

// Members come out sorted by key, whatever order they were inserted or parsed in, with a space
// after each colon and none after commas. The expected strings below rely on that form.
std::string compactDocument(const JxJsonObject& object)
{
    return JxJsonDocument(JxJsonValue(object)).toJson(JxJsonDocument::Compact);
}

// The length is passed explicitly, so the body bytes need no terminating null.
JxJsonObject parseBody(const JxHttpResponse& response)
{
    return JxJsonDocument::fromJson(JxString(std::string(response.body.constData(), response.body.size()))).object();
}

// The two ports play different parts: the configured one decides whether the API counts as
// enabled, the listening one is what documents report as the port. Tests change one of them to
// tell the two apart.
launch::ControlApiInfo api()
{
    launch::ControlApiInfo info;
    info.bind = "127.0.0.1";
    info.configuredPort = 8765;
    info.listeningPort = 8765;
    return info;
}

TEST(JxLaunchDocuments, HelpDocumentForTopics)
{
    struct Case {
        const char* topic;
        const char* expectedTopic;
        // True only for a blank topic: asking for "overview" by name gives the overview text
        // without the route list.
        bool routes;
    };
    // Blank topics become "overview" and "SSE" is resolved to "logs" regardless of case. An
    // unknown name is no error at this level: it is echoed as the topic, with the overview text.
    const Case cases[] = {
        {"", "overview", true},
        {" \t", "overview", true},
        {"deploy", "deploy", false},
        {"SSE", "logs", false},
        {"overview", "overview", false},
        {"nonsense", "nonsense", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        const JxJsonObject doc = launch::helpJson(c.topic, api());
        EXPECT_EQ(doc.value("topic").toString(), c.expectedTopic);
        EXPECT_EQ(doc.contains("routes"), c.routes);
        // An empty text means the topic has none of its own, and the document is then expected to
        // carry the overview.
        JxString text = launch::helpTextForTopic(c.topic);
        if (text.empty())
            text = launch::overviewHelpText();
        // Its examples name the launcher's own port.
        EXPECT_EQ(doc.value("text").toString(), launch::withExamplePort(text, 8765));
        // The comparison above uses withExamplePort on its expected side too, so it would still
        // pass if that function replaced nothing. This line checks on its own that the port 7777
        // is gone.
        EXPECT_EQ(doc.value("text").toString().find(":7777/"), std::string::npos);
        EXPECT_EQ(doc.value("ok").toBool(), true);
        // Both totals are fixed on purpose of the check: a capability or topic added to the
        // launcher has to be counted here as well.
        EXPECT_EQ(doc.value("capabilities").toArray().size(), 13u);
        EXPECT_EQ(doc.value("helpTopics").toArray().size(), 11u);
    }
}

TEST(JxLaunchDocuments, HelpDocumentFields)
{
    launch::ControlApiInfo info = api();
    info.listeningPort = 0; // configured but not listening (yet)
    const JxJsonObject doc = launch::helpJson("", info);
    const std::string text = compactDocument(doc);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It stops at the opening quote of buildStamp, whose value differs between builds and is
    // compared separately below.
    EXPECT_EQ(text.rfind(R"({"apiVersion": "v1","auth": {"apiRoutesRequireToken": true,)"
                         R"("helpRoutesRequireToken": false,)"
                         R"("scheme": "Bearer"},"buildStamp": ")", 0),
              0u)
        << text;
    // Still enabled, because the configured port is 8765, while the port shown is the listening
    // one, here 0.
    EXPECT_NE(text.find(R"("controlApi": {"bind": "127.0.0.1","enabled": true,"port": 0})"), std::string::npos);
    EXPECT_NE(text.find(R"("features": {"artifactIntegrity": "sha256","logHeartbeatMs": 15000,)"
                        R"("logStreamPath": "/api/launch/logs/stream","logStreamProtocol": "sse",)"
                        R"("maxLogBacklogEntries": 200,"mutationsRequireConfigFile": true,)"
                        R"("serializedMutations": true})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("capabilities": ["help.http","auth.bearer_token","state.read","state.full_replace_write",)"
                        R"("deploy.multipart_manifest_bundle","deploy.sha256_verification",)"
                        R"("deploy.skip_identical_artifacts","deploy.rollback_files_and_runtime",)"
                        R"("deploy.serialized_jobs","logs.sse_stream","logs.backlog","logs.heartbeat",)"
                        R"("runtime.targeted_restart"])"),
              std::string::npos);
    EXPECT_NE(text.find(R"("product": "JxLaunch")"), std::string::npos);
    EXPECT_NE(text.find(R"("version": "1.0.0")"), std::string::npos);
    EXPECT_EQ(doc.value("buildStamp").toString(), launch::buildStamp());
    const JxJsonArray routes = doc.value("routes").toArray();
    // Fatal on a mismatch, since the checks below index the array up to 6.
    ASSERT_EQ(routes.size(), 7u);
    // The help route is open without a token, in line with helpRoutesRequireToken being false
    // above, while the deploy job route at index 6 requires one.
    EXPECT_EQ(compactDocument(routes[0].toObject()), R"({"authRequired": false,"method": "GET","path": "/api/launch/help",)"
                                             R"("summary": "HTTP help overview with version, routes and )"
                                             R"(capabilities"})");
    EXPECT_EQ(compactDocument(routes[6].toObject()), R"({"authRequired": true,"method": "GET",)"
                                             R"("path": "/api/launch/deploy/:jobId",)"
                                             R"("summary": "Inspect one deploy job"})");
    EXPECT_EQ(routes[4].toObject().value("method").toString(), "PUT");
    EXPECT_EQ(routes[5].toObject().value("method").toString(), "POST");
}

TEST(JxLaunchDocuments, HelpRoutes)
{
    struct Case {
        const char* topic; // null: the overview route, no path parameter
        int status;
        const char* topicField;
        const char* error;
    };
    // Known topics are matched without regard to case and with a hyphen taken as an underscore, so
    // "Control-API" answers as "control_api". Unlike helpJson, the handler refuses an unknown
    // topic with 404 and quotes it as it was typed, capitals and space included.
    const Case cases[] = {
        {nullptr, 200, "overview", ""},
        {"deploy", 200, "deploy", ""},
        {"Control-API", 200, "control_api", ""},
        {"nope", 404, "", "unknown help topic: nope"},
        {"No Such", 404, "", "unknown help topic: No Such"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic == nullptr ? "(overview)" : c.topic);
        JxHttpRequest request;
        if (c.topic != nullptr)
            request.pathParams["topic"] = c.topic;
        JxHttpContext context(request);
        if (c.topic == nullptr)
            launch::handleHelp(context, api());
        else
            launch::handleHelpTopic(context, api());
        EXPECT_TRUE(context.responded);
        EXPECT_EQ(context.response.status, c.status);
        const JxJsonObject body = parseBody(context.response);
        if (c.status == 200) {
            EXPECT_EQ(body.value("topic").toString(), c.topicField);
            EXPECT_EQ(body.contains("routes"), c.topic == nullptr);
        } else {
            // Comparing the whole body shows that a refusal carries nothing but the error and the
            // ok flag, so no help text comes with a 404.
            EXPECT_EQ(compactDocument(body), std::string(R"({"error": ")") + c.error + R"(","ok": false})");
        }
    }
}

// Adds nothing to its base; it gives these tests a suite name of their own.
class JxLaunchStateDocument : public jx::test::LaunchUnitFolder {};

TEST_F(JxLaunchStateDocument, UnitsAndRunning)
{
    // A token sits at two depths, at the top and inside control_api, and "comment" is a key the
    // launcher has no use for. The checks below expect both tokens to be gone and the comment to
    // survive.
    const JxJsonObject desired = JxJsonDocument::fromJson(R"({
        "control_token": "t1","control_api": {"port": 8765,"token": "t2","bind": "127.0.0.1"},
        "comment": "kept","sys": "demo",
        "nodes": [{"ns": "a","name": "n","executable": "bin/tool","workingDirectory": "work"},
                 {"ns": "a","name": "m","executable": "bin/tool"}],
        "containers": [{"namespace": "a","object": "c","executable": "bin/tool"}]})")
                                     .object();
    const JxString base(dir_), sys("demo");
    struct Case {
        const char* name;
        std::vector<launch::LiveUnitSummary> live;
        std::vector<bool> running; // plan order: container:a/c, node:a/n, node:a/m
    };
    // The live list only sets the running flag of units that the plan already contains. In the
    // last row node:a/x is not planned and adds no entry, node:a/m is matched, and the two planned
    // units without a live entry count as not running.
    const Case cases[] = {
        {"none live", {}, {false, false, false}},
        {"all running", {{"container:a/c", true}, {"node:a/n", true}, {"node:a/m", true}}, {true, true, true}},
        {"one exited", {{"container:a/c", true}, {"node:a/n", false}, {"node:a/m", true}}, {true, false, true}},
        {"unknown key ignored", {{"node:a/x", true}, {"node:a/m", true}}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JxJsonObject doc = launch::stateJson({desired, base, sys, true}, api(), c.live);
        EXPECT_TRUE(doc.value("ok").toBool());
        const JxJsonObject state = doc.value("desiredState").toObject();
        EXPECT_FALSE(state.contains("control_token"));
        EXPECT_FALSE(state.value("control_api").toObject().contains("token"));
        EXPECT_EQ(state.value("comment").toString(), "kept");
        const JxJsonObject runtime = doc.value("runtime").toObject();
        // The runtime's controlApi has more members than the one in the help document: the help
        // path and the log stream's path and protocol are added to bind, enabled and port.
        EXPECT_EQ(compactDocument(runtime.value("controlApi").toObject()),
                  R"({"bind": "127.0.0.1","enabled": true,"helpPath": "/api/launch/help",)"
                  R"("logStreamPath": "/api/launch/logs/stream","logStreamProtocol": "sse","port": 8765})");
        const JxJsonArray units = runtime.value("units").toArray();
        ASSERT_EQ(units.size(), 3u);
        // Containers come before nodes although the state text lists nodes first; nodes keep their
        // order from the text, so n precedes m.
        const char* keys[] = {"container:a/c", "node:a/n", "node:a/m"};
        for (std::size_t i = 0; i < 3; ++i) {
            const JxJsonObject unit = units[i].toObject();
            EXPECT_EQ(unit.value("ownerKey").toString(), keys[i]);
            EXPECT_EQ(unit.value("running").toBool(), c.running[i]) << keys[i];
        }
    }
}

TEST_F(JxLaunchStateDocument, UnitEntryFieldsInWireOrder)
{
    const char* document = R"({"nodes":[{"ns":"a","name":"n","executable":"bin/tool","workingDirectory":"work"}]})";
    const JxJsonObject desired = JxJsonDocument::fromJson(document).object();
    const JxString base(dir_), sys("demo");
    const JxJsonObject runtime = launch::runtimeJson({desired, base, sys, true}, api(), {{"node:a/n", true}});
    const JxJsonArray units = runtime.value("units").toArray();
    ASSERT_EQ(units.size(), 1u);
    // The artifact root is the working directory resolved against the base folder: "work" becomes
    // dir_ + "/work". The runtime id is the owner key without its "node:" prefix.
    EXPECT_EQ(compactDocument(units[0].toObject()), R"({"artifactRoot": ")" + dir_ +
                                                R"(/work","kind": "node","ownerKey": "node:a/n","running": true,)"
                                                R"("runtimeId": "a/n"})");
}

TEST_F(JxLaunchStateDocument, StateThatNoLongerPlansListsNoUnits)
{
    // Nothing exists at bin/gone, so planning fails. The request must still succeed and return the
    // desired state whole, and the live entry for node:a/n must not bring a unit back into the
    // list.
    const JxJsonObject desired =
        JxJsonDocument::fromJson(R"({"nodes": [{"ns": "a","name": "n","executable": "bin/gone"}]})").object();
    const JxString base(dir_), sys("demo");
    JxHttpRequest request;
    JxHttpContext context(request);
    launch::handleGetState(context, {desired, base, sys, true}, api(), {{"node:a/n", true}});
    EXPECT_EQ(context.response.status, 200);
    const JxJsonObject body = parseBody(context.response);
    EXPECT_TRUE(body.value("runtime").toObject().value("units").toArray().empty());
    EXPECT_EQ(compactDocument(body.value("desiredState").toObject()), compactDocument(desired));
}

// The cached answer is byte for byte the one built afresh, and it is built again exactly
// when one of its inputs changed.
TEST_F(JxLaunchStateDocument, CacheRebuildsOnlyWhenAnInputChanged)
{
    const JxJsonObject desired = JxJsonDocument::fromJson(
                                     R"({"nodes": [{"ns": "a","name": "n","executable": "bin/tool"},
                                                   {"ns": "a","name": "m","executable": "bin/tool"}]})")
                                     .object();
    const JxString base(dir_), sys("demo");
    // The same plan serves every step, so the replaced desired state is signalled by its
    // generation number alone. The cache goes by that number, not by comparing contents: an owner
    // that changes the state must also raise the generation.
    const launch::PlanInputs plan{desired, base, sys, true};
    launch::ControlApiInfo otherPort = api();
    otherPort.listeningPort = 9000;
    const std::vector<launch::LiveUnitSummary> both = {{"node:a/m", true}, {"node:a/n", true}};
    const std::vector<launch::LiveUnitSummary> oneExited = {{"node:a/m", true}, {"node:a/n", false}};
    const std::vector<launch::LiveUnitSummary> oneGone = {{"node:a/m", true}};
    struct Step {
        const char* what;
        std::uint64_t generation;
        launch::ControlApiInfo api;
        std::uint64_t liveGeneration; // the owner's count of the units' changes
        std::vector<launch::LiveUnitSummary> live;
        std::uint64_t builds; // after the request
    };
    // The order matters, because each row is judged against the one before it. Builds run 1, 1, 2,
    // 3, 4, 5, 5: the two repeated rows reuse the document, and every other row after the first
    // changes one input.
    const Step steps[] = {
        {"first", 1, api(), 1, both, 1},
        {"same again", 1, api(), 1, both, 1},
        {"a unit exited", 1, api(), 2, oneExited, 2},
        {"a unit left", 1, api(), 3, oneGone, 3},
        {"the desired state was replaced", 2, api(), 3, oneGone, 4},
        {"another port", 2, otherPort, 3, oneGone, 5},
        {"same again", 2, otherPort, 3, oneGone, 5},
    };
    // One cache lives through all steps, so its build count is a running total.
    launch::StateDocumentCache cache;
    std::uint64_t walks = 0; // the units are walked only for a document made again
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        JxHttpRequest request;
        JxHttpContext cached(request);
        // The units are handed over as a callback, so a request answered from the cache never
        // collects them. This also means the cache cannot notice a changed list by itself; it
        // depends on liveGeneration being raised.
        launch::handleGetState(cached, cache, plan, step.generation, step.api, step.liveGeneration, [&] {
            ++walks;
            return step.live;
        });
        // The uncached overload gets the same inputs and serves as the reference for headers and
        // body, including on steps where the cache built nothing.
        JxHttpContext fresh(request);
        launch::handleGetState(fresh, plan, step.api, step.live);
        EXPECT_EQ(cache.builds(), step.builds);
        EXPECT_EQ(walks, step.builds);
        EXPECT_EQ(cached.response.status, 200);
        EXPECT_EQ(cached.response.headers, fresh.response.headers);
        EXPECT_EQ(cached.response.body.toStdString(), fresh.response.body.toStdString());
    }
}

TEST(JxLaunchDocuments, DisabledControlApi)
{
    // Not taken from api(), because the ports must keep their defaults: without a configured port
    // the API is reported as disabled, though bind is still shown.
    launch::ControlApiInfo info;
    info.bind = "127.0.0.1";
    const JxJsonObject doc = launch::helpJson("", info);
    EXPECT_EQ(compactDocument(doc.value("controlApi").toObject()), R"({"bind": "127.0.0.1","enabled": false,"port": 0})");
}

} // namespace
