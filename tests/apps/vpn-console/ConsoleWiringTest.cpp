// The console's connections from widgets to handlers, driven off-screen against the
// fake agent: what reaches the agent and what does not.
#include "vpn-console/ConsoleWiring.h"

#include "PrivateObjectFolder.h"
#include "SessionScreensFixture.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxComboBox.h"
#include "core/gui/widgets/JxSpinBox.h"
#include "core/gui/widgets/JxStatusLight.h"
#include "core/ipc/IpcTestSupport.h"
#include "helpers/FakeAgentDriver.h"
#include "vpn-console/AgentDiscovery.h"
#include "vpn-console/TarnelVpnAgentProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jx {
namespace {

using test::FakeAgentDriver;
using test::runOnPoolFiber;

// Adds the filtering and monitor widgets to the session screens and lets a test play the agent's
// side. Each test calls wireConsoleWidgets itself, so it can first change what the wiring finds.
// The fake agent's calls are read in order, and that is how a test proves that nothing extra was
// sent: any unexpected call would come out before the expected one.
class ConsoleWiringTest : public test::SessionScreensTest {
protected:
    void SetUp() override
    {
        // The private object folder comes before the base set-up and goes after the base
        // tear-down, so it is there for as long as anything made in between.
        objects_ = std::make_unique<test::PrivateObjectFolder>();
        SessionScreensTest::SetUp();
        // The parent widget is made by the base set-up, so this must follow it. The widgets below
        // are created with it as their parent and are held in the views as plain pointers.
        JxWidget* page = views.centralWidget;
        views.filteringActiveCheckBox = new JxCheckBox(page);
        views.protocolComboBox = combo({"All", "TCP", "UDP", "ICMP"});
        views.forwardModeComboBox = combo({"Bridge", "Log only"});
        views.sourceIpEdit = new JxLineEdit(page);
        views.destinationIpEdit = new JxLineEdit(page);
        views.portMinimumSpinBox = spin(0);
        views.portMaximumSpinBox = spin(65535);
        views.routeAllTrafficCheckBox = new JxCheckBox(page);
        views.rangeModeComboBox = combo({"Allow All", "Allow Only listed", "Block Only listed"});
        views.allowedRangesEdit = new JxLineEdit(page);
        views.blockedRangesEdit = new JxLineEdit(page);
        views.clearLogButton = new JxPushButton("Clear Log", page);
        views.monitorStatusLabel = new JxLabel(JxString(), page);
        views.statusLight = new JxStatusLight(page);
        views.monitorLogView = new JxCodeEditor(page);
        views.monitorLogView->setReadOnly(true);
    }
    void TearDown() override
    {
        // The discovery was given references to the state and the views, so it goes before the
        // base class tears down.
        discovery_.reset();
        SessionScreensTest::TearDown();
        objects_.reset();
    }

    // An agent connected as discovery connects it; the push of that moment is read.
    void connectAgent()
    {
        // A failed ASSERT returns from this helper only; the test that called it goes on, with the
        // failure recorded.
        ASSERT_TRUE(agent.start());
        discovery_ = std::make_unique<AgentDiscovery>(*state, views);
        ASSERT_TRUE(runOnPoolFiber(*app_, [&] { onAgentAppeared(*discovery_, kAgentObjectPath); }));
        ASSERT_TRUE(state->agentConnected);
        // Connecting sends a push by itself. Reading it here leaves the queue empty, so the next
        // expectPush sees only what the test caused.
        expectPush("all off");
    }
    // The next calls are one push of the ten filtering entries.
    void expectPush(const char* why)
    {
        SCOPED_TRACE(why);
        // Only the method and the sender are checked, not which entry a call carries or its value.
        // Fewer than ten calls fail at nextCall; an eleventh stays queued and fails the next
        // expectation.
        for (int i = 0; i < 10; ++i) {
            std::string line;
            ASSERT_TRUE(agent.nextCall(line));
            // Finding the text at position 0 makes this a starts-with test.
            EXPECT_EQ(line.rfind("call setRemoteConfig TarnelVpnConsole ", 0), 0u) << line;
        }
    }
    // A call of our own: whatever came before it was sent before it.
    void expectNextCallIsMarker()
    {
        // The sender name "marker" tells this call from the console's own, which come as
        // "TarnelVpnConsole". A clearLog sent by a handler would therefore not pass for it.
        TarnelVpnAgentProxy marker(kAgentDomain, kAgentObjectPath, "marker");
        ASSERT_TRUE(runOnPoolFiber(*app_, [&] { (void)marker.clearLog.call(kAgentCallTimeoutMs); }));
        EXPECT_TRUE(agent.expectCall("clearLog", "marker", "[]"));
    }
    // Runs where a handler may wait for the agent.
    void onFiber(const std::function<void()>& f) { ASSERT_TRUE(runOnPoolFiber(*app_, f)); }

