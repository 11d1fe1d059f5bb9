// The agent proxy against the fake agent, a real second process: discovery by the
// interface table, the calls as the agent sees them, the modes and the reactions.
#include "PrivateObjectFolder.h"
#include "helpers/FakeAgentDriver.h"

#include "vpn-console/TarnelVpnAgentProxy.h"

#include "core/ipc/AppLiveness.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/ipc/RpcWire.h"
#include "core/ipc/Signal.h"
#include "core/os/Process.h"
#include "core/os/Time.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"
#include "vpn-console/views/VpnJson.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace jx {
namespace {

using test::FakeAgentDriver;
using test::runOnPoolFiber;
using test::turnLoopUntil;

// The newest value of one of the agent's JSON text signals, as a subscriber sees it.
class JsonSignalWatch {
public:
    // The callback captures this, so a watch must stay where it was built. Tests create one after
    // the agent has already published and still wait for a value, so the subscription has to
    // deliver the latest earlier value as well as new ones.
    JsonSignalWatch(const char* name, const JxString& objectPath = kAgentObjectPath)
        : address_{kAgentDomain, objectPath}, signal_(&address_, name),
          subscription_(signal_.connect([this](JxString text) { latest = parseJsonObject(text); ++count; }, true))
    {
    }
    JxJsonObject latest;
    // Tells "nothing has arrived yet" apart from an empty object in latest; tests wait for it to
    // exceed 0 before they read.
    int count = 0;

private:
    // The order of these members matters: signal_ is built from the address of address_, and
    // subscription_ comes last so that it is destroyed first, while the signal and the fields its
    // callback writes still exist.
    ipc::ObjectAddress address_;
    ipc::Signal<JxString> signal_;
    ipc::Signal<JxString>::Subscription subscription_;
};

// Members are built in the order declared and destroyed in reverse, so the private folder is there
// before the application and the agent driver and outlasts both.
class TarnelFakeAgentTest : public ::testing::Test {
protected:
    // What discovery offers is read from the registry: entries that earlier tests of this
    // binary made (a proxy built without an agent) must not reach it.
    test::PrivateObjectFolder objects_;
    JxCoreApplication app_;
    FakeAgentDriver agent_;
};

TEST_F(TarnelFakeAgentTest, ServesTheInterfaceUnderItsObjectPath)
{
    ASSERT_TRUE(agent_.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    // Listed as the browser reads them: the domain, "/" and the object path.
    EXPECT_EQ(TarnelVpnAgentProxy::listMatchingObjects(kAgentDomain, true),
              std::vector<JxString>{"vadazo/vadazo/TarnelVpnAgent"});
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kProbeClientName);
    // The pid is that of the child process, so a match shows that the proxy found the agent just
    // started and not an entry of the test's own process.
    EXPECT_EQ(proxy.findRemotePid(), static_cast<std::uint32_t>(agent_.pid()));
}

// Started with & or from a script its input ends at once: it serves on, and SIGTERM or
// SIGINT ends it as a clean exit.
TEST_F(TarnelFakeAgentTest, ServesOnAfterItsInputEndsUntilSigtermOrSigint)
{
    // Each signal ends the agent that gets it, so each round starts a new one; the fixture's
    // agent_ is not started in this test.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        FakeAgentDriver agent;
        ASSERT_TRUE(agent.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
        agent.closeInput();
        TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
        // The second round shows that the agent goes on serving after it has answered a call with
        // its input closed.
        for (int call = 0; call < 2; ++call) {
            bool answered = false;
            // Calls run on a pool fiber because the application's own fiber may not wait for a
            // reply. The outer ASSERT covers the run of the lambda, while answered holds the
            // result of the call itself.
            ASSERT_TRUE(runOnPoolFiber(app_, [&] { answered = proxy.clearLog.call(kAgentCallTimeoutMs); }));
            EXPECT_TRUE(answered) << proxy.clearLog.lastError();
            EXPECT_TRUE(agent.expectCall("clearLog", "TarnelVpnConsole", "[]"));
        }
        int status = 0;
        ASSERT_TRUE(agent.signalAndReap(signal, status));
        // A process that the signal itself killed would fail WIFEXITED, so the agent has to catch
        // the signal and leave with code 0. On failure the raw wait status is printed in hex.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::hex << status;
    }
}

// Partial and wrongly typed agents, and one elsewhere: what discovery offers.
TEST_F(TarnelFakeAgentTest, DiscoveryOffersOnlyAFullAgentWithTheRightTypes)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<JxString> strict;
        std::vector<JxString> loose;
    };
    // The strict list also compares types, the loose one is content with the names. A missing
    // method therefore removes the agent from both lists, a retyped one only from the strict list.
    // An entry is the domain, "/" and the object path, so "lab/OtherAgent" is listed as
    // "vadazo/lab/OtherAgent".
    const Case cases[] = {
        {{}, {"vadazo/vadazo/TarnelVpnAgent"}, {"vadazo/vadazo/TarnelVpnAgent"}},
        {{"--omit", "disconnectHotspot"}, {}, {}},
        {{"--omit", "createTun", "--omit", "loginUser"}, {}, {}},
        {{"--retype", "setRemoteConfig"}, {}, {"vadazo/vadazo/TarnelVpnAgent"}},
        {{"--retype", "createTun"}, {}, {"vadazo/vadazo/TarnelVpnAgent"}},
        {{"--object", "lab/OtherAgent"}, {"vadazo/lab/OtherAgent"}, {"vadazo/lab/OtherAgent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        FakeAgentDriver agent;
        ASSERT_TRUE(agent.start(c.options));
        EXPECT_EQ(TarnelVpnAgentProxy::listMatchingObjects(kAgentDomain, true), c.strict);
        EXPECT_EQ(TarnelVpnAgentProxy::listMatchingObjects(kAgentDomain, false), c.loose);
        // The agent has to be gone before the next row starts its own, since each row expects the
        // exact list for one agent.
        ASSERT_TRUE(agent.killAndReap());
    }
}

// The proxy meets the browser's contract: a full agent gets an instance, a wrongly typed
// one none (and the browser never builds a proxy whose queue would not open).
TEST_F(TarnelFakeAgentTest, TheBrowserOffersTheFullAgentOnly)
{
    for (const bool retyped : {false, true}) {
        SCOPED_TRACE(retyped ? "retyped" : "full");
        FakeAgentDriver agent;
        ASSERT_TRUE(agent.start(retyped ? std::vector<std::string>{"--retype", "loginUser"}
                                        : std::vector<std::string>{}));
        JxProxyObjectBrowser<TarnelVpnAgentProxy> browser(kAgentDomain, "*", kConsoleClientName);
        if (retyped) {
            EXPECT_TRUE(browser.instances().empty());
        } else {
            ASSERT_EQ(browser.instances().size(), 1u);
            // The browser's key is the object path alone, while listMatchingObjects puts the
            // domain in front: "vadazo/vadazo/TarnelVpnAgent" there is "vadazo/TarnelVpnAgent"
            // here.
            EXPECT_EQ(browser.instances().begin()->first, "vadazo/TarnelVpnAgent");
            EXPECT_EQ(browser.instances().begin()->second->findRemotePid(), static_cast<std::uint32_t>(agent.pid()));
        }
        ASSERT_TRUE(agent.killAndReap());
    }
}

TEST_F(TarnelFakeAgentTest, ShowsEveryCallWithItsArgumentsButNotThePassword)
{
    ASSERT_TRUE(agent_.start({"--password", "hunter22"}));
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    ASSERT_TRUE(runOnPoolFiber(app_, [&] {
        EXPECT_TRUE(proxy.clearLog.call(kAgentCallTimeoutMs));
        EXPECT_TRUE(proxy.setRemoteConfig.call("filter/protocol", "TCP", kAgentCallTimeoutMs));
        EXPECT_TRUE(proxy.loginUser.call("https://vpn.x.example", "a@x.example", "hunter22", kAgentCallTimeoutMs));
        // The call returns true even for a wrong password: the result says that the agent
        // answered, not that the sign-in worked. In the agent's output the password is replaced by
        // its length and whether it matched, 5 and false for this one.
        EXPECT_TRUE(proxy.loginUser.call("https://vpn.x.example", "a@x.example", "wrong", kAgentCallTimeoutMs));
        EXPECT_TRUE(proxy.setEndpointVpnState.call("node-1", "client-9", false, kAgentCallTimeoutMs));
    }));
    EXPECT_TRUE(agent_.expectCall("clearLog", "TarnelVpnConsole", "[]"));
    EXPECT_TRUE(agent_.expectCall("setRemoteConfig", "TarnelVpnConsole", R"(["filter/protocol","TCP"])"));
    EXPECT_TRUE(agent_.expectCall("loginUser", "TarnelVpnConsole",
                                  R"(["https://vpn.x.example","a@x.example",{"length": 8,"matches": true}])"));
    EXPECT_TRUE(agent_.expectCall("loginUser", "TarnelVpnConsole",
                                  R"(["https://vpn.x.example","a@x.example",{"length": 5,"matches": false}])"));
    EXPECT_TRUE(agent_.expectCall("setEndpointVpnState", "TarnelVpnConsole", R"(["node-1","client-9",false])"));
    for (const std::string& line : agent_.seen())
        EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
}

// What a call returns in each mode; the loop goes on meanwhile.
// Many commands in one large write are all kept, in order, not only as many as the
// loop's queue takes at once.
TEST_F(TarnelFakeAgentTest, CommandsInOneLargeWriteAreAllKept)
{
    ASSERT_TRUE(agent_.start());
    constexpr int kCommands = 20'000;
    std::string burst;
    // The last command differs from the others, so its answer marks the end of the burst; once it
    // arrives, every command before it should have been answered.
    for (int i = 0; i < kCommands; ++i)
        burst += i + 1 < kCommands ? "mode ok\n" : "mode error end of burst";
    ASSERT_TRUE(agent_.command(burst, "mode error", std::chrono::seconds(60)));
    int answered = 0;
    for (const std::string& line : agent_.seen())
        answered += line == "mode ok" ? 1 : 0;
    // The last command answers "mode error", so 19,999 of the 20,000 lines are "mode ok". A
    // smaller count means that commands were lost on the way.
    EXPECT_EQ(answered, kCommands - 1);
}

TEST_F(TarnelFakeAgentTest, ModesDecideTheReply)
{
    ASSERT_TRUE(agent_.start());
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    struct Case {
        const char* command;
        const char* answer;
        int timeoutMs;
        bool value;
        const char* error;
    };
    // The words after "mode error" come back as the call's error text. The silent row gets a short
    // timeout of 300 ms because it has to wait all of it.
    const Case cases[] = {
        {"mode error backend offline", "mode error", 2000, false, "backend offline"},
        {"mode silent", "mode silent", 300, false, "rpc: timeout"},
        {"mode ok", "mode ok", 2000, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(agent_.command(c.command, c.answer));
        int ticks = 0;
        const int timer = app_.addTimer([&] { ++ticks; }, 20'000, false, 0);
        // Starts as the opposite of the expected value, so a call that never assigned it cannot
        // pass.
        bool value = !c.value;
        ASSERT_TRUE(runOnPoolFiber(app_, [&] { value = proxy.logoutUser.call(c.timeoutMs); }));
        app_.removeTimer(timer);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(proxy.logoutUser.lastError(), c.error);
        // The call is shown in all three modes, the silent one included: there the agent took the
        // request and only the reply is missing.
        EXPECT_TRUE(agent_.expectCall("logoutUser", "TarnelVpnConsole", "[]"));
        // Only the silent row is sure to wait long enough for the timer to fire; the other replies
        // may come before the first tick.
        if (std::string(c.error) == "rpc: timeout") {
            EXPECT_GT(ticks, 0) << "the loop stood still during the wait";
        }
    }
}

TEST_F(TarnelFakeAgentTest, SignInReactionPublishesTheSession)
{
    ASSERT_TRUE(agent_.start({"--password", "pw"}));
    JsonSignalWatch auth("authState");
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    struct Case {
        const char* password;
        const char* status;
        const char* error;
    };
    for (const Case& c : {Case{"nope", "logged_out", "Invalid credentials"}, Case{"pw", "ready", ""}}) {
        SCOPED_TRACE(c.password);
        ASSERT_TRUE(runOnPoolFiber(app_, [&] {
            EXPECT_TRUE(proxy.loginUser.call("https://u.example", "eve@u.example", c.password, 2000));
        }));
        std::string line;
        // One sign-in publishes twice, first the state in progress and then the outcome, so the
        // second wait is for the line of the outcome.
        ASSERT_TRUE(agent_.waitForLine("published authState", line)); // authenticating
        ASSERT_TRUE(agent_.waitForLine("published authState", line));
        // The agent's printed line and the signal reach the test by different ways. The line may
        // come first, so the loop is turned until the subscriber has the new value too.
        ASSERT_TRUE(turnLoopUntil(app_, [&] { return jsonObjectText(auth.latest, "status") == c.status; }));
        EXPECT_EQ(jsonObjectText(auth.latest, "error"), c.error);
        EXPECT_EQ(jsonObjectText(auth.latest, "email"), "eve@u.example");
        EXPECT_EQ(jsonObjectText(auth.latest, "baseUrl"), "https://u.example");
    }
    ASSERT_TRUE(runOnPoolFiber(app_, [&] { EXPECT_TRUE(proxy.logoutUser.call(2000)); }));
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return jsonObjectText(auth.latest, "status") == "logged_out"; }));
}

TEST_F(TarnelFakeAgentTest, InspectAndToggleReactions)
{
    ASSERT_TRUE(agent_.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    JsonSignalWatch users("vpnEndpointsState");
    JsonSignalWatch catalog("vpnCatalogState");
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return users.count > 0 && catalog.count > 0; }));
    EXPECT_EQ(jsonObjectText(users.latest, "hotspotId"), "node-paris-operators");
    EXPECT_EQ(jsonObjectArray(users.latest, "devices").size(), 3u);
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    // ASSERT_TRUE returns from the function around it, here the lambda and not the test, so the
    // waits after each call still run when a call fails.
    auto call = [&](auto&& fn) { ASSERT_TRUE(runOnPoolFiber(app_, fn)); };

    call([&] { EXPECT_TRUE(proxy.setInspectedHotspot.call("node-field-team", 2000)); });
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return jsonObjectText(users.latest, "hotspotId") == "node-field-team"; }));
    const JxJsonArray fieldDevices = jsonObjectArray(users.latest, "devices");
    // The size is asserted before the first element is read.
    ASSERT_EQ(fieldDevices.size(), 1u);
    // The fallback is the value that fails the check: false here, and true in the wait below, so a
    // missing vpnEnabled field can pass for neither state.
    EXPECT_TRUE(jsonObjectBool(fieldDevices[0].asObject(), "vpnEnabled", false));

    // Another user's switch: the devices with its flag flipped.
    call([&] { EXPECT_TRUE(proxy.setEndpointVpnState.call("node-field-team", "client-fld-002", false, 2000)); });
    ASSERT_TRUE(turnLoopUntil(app_, [&] {
        const JxJsonArray devices = jsonObjectArray(users.latest, "devices");
        return devices.size() == 1 && !jsonObjectBool(devices[0].asObject(), "vpnEnabled", true);
    }));

    // The local client's id: the catalog's active VPN follows, empty when switched off.
    call([&] { EXPECT_TRUE(proxy.setEndpointVpnState.call("node-audit-lab", "client-par-001", true, 2000)); });
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return jsonObjectText(catalog.latest, "activeHotspotId") == "node-audit-lab"; }));
    EXPECT_EQ(jsonObjectArray(catalog.latest, "hotspots").size(), 3u);
    call([&] { EXPECT_TRUE(proxy.setEndpointVpnState.call("node-audit-lab", "client-par-001", false, 2000)); });
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return jsonObjectText(catalog.latest, "activeHotspotId").empty(); }));

    // With the reaction off the call is answered and nothing is published.
    ASSERT_TRUE(agent_.command("reaction setInspectedHotspot off", "reaction setInspectedHotspot off"));
    call([&] { EXPECT_TRUE(proxy.setInspectedHotspot.call("node-audit-lab", 2000)); });
    // The marker closes the range to search: it is sent after the call has been answered, so a
    // publication caused by that call should be printed before it.
    ASSERT_TRUE(agent_.command("publish logLine [\"marker\"]", "published logLine"));
    // Walks back from the newest line to the one that switched the reaction off, so that earlier
    // publications do not count. The test i-- > 0 compares before it decrements: with 5 lines the
    // body sees 4 down to 0, and the unsigned index never wraps inside the loop.
    for (std::size_t i = agent_.seen().size(); i-- > 0 && agent_.seen()[i] != "reaction setInspectedHotspot off";)
        EXPECT_NE(agent_.seen()[i], "published vpnEndpointsState");
}

