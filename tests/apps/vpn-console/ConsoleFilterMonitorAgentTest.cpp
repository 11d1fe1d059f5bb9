// The filtering and monitor handlers against the fake agent, a real second process: the
// calls it sees, in order, for each change of the controls; what is not sent; the
// agent lost in the middle of a push.
#include "vpn-console/ConsoleFiltering.h"
#include "vpn-console/ConsoleMonitor.h"

#include "FilterMonitorWidgets.h"
#include "helpers/FakeAgentDriver.h"
#include "support/JxTestTime.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/TarnelVpnAgentProxy.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace jx {
namespace {

using test::FakeAgentDriver;
using test::runOnPoolFiber;
using test::turnLoopUntil;

using Values = std::array<const char*, 10>;

const Values kDefaults = {"0", "0", "", "", "0", "65535", "false", "0", "", ""};

class ConsoleFilterMonitorAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent_.start());
        connect();
        // As the console wires them: every control's change pushes, the check box toggles.
        ConsoleViewHandles& v = views();
        JxWidget* receiver = v.monitorLogView;
        auto apply = [this] { applyFilterSettings(state_, views()); };
        for (JxComboBox* box : {v.protocolComboBox, v.forwardModeComboBox, v.rangeModeComboBox})
            JxObject::connect(box, &JxComboBox::currentIndexChanged, receiver, [apply](int) { apply(); });
        for (JxLineEdit* edit : {v.sourceIpEdit, v.destinationIpEdit, v.allowedRangesEdit, v.blockedRangesEdit})
            JxObject::connect(edit, &JxLineEdit::TextChanged, receiver, [apply](const JxString&) { apply(); });
        for (JxSpinBox* box : {v.portMinimumSpinBox, v.portMaximumSpinBox})
            JxObject::connect(box, &JxSpinBox::valueChanged, receiver, [apply](int) { apply(); });
        JxObject::connect(v.routeAllTrafficCheckBox, &JxCheckBox::toggled, receiver, [apply](bool) { apply(); });
        JxObject::connect(v.filteringActiveCheckBox, &JxCheckBox::toggled, receiver,
                          [this](bool on) { onFilteringActiveToggled(state_, views(), on); });
    }

    void connect()
    {
        state_.agentProxy = std::make_unique<TarnelVpnAgentProxy>(kAgentDomain, kAgentObjectPath, kConsoleClientName);
        state_.agentConnected = true;
    }
    // What the console does when the agent is lost.
    void lose()
    {
        state_.agentProxy.reset();
        state_.agentConnected = false;
    }
    // Runs fn where calls can wait, as input and timers do.
    void onFiber(const std::function<void()>& fn) { ASSERT_TRUE(runOnPoolFiber(widgets_.app(), fn)); }

    ::testing::AssertionResult expectPush(const Values& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string args = std::string("[\"") + kFilterKeys[i] + "\",\"" + values[i] + "\"]";
            if (auto result = agent_.expectCall("setRemoteConfig", kConsoleClientName, args); !result)
                return result << " (entry " << i << ")";
        }
        return ::testing::AssertionSuccess();
    }
    // Nothing more came before a clearLog sent now: every earlier call was seen.
    ::testing::AssertionResult expectNothingMore()
    {
        if (state_.agentProxy == nullptr)
            connect();
        onFiber([this] { (void)state_.agentProxy->clearLog.call(kAgentCallTimeoutMs); });
        return agent_.expectCall("clearLog", kConsoleClientName, "[]");
    }
    void setUdpLogOnlyPolicy() { test::setUdpLogOnlyPolicy(views()); }
    // Silences the agent and checks filtering from the loop; returns once the push's first
    // call reached the agent, which leaves it unanswered. pushed turns true when the check
    // box's handler returns.
    ::testing::AssertionResult holdAPushAtItsFirstCall(bool& pushed, std::string& firstCall)
    {
        if (auto result = agent_.command("mode silent", "mode silent"); !result)
            return result;
        widgets_.app().post([this, &pushed] {
            views().filteringActiveCheckBox->setChecked(true);
            pushed = true;
        });
        if (!turnLoopUntil(widgets_.app(), [&] { return agent_.nextCall(firstCall, std::chrono::milliseconds(20)); }))
            return ::testing::AssertionFailure() << "the push's first call never came";
        return ::testing::AssertionSuccess();
    }
    ConsoleViewHandles& views() { return widgets_.views; }

    test::FilterMonitorWidgets widgets_;
    FakeAgentDriver agent_;
    ConsoleState state_{false};
};

TEST_F(ConsoleFilterMonitorAgentTest, CheckingFilteringSendsTheControlsInKeyOrder)
{
    onFiber([this] { views().filteringActiveCheckBox->setChecked(true); });
    EXPECT_TRUE(expectPush(kDefaults));
    EXPECT_TRUE(views().protocolComboBox->enable());
    // Set up offline, so that only the check sends.
    state_.agentConnected = false;
    onFiber([this] {
        views().filteringActiveCheckBox->setChecked(false);
        setUdpLogOnlyPolicy();
    });
    state_.agentConnected = true;
    onFiber([this] { views().filteringActiveCheckBox->setChecked(true); });
    EXPECT_TRUE(expectPush({"2", "1", "10.1.2.3", "", "80", "443", "true", "2", "", "10.0.0.0/8"}));
    EXPECT_TRUE(expectNothingMore());
}

