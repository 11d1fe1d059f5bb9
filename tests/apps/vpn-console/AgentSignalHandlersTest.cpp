/*
 * Tests that subscribe a set of nine callbacks to an agent's signals and check which deliveries
 * reach which callback. AgentSignals publishes under one fixed address, recordingHandlers turns
 * each delivery into a text in a Recorder, and the tests compare those texts. A test publishes,
 * lets waitFor spin the application loop until the expected calls are recorded, and only then
 * checks. Where a test has to show that something did not arrive, it mostly relies on a second,
 * complete subscription whose recorder proves that the deliveries took place. Handlers hold
 * references to their recorders, so a recorder has to outlive the subscriptions that feed it.
 */
#include "vpn-console/AgentSignalHandlers.h"

#include "core/ipc/IpcTestSupport.h"
#include "core/ipc/Signal.h"
#include "core/runtime/RuntimeTestSupport.h"
#include "support/JxLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using jx::AgentSignalHandlers;
using jx::AgentSignalSubscriptions;
using jx::JxString;
using jx::ipc::ObjectAddress;
using jx::ipc::Signal;

namespace {

// Publishers take this address whole and the subscribing calls take its domain and object
// separately; both have to name the same pair for a value to arrive.
const ObjectAddress kAgent{"vadazo", "vadazo/TarnelVpnAgent"};

// The agent's side: the nine signals under the agent's address, in the record's order.
struct AgentSignals {
    // Each signal is built with a pointer to kAgent, which has static storage and so outlives the
    // signals of any test.
    Signal<JxString> logLine{&kAgent, "logLine"};
    Signal<int, int, int> stats{&kAgent, "stats"};
    Signal<bool, JxString> tunState{&kAgent, "tunState"};
    Signal<int, JxString> wsState{&kAgent, "wsState"};
    Signal<JxString, bool> clientConfigState{&kAgent, "clientConfigState"};
    Signal<JxString, JxString, JxString> assignedNetworkState{&kAgent, "assignedNetworkState"};
    Signal<JxString> authState{&kAgent, "authState"};
    Signal<JxString> vpnCatalogState{&kAgent, "vpnCatalogState"};
    Signal<JxString> vpnEndpointsState{&kAgent, "vpnEndpointsState"};