// A call that timed out while the agent was stopped must not run once it goes on: the
// console takes back what the agent never took, and the agent drops what it took too late.
TEST_F(TarnelFakeAgentTest, ACallMadeWhileTheAgentIsStoppedDoesNotRunAfterItResumes)
{
    ASSERT_TRUE(agent_.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    TarnelVpnAgentProxy proxy(kAgentDomain, kAgentObjectPath, kConsoleClientName);
    // A stopped process still exists and stays registered, but it cannot take or answer anything,
    // so the calls below run into their timeouts.
    ASSERT_EQ(::kill(agent_.pid(), SIGSTOP), 0);
    // Resumes the agent when a failed ASSERT leaves the test early. After the normal SIGCONT
    // below, the second one does nothing to a process that already runs.
    struct Resume {
        pid_t pid;
        ~Resume() { (void)::kill(pid, SIGCONT); }
    } resume{agent_.pid()};
    ASSERT_TRUE(runOnPoolFiber(app_, [&] {
        // Switches the local client's id, which would publish a new catalog if it ran; the check
        // for vpnCatalogState at the end relies on this.
        EXPECT_FALSE(proxy.setEndpointVpnState.call("node-audit-lab", "client-par-001", true, kAgentCallTimeoutMs));
        EXPECT_EQ(proxy.setEndpointVpnState.lastError(), "rpc: timeout");
        EXPECT_FALSE(proxy.setInspectedHotspot.call("node-audit-lab", 300));
    }));
    // Only lines from this index on are searched below, so what the agent printed at its start,
    // its first catalog included, does not count.
    const std::size_t before = agent_.seen().size();
    ASSERT_EQ(::kill(agent_.pid(), SIGCONT), 0);
    // Calls made now come first in their queues: nothing older is left to run before them.
    ASSERT_TRUE(runOnPoolFiber(app_, [&] {
        EXPECT_TRUE(proxy.setEndpointVpnState.call("node-field-team", "client-fld-002", false, kAgentCallTimeoutMs));
        EXPECT_TRUE(proxy.setInspectedHotspot.call("node-field-team", kAgentCallTimeoutMs));
    }));
    EXPECT_TRUE(agent_.expectCall("setEndpointVpnState", "TarnelVpnConsole",
                                  R"(["node-field-team","client-fld-002",false])"));
    EXPECT_TRUE(agent_.expectCall("setInspectedHotspot", "TarnelVpnConsole", R"(["node-field-team"])"));
    ASSERT_TRUE(agent_.command("publish logLine [\"marker\"]", "published logLine"));
    for (std::size_t i = before; i < agent_.seen().size(); ++i) {
        const std::string& seen = agent_.seen()[i];
        // Only lines that begin with "call " count as a run. A line that begins with "expired "
        // may name node-audit-lab too, since dropping a late request is allowed.
        EXPECT_FALSE(seen.rfind("call ", 0) == 0 && seen.find("node-audit-lab") != std::string::npos) << seen;
        EXPECT_NE(seen, "published vpnCatalogState") << "the VPN was switched";
    }
}

// A peer that does not take its requests back: the agent sees that the caller's deadline
// has passed and neither runs nor answers the request.
TEST_F(TarnelFakeAgentTest, ARequestPastItsDeadlineIsDroppedUnanswered)
{
    ASSERT_TRUE(agent_.start());
    ipc::ObjectAddress address{kAgentDomain, kAgentObjectPath};
    // The request goes straight into the method's queue, past the proxy, which would take it back
    // after a timeout.
    ipc::detail::RpcRequestQueue<100, JxString> queue(&address, ipc::detail::rpcRequestQueueName("setInspectedHotspot"));
    // The deadline lies one nanosecond in the past, so it is over before the agent can read the
    // request. A sequence number other than 0 shows that the request did enter the queue, so the
    // agent had something to drop. The text "late" names the caller and returns in the agent's
    // "expired" line.
    ASSERT_NE(ipc::detail::pushRpcRequest(queue, ipc::detail::RpcDeadline{os::counterNs() - 1}, 1,
                                          os::currentProcessId(), "late", JxString("node-1"))
                  .seq(),
              0u);
    std::string line;
    ASSERT_TRUE(agent_.waitForLine("expired ", line));
    EXPECT_EQ(line, R"(expired setInspectedHotspot late ["node-1"])");
    // The marker gives a wrongly run request time to show up: its lines would be printed before
    // this answer.
    ASSERT_TRUE(agent_.command("publish logLine [\"marker\"]", "published logLine"));
    for (const std::string& seen : agent_.seen()) {
        // rfind with position 0 looks only at the start of the line, so 0 means that it begins
        // with this text.
        EXPECT_NE(seen.rfind("call setInspectedHotspot", 0), 0u) << seen;
        EXPECT_NE(seen, "published vpnEndpointsState") << "the reaction ran";
    }
}

TEST_F(TarnelFakeAgentTest, PublishCommandsAndTheSizeLimit)
{
    ASSERT_TRUE(agent_.start());
    // Published before the watch exists, so the watch must get a value that was already there. The
    // outer array is the list of the signal's arguments, here a single JSON object.
    ASSERT_TRUE(agent_.command(R"(publish authState [{"status":"ready","email":"x@y"}])", "published authState"));
    JsonSignalWatch auth("authState");
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return auth.count > 0; }));
    EXPECT_EQ(jsonObjectText(auth.latest, "email"), "x@y");
    ASSERT_TRUE(agent_.publish("stats", "[1, -2, 3]"));
    // The 5,000 characters go over what this signal can carry; the agent reports the failure and
    // goes on taking commands.
    ASSERT_TRUE(agent_.command("publish vpnCatalogState [\"" + std::string(5000, 'x') + "\"]",
                               "publish-failed vpnCatalogState"));
    // stats takes three numbers, as the line that succeeded above shows; with two, no "published"
    // line follows and command returns false. An unknown signal name ends the same way.
    EXPECT_FALSE(agent_.command("publish stats [1, 2]", "published stats"));
    EXPECT_FALSE(agent_.command("publish noSuchSignal []", "published"));
}