    FakeAgentDriver agent;

private:
    JxComboBox* combo(std::initializer_list<const char*> items)
    {
        auto* box = new JxComboBox(views.centralWidget);
        for (const char* item : items)
            box->addItem(item);
        return box;
    }
    JxSpinBox* spin(int value)
    {
        auto* box = new JxSpinBox(views.centralWidget);
        // The range is set first so that 65535 lies within it when the value is set.
        box->setRange(0, 65535);
        box->setValue(value);
        return box;
    }

    std::unique_ptr<test::PrivateObjectFolder> objects_;
    std::unique_ptr<AgentDiscovery> discovery_;
    TestWatchdog watchdog_{std::chrono::seconds(120)};
};

// After the connection four changes give four pushes: on, protocol, port, off. Unchecking also
// puts the protocol back from 2 to 0 and the port from 8080 to 65535. If those changes sent pushes
// of their own, their calls would stand before the marker.
TEST_F(ConsoleWiringTest, UncheckingFilteringSendsTheDefaultsOnceAfterTheReset)
{
    wireConsoleWidgets(*state, views);
    connectAgent();
    onFiber([&] { views.filteringActiveCheckBox->setChecked(true); });
    expectPush("filtering on");
    // Index 2 is UDP in the list All, TCP, UDP, ICMP.
    onFiber([&] { views.protocolComboBox->setCurrentIndex(2); });
    expectPush("protocol");
    onFiber([&] { views.portMaximumSpinBox->setValue(8080); });
    expectPush("port");
    onFiber([&] { views.filteringActiveCheckBox->setChecked(false); });
    expectPush("filtering off");
    // The reset changed three controls; none of them sent anything of its own.
    EXPECT_EQ(views.protocolComboBox->currentIndex(), 0);
    EXPECT_EQ(views.portMaximumSpinBox->value(), 65535);
    expectNextCallIsMarker();
}

// The local half of the button works alone: the log and the counter are cleared although the state
// has no connected agent. The agent does run here, so a call sent by mistake would be received and
// noticed.
TEST_F(ConsoleWiringTest, ClearLogWithoutAnAgentSendsNothing)
{
    wireConsoleWidgets(*state, views);
    ASSERT_TRUE(agent.start()); // there, but not connected
    views.monitorLogView->setPlainText("old line");
    // A counter other than zero, so that the reset can be seen.
    state->statsRx = 5;
    onFiber([&] { views.clearLogButton->clicked(); });
    EXPECT_EQ(views.monitorLogView->toPlainText(), "");
    EXPECT_EQ(state->statsRx, 0);
    expectNextCallIsMarker();
}

TEST_F(ConsoleWiringTest, ClearLogWithAnAgentAsksItToClearToo)
{
    wireConsoleWidgets(*state, views);
    connectAgent();
    onFiber([&] { views.clearLogButton->clicked(); });
    // The push of the connection was already read in connectAgent, so the clear request is the
    // next call.
    EXPECT_TRUE(agent.expectCall("clearLog", "TarnelVpnConsole", "[]"));
}

// Without a completer its connection is skipped; the others are made all the same.
TEST_F(ConsoleWiringTest, WithoutACompleterTheOtherConnectionsStillWork)
{
    delete views.emailCompleter;
    // The pointer is cleared after the delete because the wiring looks at it to decide whether
    // there is a completer to connect.
    views.emailCompleter = nullptr;
    wireConsoleWidgets(*state, views);
    // Read-only beforehand, so that the field turning editable can only come from the check box.
    views.baseUrlEdit->setReadOnly(true);
    views.customBaseUrlCheckBox->setChecked(true);
    EXPECT_FALSE(views.baseUrlEdit->isReadOnly()) << "the check box reaches refreshSessionUi";
    views.emailEdit->setText("someone@example.org");
    views.emailEdit->setFocus(true);
    EXPECT_TRUE(state->refreshVpnList);
    EXPECT_TRUE(state->fillVpnSelector);
}

// The first flag wins over the second, and the third function is for neither: true, true calls a.
// If the chosen function is empty, nothing is called, not even another of the three. Calling an
// empty std::function would throw std::bad_function_call, which the test rules out.
TEST(InvokeOneOfThreeTest, CallsTheChosenOneOnly)
{
    struct Case {
        bool first, second;
        bool emptyChosen;
        const char* expected;
    } cases[] = {
        {true, false, false, "a"}, {true, true, false, "a"},  {false, true, false, "b"},
        {false, false, false, "c"}, {false, true, true, ""},  {true, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first ? "first " : "") + (c.second ? "second " : "") + (c.emptyChosen ? "empty" : ""));
        // Each function appends its letter, so a second call would show too, as in "ab".
        std::string called;
        std::function<void()> a = [&] { called += "a"; };
        std::function<void()> b = [&] { called += "b"; };
        std::function<void()> third = [&] { called += "c"; };
        // The conditional yields the variable itself, not a copy, so the assignment empties the
        // very function that the flags select. For false, true that is b.
        if (c.emptyChosen)
            (c.first ? a : (c.second ? b : third)) = nullptr;
        EXPECT_NO_THROW(invokeOneOfThree(c.first, c.second, a, b, third));
        EXPECT_EQ(called, c.expected);
    }
}

} // namespace
} // namespace jx