    // The tag marks which round a text came from; stats and assignedNetworkState carry the same
    // fixed values whatever the tag. A failed ASSERT leaves only this function: later signals stay
    // unpublished and the calling test runs on, to fail at its own wait or checks.
    void publishAll(const std::string& tag)
    {
        const JxString t(tag);
        ASSERT_TRUE(logLine.publish("line " + t));
        ASSERT_TRUE(stats.publish(1, 2, 3));
        ASSERT_TRUE(tunState.publish(true, "tun " + t));
        ASSERT_TRUE(wsState.publish(4, "ws " + t));
        ASSERT_TRUE(clientConfigState.publish("client " + t, true));
        ASSERT_TRUE(assignedNetworkState.publish("a", "b", "c"));
        ASSERT_TRUE(authState.publish("{\"state\":\"" + t + "\"}"));
        ASSERT_TRUE(vpnCatalogState.publish("catalog " + t));
        ASSERT_TRUE(vpnEndpointsState.publish("endpoints " + t));
    }
};

// Every delivery as one text per call, "member(arg, arg, ...)".
struct Recorder {
    // Kept in order of arrival. Order is compared only between calls of one signal, since
    // different signals have no fixed order between them.
    std::vector<std::string> calls;
    bool has(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
    // rfind with position 0 matches only at the start of a call, so text inside an argument is not
    // counted. Callers include the opening bracket, as in "stats(", so that the whole member name
    // has to match.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

std::string str(const JxString& s)
{
    return static_cast<const std::string&>(s);
}

// Fills all nine members. Each lambda keeps a reference to r, so r has to stay alive until the
// subscriptions made with the record are gone; the tests declare recorders before subscriptions
// for that reason, as locals are destroyed in reverse order.
AgentSignalHandlers recordingHandlers(Recorder& r)
{
    AgentSignalHandlers h;
    h.logLine = [&r](JxString s) { r.calls.push_back("logLine(" + str(s) + ")"); };
    h.stats = [&r](int rx, int tx, int drop) {
        r.calls.push_back("stats(" + std::to_string(rx) + ", " + std::to_string(tx) + ", " + std::to_string(drop) + ")");
    };
    h.tunState = [&r](bool open, JxString s) {
        // The explicit std::string is needed because both the literal and the result of the
        // conditional are plain character pointers, which cannot be added.
        r.calls.push_back(std::string("tunState(") + (open ? "true" : "false") + ", " + str(s) + ")");
    };
    h.wsState = [&r](int state, JxString s) {
        r.calls.push_back("wsState(" + std::to_string(state) + ", " + str(s) + ")");
    };
    h.clientConfigState = [&r](JxString s, bool flag) {
        r.calls.push_back("clientConfigState(" + str(s) + ", " + (flag ? "true" : "false") + ")");
    };
    h.assignedNetworkState = [&r](JxString a, JxString b, JxString c) {
        r.calls.push_back("assignedNetworkState(" + str(a) + ", " + str(b) + ", " + str(c) + ")");
    };
    h.authState = [&r](JxString s) { r.calls.push_back("authState(" + str(s) + ")"); };
    h.vpnCatalogState = [&r](JxString s) { r.calls.push_back("vpnCatalogState(" + str(s) + ")"); };
    h.vpnEndpointsState = [&r](JxString s) { r.calls.push_back("vpnEndpointsState(" + str(s) + ")"); };
    return h;
}

class AgentSignalHandlersTest : public IpcChannelTest {
protected:
    // Returns false when the condition is not met within the limit. Tests wrap it in ASSERT_TRUE
    // so that the checks after it do not run on a half-filled recorder.
    bool waitFor(const std::function<bool()>& cond) { return spinUntil(app_, cond, 20000); }

    jx::JxCoreApplication app_;
    // Declared after app_ because it is built from it; it is also destroyed first, while the
    // application still exists.
    LoopWatchdog watchdog_{app_, 60000};
};

// Everything is published before anybody subscribes, so whatever arrives in the first wait is a
// stored value handed to a late subscriber.
TEST_F(AgentSignalHandlersTest, CurrentValuesArriveAtOnceButNotTheLastLogLine)
{
    AgentSignals agent;
    agent.publishAll("old");
    Recorder r;
    {
        AgentSignalSubscriptions subs;
        jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, recordingHandlers(r));
        EXPECT_EQ(subs.connectedCount(), 9u);
        // Eight, not nine: the old log line is not expected. The wait goes by number because the
        // order between signals is open.
        ASSERT_TRUE(waitFor([&] { return r.calls.size() >= 8; }));
        const char* expected[] = {
            "stats(1, 2, 3)",
            "tunState(true, tun old)",
            "wsState(4, ws old)",
            "clientConfigState(client old, true)",
            "assignedNetworkState(a, b, c)",
            "authState({\"state\":\"old\"})",
            "vpnCatalogState(catalog old)",
            "vpnEndpointsState(endpoints old)",
        };
        for (const char* call : expected) {
            SCOPED_TRACE(call);
            EXPECT_TRUE(r.has(call));
        }
        EXPECT_EQ(r.count("logLine("), 0);

        ASSERT_TRUE(agent.logLine.publish("fresh"));
        ASSERT_TRUE(waitFor([&] { return r.has("logLine(fresh)"); }));
        // A count of one also rules out that the old line came in late, after the zero check
        // above.
        EXPECT_EQ(r.count("logLine("), 1);
        subs.disconnectAll();
        EXPECT_EQ(subs.connectedCount(), 0u);
    }
}

// A second, complete set subscribed after the one under test: once it has seen a value,
// the pass that could have delivered it to the set under test has run too.
TEST_F(AgentSignalHandlersTest, AnEmptyMemberDropsOnlyItsSignal)
{
    AgentSignals agent;
    Recorder r, witness;
    AgentSignalHandlers h = recordingHandlers(r);
    // Only this member is emptied, so of the nine signals published below eight should reach r,
    // the log line among them because the subscription already exists.
    h.stats = nullptr;
    AgentSignalSubscriptions subs, witnessSubs;
    jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, h);
    jx::subscribeAgentSignals(witnessSubs, kAgent.domain, kAgent.object, recordingHandlers(witness));
    agent.publishAll("new");
    // Waiting for both recorders matters: the witness shows that stats was delivered at all, and r
    // needs its eight calls before its exact size can be checked.
    ASSERT_TRUE(waitFor([&] { return witness.calls.size() >= 9 && r.calls.size() >= 8; }));
    EXPECT_TRUE(witness.has("stats(1, 2, 3)"));
    EXPECT_EQ(r.count("stats("), 0);
    EXPECT_EQ(r.calls.size(), 8u);
    EXPECT_TRUE(r.has("logLine(line new)"));
    EXPECT_TRUE(r.has("assignedNetworkState(a, b, c)"));
}

TEST_F(AgentSignalHandlersTest, ChangingOrDestroyingTheRecordAfterwardsChangesNothing)
{
    AgentSignals agent;
    Recorder r, other;
    AgentSignalSubscriptions subs;
    {
        // On the heap so that the record is really destroyed at the end of the block. Before that
        // it is overwritten and one member is emptied; all nine calls must still go to r, which
        // holds only if subscribing kept its own copy of the handlers.
        auto h = std::make_unique<AgentSignalHandlers>(recordingHandlers(r));
        jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, *h);
        *h = recordingHandlers(other);
        h->authState = nullptr;
    } // the record is gone
    agent.publishAll("later");
    ASSERT_TRUE(waitFor([&] { return r.calls.size() >= 9; }));
    EXPECT_TRUE(r.has("authState({\"state\":\"later\"})"));
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(AgentSignalHandlersTest, AMemberThatEditsItsTextLeavesTheDeliveredValueAlone)
{
    AgentSignals agent;
    Recorder witness;
    std::vector<std::string> edited;
    AgentSignalHandlers h;
    // The text is taken by value, so the edit should touch this callback's copy alone. If it
    // leaked into the shared value, the witness subscribed later could see "{} edited" instead of
    // "{}".
    h.authState = [&edited](JxString s) {
        s += " edited";
        edited.push_back(str(s));
    };
    h.assignedNetworkState = [&edited](JxString a, JxString, JxString) {
        a = "z";
        edited.push_back(str(a));
    };
    AgentSignalSubscriptions subs, witnessSubs;
    jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, h);
    jx::subscribeAgentSignals(witnessSubs, kAgent.domain, kAgent.object, recordingHandlers(witness));
    ASSERT_TRUE(agent.authState.publish("{}"));
    ASSERT_TRUE(agent.assignedNetworkState.publish("a", "b", "c"));
    ASSERT_TRUE(waitFor([&] { return edited.size() >= 2 && witness.calls.size() >= 2; }));
    // Sorted by character code, "z" comes before "{", which gives the order expected below.
    std::sort(edited.begin(), edited.end()); // two signals: no order between them
    EXPECT_EQ(edited, (std::vector<std::string>{"z", "{} edited"}));
    EXPECT_TRUE(witness.has("authState({})"));
    EXPECT_TRUE(witness.has("assignedNetworkState(a, b, c)"));
    // Published again, the value is what the agent wrote, not what the member made of it.
    ASSERT_TRUE(agent.authState.publish("{}"));
    ASSERT_TRUE(waitFor([&] { return edited.size() >= 3; }));
    // The new entry is appended after the two sorted ones, so back() is the latest delivery. Had
    // the first edit stuck to the value, it would read "{} edited edited".
    EXPECT_EQ(edited.back(), "{} edited");
}