TEST_F(TarnelFakeAgentTest, GeneratedCatalogsUpToTheLimit)
{
    FakeAgentDriver small;
    ASSERT_TRUE(small.start({"--vpns", "20"}));
    // The catalog's result is the line just before the last one printed during the start. With
    // fewer than two lines the subtraction wraps and at() throws instead of reading out of bounds.
    EXPECT_EQ(small.seen().at(small.seen().size() - 2), "published vpnCatalogState");
    JsonSignalWatch catalog("vpnCatalogState");
    ASSERT_TRUE(turnLoopUntil(app_, [&] { return catalog.count > 0; }));
    EXPECT_EQ(jsonObjectArray(catalog.latest, "hotspots").size(), 20u);
    // The first agent must be gone before the second one starts, since both serve the same object
    // path.
    ASSERT_TRUE(small.killAndReap());

    FakeAgentDriver large;
    ASSERT_TRUE(large.start({"--vpns", "60"}));
    // Sixty VPNs do not fit into one catalog signal. The start still succeeds, so a failed
    // publication does not end the agent.
    EXPECT_EQ(large.seen().at(large.seen().size() - 2), "publish-failed vpnCatalogState");
}

TEST_F(TarnelFakeAgentTest, ADeadAgentIsNoLongerFound)
{
    ASSERT_TRUE(agent_.start());
    TarnelVpnAgentProxy probe(kAgentDomain, kAgentObjectPath, kProbeClientName);
    // Without this check the 0 at the end would prove nothing, as it is also the result when the
    // agent was never found.
    ASSERT_NE(probe.findRemotePid(), 0u);
    // The child must be reaped as well: until then a dead process keeps its pid as a zombie.
    ASSERT_TRUE(agent_.dieAndReap());
    EXPECT_EQ(probe.findRemotePid(), 0u);
}

} // namespace
} // namespace jx