TEST_F(ConsoleFilterMonitorAgentTest, EveryChangeWhileCheckedSendsAllTen)
{
    onFiber([this] { views().filteringActiveCheckBox->setChecked(true); });
    ASSERT_TRUE(expectPush(kDefaults));
    onFiber([this] { views().destinationIpEdit->setText("192.168.1.9"); });
    EXPECT_TRUE(expectPush({"0", "0", "", "192.168.1.9", "0", "65535", "false", "0", "", ""}));
    onFiber([this] { views().portMaximumSpinBox->setValue(8080); });
    EXPECT_TRUE(expectPush({"0", "0", "", "192.168.1.9", "0", "8080", "false", "0", "", ""}));
    EXPECT_TRUE(expectNothingMore());
}

TEST_F(ConsoleFilterMonitorAgentTest, UncheckingResetsAndSendsTheDefaultsOnce)
{
    state_.agentConnected = false;
    onFiber([this] {
        views().filteringActiveCheckBox->setChecked(true);
        setUdpLogOnlyPolicy();
    });
    state_.agentConnected = true;
    onFiber([this] { views().filteringActiveCheckBox->setChecked(false); });
    EXPECT_TRUE(expectPush(kDefaults));
    EXPECT_TRUE(expectNothingMore());
    EXPECT_EQ(views().protocolComboBox->currentIndex(), 0);
    EXPECT_FALSE(views().routeAllTrafficCheckBox->isChecked());
    EXPECT_FALSE(views().protocolComboBox->enable());
}

TEST_F(ConsoleFilterMonitorAgentTest, AFailedCallDoesNotStopTheOthers)
{
    ASSERT_TRUE(agent_.command("mode error policy refused", "mode error"));
    onFiber([this] { views().filteringActiveCheckBox->setChecked(true); });
    EXPECT_TRUE(expectPush(kDefaults));
    EXPECT_EQ(state_.agentProxy->setRemoteConfig.lastError(), "policy refused");
    ASSERT_TRUE(agent_.command("mode ok", "mode ok"));
    EXPECT_TRUE(expectNothingMore());
}

TEST_F(ConsoleFilterMonitorAgentTest, AChangeWhileFilteringIsOffSendsTheDefaults)
{
    onFiber([this] { views().protocolComboBox->setCurrentIndex(3); });
    EXPECT_TRUE(expectPush(kDefaults));
    EXPECT_TRUE(expectNothingMore());
}

TEST_F(ConsoleFilterMonitorAgentTest, NothingIsSentWithoutAnAgentOrOffThePoolFibers)
{
    const struct {
        const char* name;
        bool proxy;
        bool connected;
        bool suspended;
    } cases[] = {
        {"not connected", true, false, false},
        {"no proxy", false, true, false},
        {"suspended", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.proxy)
            state_.agentProxy.reset();
        state_.agentConnected = c.connected;
        state_.filterPushSuspended = c.suspended;
        onFiber([this] {
            views().filteringActiveCheckBox->setChecked(!views().filteringActiveCheckBox->isChecked());
            pushFilterSettings(state_, views());
            onClearLogClicked(state_, views());
        });
        state_.filterPushSuspended = false;
        connect();
        EXPECT_TRUE(expectNothingMore());
    }
    // Without the check box there is no policy to send.
    ConsoleViewHandles noCheckBox = views();
    noCheckBox.filteringActiveCheckBox = nullptr;
    onFiber([&] { pushFilterSettings(state_, noCheckBox); });
    EXPECT_TRUE(expectNothingMore());
    // The main fiber cannot wait, so it sends nothing, and the handlers return.
    views().filteringActiveCheckBox->setChecked(true);
    pushFilterSettings(state_, views());
    onClearLogClicked(state_, views());
    EXPECT_TRUE(expectNothingMore());
}

TEST_F(ConsoleFilterMonitorAgentTest, ClearLogClearsHereAndAsksTheAgent)
{
    appendMonitorLogLine(views().monitorLogView, "12:00:00 VPN TX 1200 bytes");
    state_.statsRx = 7;
    onFiber([this] { onClearLogClicked(state_, views()); });
    EXPECT_TRUE(agent_.expectCall("clearLog", kConsoleClientName, "[]"));
    EXPECT_TRUE(views().monitorLogView->isEmpty());
    EXPECT_EQ(state_.statsRx, 0);
    EXPECT_TRUE(views().clearLogButton->enable());
}

// The agent's loss runs while a call waits (a probe, or the browser's disappearance) and
// destroys the proxy: the push stops rather than call through the freed one.
TEST_F(ConsoleFilterMonitorAgentTest, APushStopsWhenTheAgentIsLostDuringACall)
{
    bool pushed = false;
    std::string line;
    ASSERT_TRUE(holdAPushAtItsFirstCall(pushed, line));
    EXPECT_EQ(line, "call setRemoteConfig TarnelVpnConsole [\"filter/protocol\",\"0\"]");
    lose();
    ASSERT_TRUE(turnLoopUntil(widgets_.app(), [&] { return pushed; }));
    ASSERT_TRUE(agent_.command("mode ok", "mode ok"));
    EXPECT_TRUE(expectNothingMore()); // the second entry was never sent
}

TEST_F(ConsoleFilterMonitorAgentTest, APushStopsWhenTheAgentDiesDuringACall)
{
    bool pushed = false;
    std::string line;
    ASSERT_TRUE(holdAPushAtItsFirstCall(pushed, line));
    ASSERT_TRUE(agent_.dieAndReap());
    lose();
    // The waiting call ends with the proxy; no other call waits its 2000 ms.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(turnLoopUntil(widgets_.app(), [&] { return pushed; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::scaled(std::chrono::milliseconds(kAgentCallTimeoutMs)));
}

} // namespace
} // namespace jx