TEST_F(AgentSignalHandlersTest, SubscribingAgainReplacesTheNineNotDoublesThem)
{
    AgentSignals agent;
    Recorder first, second, witness;
    AgentSignalSubscriptions subs, witnessSubs;
    jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, recordingHandlers(first));
    // The same subscriptions object is used again: the count stays at 9 instead of growing to 18,
    // and the first recorder must no longer be called.
    jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, recordingHandlers(second));
    EXPECT_EQ(subs.connectedCount(), 9u);
    jx::subscribeAgentSignals(witnessSubs, kAgent.domain, kAgent.object, recordingHandlers(witness));
    // Each line is awaited before the next is published, which fixes the order. The second
    // recorder must then hold exactly "one" and "two"; a doubled subscription would add entries.
    for (const char* line : {"one", "two"}) {
        ASSERT_TRUE(agent.logLine.publish(line));
        ASSERT_TRUE(waitFor([&] { return witness.has("logLine(" + std::string(line) + ")"); }));
    }
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls, (std::vector<std::string>{"logLine(one)", "logLine(two)"}));
}

// What the handlers capture may go once the subscriptions have: nothing calls them later
// (under ASan a call into the freed recorder would be reported).
TEST_F(AgentSignalHandlersTest, NothingIsCalledOnceTheSubscriptionsAreGone)
{
    AgentSignals agent;
    Recorder witness;
    AgentSignalSubscriptions witnessSubs;
    // On the heap so that it can be freed in mid-test, after the inner block has ended the
    // subscriptions that refer to it and before anything is published.
    auto gone = std::make_unique<Recorder>();
    {
        AgentSignalSubscriptions subs;
        jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, recordingHandlers(*gone));
        jx::subscribeAgentSignals(witnessSubs, kAgent.domain, kAgent.object, recordingHandlers(witness));
    }
    gone.reset();
    agent.publishAll("after");
    // The witness outlives the inner block and has to receive all nine, so the test cannot pass
    // merely because nothing was delivered.
    ASSERT_TRUE(waitFor([&] { return witness.calls.size() >= 9; }));
}

// A section of another type under one of the names (a foreign publisher at the path):
// that signal is not followed, the eight others are.
TEST_F(AgentSignalHandlersTest, ASignalOfAnotherTypeIsLeftOutAndLogged)
{
    // Carries one text where the handlers expect three integers, and publishes before the
    // subscription so that the mismatch is already there to be met.
    Signal<JxString> foreignStats(&kAgent, "stats");
    ASSERT_TRUE(foreignStats.publish("not counters"));
    // Has to exist before the subscribing call, because the message is checked straight after it,
    // without spinning the loop.
    jx::test::JxLogCapture log;
    Recorder r;
    AgentSignalSubscriptions subs;
    jx::subscribeAgentSignals(subs, kAgent.domain, kAgent.object, recordingHandlers(r));
    EXPECT_EQ(subs.connectedCount(), 8u);
    EXPECT_TRUE(log.contains("agent signal stats of vadazo/TarnelVpnAgent not followed"));
    // A real delivery on another signal shows that the mismatch did not stop the rest, and gives a
    // wrong stats call the chance to show up before the count below.
    Signal<JxString> authState(&kAgent, "authState");
    ASSERT_TRUE(authState.publish("{}"));
    ASSERT_TRUE(waitFor([&] { return r.has("authState({})"); }));
    EXPECT_EQ(r.count("stats("), 0);
}

} // namespace
