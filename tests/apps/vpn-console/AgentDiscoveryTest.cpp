// Discovery against the fake agent, a real second process: the probe, the browser's
// announcements, losing and finding the agent again, and agents that are not offered.
#include "vpn-console/AgentDiscovery.h"
#include "vpn-console/CatalogHandlers.h"

#include "PrivateObjectFolder.h"
#include "SessionScreensFixture.h"
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/widgets/JxCheckBox.h"
#include "core/ipc/IpcTestSupport.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/os/ObjectNames.h"
#include "core/gui/windows/JxMenu.h"
#include "core/gui/windows/JxMenuBar.h"
#include "core/gui/windows/JxStatusBar.h"
#include "core/runtime/JxTimer.h"
#include "helpers/FakeAgentDriver.h"
#include "vpn-console/ConsoleFiltering.h"
#include "vpn-console/ConsoleMonitor.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/TarnelVpnAgentProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace jx {
namespace {

using test::FakeAgentDriver;
using Clock = std::chrono::steady_clock;

class AgentDiscoveryTest : public test::SessionScreensTest {
public:
    // The scenarios of the table below.
    static void agentFirst(AgentDiscoveryTest& t);
    static void consoleFirst(AgentDiscoveryTest& t);
    static void restart(AgentDiscoveryTest& t);
    static void dies(AgentDiscoveryTest& t);
    static void notOffered(AgentDiscoveryTest& t);
    static void probeTakesAnyAgentAtTheWellKnownPath(AgentDiscoveryTest& t);
    static void noAgentLeavesTheFolderAlone(AgentDiscoveryTest& t);

protected:
    void SetUp() override
    {
        objects_ = std::make_unique<test::PrivateObjectFolder>();
        SessionScreensTest::SetUp();
        views.monitorLogView = new JxCodeEditor(window->centralWidget());
        views.monitorLogView->setReadOnly(true);
        discovery = std::make_unique<AgentDiscovery>(*state, views);
    }
    void TearDown() override
    {
        discovery.reset();
        SessionScreensTest::TearDown();
        objects_.reset();
    }

    // What consoleMain starts: the browser first (its first scan announces nothing), then
    // the probe. Counters on both tell the tests which of them acted.
    void startDiscovery()
    {
        browser = createAgentBrowser(*discovery, views.centralWidget);
        JxObject::connect(browser, &AgentBrowser::remoteAppeared, [this](AgentInstancePointer) { ++announced; });
        probe = startAgentProbe(*discovery, views.centralWidget);
        JxObject::connect(probe, &JxTimer::timeout, [this] { ++probes; });
        started = Clock::now();
    }

    std::vector<std::string> monitorLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(views.monitorLogView->toPlainText());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int monitorCount(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : monitorLines())
            n += line == text ? 1 : 0;
        return n;
    }
    bool waitForMonitor(const std::string& text, int count = 1)
    {
        return spinUntil([&] { return monitorCount(text) >= count; });
    }
    // Two more probe runs: whatever the probe would do, it has done.
    bool waitForTwoProbes()
    {
        const int until = probes + 2;
        return spinUntil([&] { return probes >= until; });
    }

    std::unique_ptr<AgentDiscovery> discovery;
    AgentBrowser* browser = nullptr;
    JxTimer* probe = nullptr;
    int announced = 0;
    int probes = 0;
    Clock::time_point started;

private:
    // Each test its own registry: a killed agent's entries stay behind.
    std::unique_ptr<test::PrivateObjectFolder> objects_;
    TestWatchdog watchdog_{std::chrono::seconds(120)};
};

const std::string kConnected = "Backend auto-connected: vadazo/TarnelVpnAgent";

struct Scenario {
    const char* name;
    std::function<void(AgentDiscoveryTest&)> run;
};

void AgentDiscoveryTest::agentFirst(AgentDiscoveryTest& t)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    t.startDiscovery();
    ASSERT_TRUE(t.waitForMonitor(kConnected));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started);
    EXPECT_GE(after.count(), 2900) << "only the probe finds an agent that was there first";
    EXPECT_EQ(t.announced, 0);
    EXPECT_TRUE(t.state->agentConnected);
    // The agent's current values, delivered at subscription.
    ASSERT_TRUE(t.spinUntil([&] {
        return t.state->authState == "ready" && t.state->hotspots.size() == 3 && t.state->endpoints.size() == 3 &&
               t.state->statsRx == 182344 && t.state->clientConfigText == "client-par-001";
    }));
    EXPECT_TRUE(t.state->tunOpen);
    EXPECT_EQ(t.state->wsStateText, "CONTROL connected");
    EXPECT_EQ(t.discovery->subscriptions().connectedCount(), 9u);
    // The line logged before we came is history.
    EXPECT_EQ(t.monitorCount("09:14:24 VPN agent ready"), 0);
    ASSERT_TRUE(agent.command("publish logLine [\"09:20:00 fresh\"]", "published logLine"));
    ASSERT_TRUE(t.waitForMonitor("09:20:00 fresh"));
}

void AgentDiscoveryTest::consoleFirst(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    ASSERT_TRUE(t.waitForMonitor(kConnected));
    ASSERT_TRUE(t.spinUntil([&] { return t.announced >= 1; }));
    const TarnelVpnAgentProxy* proxy = t.state->agentProxy.get();
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(t.waitForTwoProbes());
    EXPECT_EQ(t.monitorCount(kConnected), 1);
    EXPECT_EQ(t.state->agentProxy.get(), proxy);
    EXPECT_TRUE(t.state->agentConnected);
}

void AgentDiscoveryTest::restart(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    {
        FakeAgentDriver first;
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(t.waitForMonitor(kConnected));
        ASSERT_TRUE(first.killAndReap());
        ASSERT_TRUE(t.waitForMonitor("Backend lost"));
    }
    EXPECT_FALSE(t.state->agentConnected);
    EXPECT_EQ(t.state->agentProxy, nullptr);
    EXPECT_EQ(t.state->wsStateText, "Disconnected");
    FakeAgentDriver second;
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(t.waitForMonitor(kConnected, 2));
    EXPECT_EQ(t.discovery->subscriptions().connectedCount(), 9u);
    for (const char* line : {"after restart one", "after restart two"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(second.command("publish logLine [\"" + std::string(line) + "\"]", "published logLine"));
        ASSERT_TRUE(t.waitForMonitor(line));
    }
    // A doubled subscription would have written each line twice by now: the second line's
    // delivery came after the first's.
    EXPECT_EQ(t.monitorCount("after restart one"), 1);
    EXPECT_EQ(t.monitorCount("after restart two"), 1);
}

void AgentDiscoveryTest::dies(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start());
    ASSERT_TRUE(t.waitForMonitor(kConnected));
    const auto died = Clock::now();
    ASSERT_TRUE(agent.dieAndReap());
    ASSERT_TRUE(t.waitForMonitor("Backend lost"));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - died);
    // One probe period, and a loaded machine's lateness on top.
    EXPECT_LE(after.count(), jx::test::scaledMs(3000 + 2000));
    // Its registry entries stay behind, but name no live process.
    ASSERT_TRUE(t.waitForTwoProbes());
    EXPECT_FALSE(t.state->agentConnected);
    EXPECT_EQ(t.monitorCount(kConnected), 1);
}

void AgentDiscoveryTest::notOffered(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    FakeAgentDriver partial, retyped, full;
    ASSERT_TRUE(partial.start({"--object", "vadazo/PartialAgent", "--omit", "clearLog"}));
    ASSERT_TRUE(retyped.start({"--object", "vadazo/RetypedAgent", "--retype", "setRemoteConfig"}));
    // A full agent elsewhere, registered last: once it is announced, the two before it
    // had every chance.
    ASSERT_TRUE(full.start({"--object", "vadazo/FullAgent"}));
    ASSERT_TRUE(t.waitForMonitor("Backend auto-connected: vadazo/FullAgent"));
    EXPECT_EQ(t.announced, 1);
    for (const std::string& line : t.monitorLines())
        EXPECT_EQ(line.find("Backend auto-connected: vadazo/P"), std::string::npos) << line;
    EXPECT_EQ(t.monitorCount("Backend auto-connected: vadazo/RetypedAgent"), 0);
}

// The probe asks only whether a live process serves the well-known path, not what it
// serves: a partial agent there is connected, by the probe at its first run (the browser
// would have been at once). Once connected, our own proxy's request queues complete the
// interface in the registry, so the browser may announce it then: that changes nothing.
void AgentDiscoveryTest::probeTakesAnyAgentAtTheWellKnownPath(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    FakeAgentDriver partial;
    ASSERT_TRUE(partial.start({"--omit", "clearLog"}));
    ASSERT_TRUE(t.waitForMonitor(kConnected));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.started);
    EXPECT_GE(after.count(), 2900);
    EXPECT_TRUE(t.state->agentConnected);
    ASSERT_TRUE(t.waitForTwoProbes());
    EXPECT_EQ(t.monitorCount(kConnected), 1);
}

// With no agent the probe only reads the registry: after the first run has made what the
// domain needs, later runs create and remove nothing in the object folder.
void AgentDiscoveryTest::noAgentLeavesTheFolderAlone(AgentDiscoveryTest& t)
{
    t.startDiscovery();
    ASSERT_TRUE(t.spinUntil([&] { return t.probes >= 1; }));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const std::string folder = os::objectFolderPath();
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM), 0);
    ASSERT_TRUE(t.waitForTwoProbes());
    int changes = 0;
    std::string names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            ++changes;
            if (changes <= 8 && e->len > 0)
                names += std::string(" ") + e->name;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(changes, 0) << "made or removed in two probes:" << names;
    EXPECT_FALSE(t.state->agentConnected);
}

const Scenario kScenarios[] = {
    {"AgentFirstIsFoundByTheProbe", &AgentDiscoveryTest::agentFirst},
    {"ConsoleFirstIsAnnouncedByTheBrowser", &AgentDiscoveryTest::consoleFirst},
    {"RestartReplacesTheSubscriptions", &AgentDiscoveryTest::restart},
    {"DeathIsSeenWithinAProbe", &AgentDiscoveryTest::dies},
    {"PartialOrRetypedAgentsElsewhereAreNotOffered", &AgentDiscoveryTest::notOffered},
    {"ProbeTakesAnyAgentAtTheWellKnownPath", &AgentDiscoveryTest::probeTakesAnyAgentAtTheWellKnownPath},
    {"NoAgentLeavesTheObjectFolderAlone", &AgentDiscoveryTest::noAgentLeavesTheFolderAlone},
};

class AgentDiscoveryScenarioTest : public AgentDiscoveryTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(AgentDiscoveryScenarioTest, Runs)
{
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Discovery, AgentDiscoveryScenarioTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The browser's handlers only post: the console's handler runs on a later loop turn,
// and an instance already gone posts nothing.
TEST_F(AgentDiscoveryTest, AnAnnouncementRunsOnALaterTurn)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start());
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    EXPECT_FALSE(state->agentConnected);
    EXPECT_EQ(monitorCount(kConnected), 0);
    ASSERT_TRUE(waitForMonitor(kConnected));

    discovery->onRemoteDisappeared(AgentInstancePointer());
    EXPECT_TRUE(state->agentConnected);
    ASSERT_TRUE(waitForMonitor("Backend lost"));

    AgentInstancePointer gone;
    {
        auto* doomed = new JxProxyObjectInstance<TarnelVpnAgentProxy>(kAgentDomain, kAgentObjectPath, "test");
        gone = doomed;
        delete doomed;
    }
    discovery->onRemoteAppeared(gone);
    drain();
    EXPECT_FALSE(state->agentConnected);
    EXPECT_EQ(monitorCount(kConnected), 1);
}

// A signal keeps only its newest value, so a burst loses lines by design; the log says
// how many at each gap, counted by the signal itself, and ends with the burst's last line.
TEST_F(AgentDiscoveryTest, ALogLineBurstEndsWithItsLastLineAndTellsEachGap)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start());
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    ASSERT_TRUE(waitForMonitor(kConnected));
    constexpr int kLines = 3000;
    std::string burst; // one write: the fake publishes it in one go, as fast as it can
    for (int i = 1; i <= kLines; ++i)
        burst += "publish logLine [\"burst " + std::to_string(i) + "\"]\n";
    ASSERT_TRUE(agent.command(burst + "mode ok", "mode ok", std::chrono::seconds(60)));
    ASSERT_TRUE(waitForMonitor("burst " + std::to_string(kLines)));
    drain();

    const std::string marker = "\u2026 ";
    auto markerCount = [&](const std::string& line) {
        std::string digits;
        for (char c : line.substr(marker.size()))
            if (c >= '0' && c <= '9')
                digits += c;
            else if (c != ',')
                break;
        return std::stoi(digits);
    };
    std::vector<std::string> lines;
    for (const std::string& line : monitorLines())
        if (line.rfind("burst ", 0) == 0 || line.rfind(marker, 0) == 0)
            lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "burst " + std::to_string(kLines));
    int shown = 0, told = 0, markers = 0, last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(marker, 0) != 0) {
            const int n = std::stoi(lines[i].substr(6));
            EXPECT_GT(n, last) << "out of order: " << lines[i];
            EXPECT_TRUE(n == last + 1 || (i > 0 && lines[i - 1].rfind(marker, 0) == 0))
                << "a gap before " << lines[i] << " that no marker tells";
            last = n;
            ++shown;
            continue;
        }
        ++markers;
        const int missed = markerCount(lines[i]);
        told += missed;
        ASSERT_LT(i + 1, lines.size()) << "a marker with no line after it";
        ASSERT_EQ(lines[i + 1].rfind("burst ", 0), 0u) << "two markers in a row";
        // Exactly the lines between its neighbours: the count is the signal's, not a guess.
        EXPECT_EQ(missed, std::stoi(lines[i + 1].substr(6)) - last - 1) << lines[i];
        EXPECT_EQ(lines[i], missedLinesMarker(static_cast<std::uint64_t>(missed)));
    }
    EXPECT_GE(markers, 1) << shown << " of " << kLines << " lines shown and no gap told";
    EXPECT_EQ(shown + told, kLines);
}

// A flood at 200 lines a second reaches the log in batches: at most one append every
// kMonitorBatchMs, where each line alone would take one; every line comes, in order,
// or a marker tells what was missed.
TEST_F(AgentDiscoveryTest, AFloodReachesTheLogInBatches)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start());
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    ASSERT_TRUE(waitForMonitor(kConnected));
    int appends = 0;
    JxObject::connect(views.monitorLogView, &JxPlainTextEdit::textChanged, views.monitorLogView,
                      [&] { ++appends; });
    constexpr int kLines = 100;
    const auto begun = Clock::now();
    for (int i = 1; i <= kLines; ++i) {
        ASSERT_TRUE(agent.publish("logLine", "[\"flood " + std::to_string(i) + "\"]"));
        std::this_thread::sleep_until(begun + std::chrono::milliseconds(5) * i); // the flood's pace
        while (app_->processNextEvent(false) == 0) {
        }
    }
    ASSERT_TRUE(waitForMonitor("flood " + std::to_string(kLines)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
    int shown = 0, last = 0;
    for (const std::string& line : monitorLines()) {
        if (line.rfind("flood ", 0) != 0)
            continue;
        const int n = std::stoi(line.substr(6));
        EXPECT_GT(n, last) << "out of order: " << line;
        last = n;
        ++shown;
    }
    EXPECT_LE(appends, took / kMonitorBatchMs + 2) << shown << " lines in " << took << " ms";
}

// A call that timed out marks the agent as not answering; whatever it publishes next,
// or its reply to the next call of any kind (the live filter push among them), shows it
// answers again, without a click.
TEST_F(AgentDiscoveryTest, APublicationOrReplyAfterATimedOutCallClearsTheNotAnsweringMark)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start());
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    ASSERT_TRUE(waitForMonitor(kConnected));
    state->startupWaitOver = true;
    views.filteringActiveCheckBox = new JxCheckBox(views.centralWidget);
    const auto message = [&] { return std::string(window->statusBar()->currentMessage()); };
    const auto publish = [&](const char* command, const char* answer) {
        return [&agent, command, answer] { return agent.command(command, answer); };
    };
    const struct {
        const char* name;
        std::function<bool()> answer;
    } cases[] = {
        {"stats", publish("publish stats [5, 6, 7]", "published stats")},
        {"logLine", publish(R"(publish logLine ["back"])", "published logLine")},
        {"authState", publish(R"(publish authState [{"status": "ready"}])", "published authState")},
        {"filter push",
         [&] { return test::runOnPoolFiber(*app_, [&] { pushFilterSettings(*state, views); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(agent.command("mode silent", "mode silent"));
        ASSERT_TRUE(test::runOnPoolFiber(*app_, [&] { onLogoutTriggered(*state, views); }));
        ASSERT_TRUE(state->agentNotAnswering);
        EXPECT_EQ(message().rfind("Agent not answering", 0), 0u) << message();
        ASSERT_TRUE(agent.command("mode ok", "mode ok"));
        ASSERT_TRUE(c.answer());
        EXPECT_TRUE(spinUntil([&] { return !state->agentNotAnswering; }));
        EXPECT_EQ(message().find("Agent not answering"), std::string::npos) << message();
    }
}

// The issue's outage: one lock clicked while the agent is stopped times out; the agent
// drops that call when it goes on and publishes nothing, so only the console's own ask
// can tell it is back: the mark goes within a second.
TEST_F(AgentDiscoveryTest, AOneCallOutageEndsTheNotAnsweringMarkWithoutAPublication)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    ASSERT_TRUE(waitForMonitor(kConnected));
    state->startupWaitOver = true;
    ASSERT_TRUE(spinUntil([&] { return state->clientConfigText == "client-par-001"; }));
    const auto message = [&] { return std::string(window->statusBar()->currentMessage()); };

    ASSERT_EQ(::kill(agent.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { (void)::kill(pid, SIGCONT); }
    } resume{agent.pid()};
    ASSERT_TRUE(test::runOnPoolFiber(*app_, [&] { onVpnToggled(*state, views, "node-field-team", true); }));
    ASSERT_TRUE(state->agentNotAnswering);
    EXPECT_EQ(message().rfind("Agent not answering", 0), 0u) << message();
    const std::size_t before = agent.seen().size();
    ASSERT_EQ(::kill(agent.pid(), SIGCONT), 0);
    const auto resumed = Clock::now();
    ASSERT_TRUE(spinUntil([&] { return !state->agentNotAnswering; }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - resumed);
    EXPECT_LT(took, test::scaled(std::chrono::seconds(1)));
    RecordProperty("cleared_ms", static_cast<int>(took.count()));
    EXPECT_EQ(message().find("Agent not answering"), std::string::npos) << message();

    ASSERT_TRUE(agent.command(R"(publish logLine ["marker"])", "published logLine"));
    bool asked = false;
    for (std::size_t i = before; i < agent.seen().size(); ++i) {
        const std::string& line = agent.seen()[i];
        asked = asked || line == "call tunIsOpen TarnelVpnConsole []";
        if (line.rfind("published ", 0) == 0 && line != "published logLine")
            ADD_FAILURE() << "the agent published before the ask: " << line;
    }
    EXPECT_TRUE(asked) << "the console asked the agent";
}

// A local VPN switched off: the agent says so in the session (the catalog's empty id
// means "unchanged"), and the card, the status bar and the monitor line show it at once.
TEST_F(AgentDiscoveryTest, ALocalVpnSwitchedOffShowsOff)
{
    FakeAgentDriver agent;
    ASSERT_TRUE(agent.start({"--state", FakeAgentDriver::dataFile("agent-ready.json")}));
    JxProxyObjectInstance<TarnelVpnAgentProxy> instance(kAgentDomain, kAgentObjectPath, "test");
    discovery->onRemoteAppeared(AgentInstancePointer(&instance));
    ASSERT_TRUE(waitForMonitor(kConnected));
    state->startupWaitOver = true;
    ASSERT_TRUE(spinUntil([&] { return state->clientConfigText == "client-par-001" && !hotspotModel->rows().empty(); }));
    const auto message = [&] { return std::string(window->statusBar()->currentMessage()); };
    const auto active = [&](const char* id) {
        for (const VpnHotspotRow& row : hotspotModel->rows()) {
            if (row.id == id)
                return row.active;
        }
        return false;
    };

    ASSERT_TRUE(test::runOnPoolFiber(*app_, [&] { onVpnToggled(*state, views, "node-field-team", true); }));
    ASSERT_TRUE(spinUntil([&] { return state->activeHotspotId == "node-field-team"; }));
    EXPECT_TRUE(active("node-field-team"));
    EXPECT_NE(message().find("  |  Local VPN node-field-team"), std::string::npos) << message();
    EXPECT_EQ(views.monitorStatusLabel->text().rfind("VPN node-field-team", 0), 0u) << views.monitorStatusLabel->text();

    ASSERT_TRUE(test::runOnPoolFiber(*app_, [&] { onVpnToggled(*state, views, "node-field-team", false); }));
    ASSERT_TRUE(spinUntil([&] { return state->activeHotspotId.empty(); }));
    EXPECT_FALSE(active("node-field-team"));
    EXPECT_EQ(message().find("Local VPN"), std::string::npos) << message();
    EXPECT_EQ(views.monitorStatusLabel->text().rfind("No local VPN", 0), 0u) << views.monitorStatusLabel->text();
    EXPECT_EQ(views.statusLight->state(), 0);
}

// The agent lost while a menu is open (its Logout needs the agent): the menu closes,
// also where the main window stays up.
TEST_F(AgentDiscoveryTest, LosingTheAgentClosesAnOpenMenu)
{
    JxMenu* session = window->menuBar()->addMenu("Session");
    session->addAction("Logout");
    window->show();
    session->popup(20, 30);
    ASSERT_TRUE(session->isVisible());
    onAgentLost(*state, views);
    EXPECT_FALSE(session->isVisible());
}

// Work the signals posted must not run once the discovery is gone (it captured it).
TEST_F(AgentDiscoveryTest, WorkPostedBeforeTeardownIsDropped)
{
    int ran = 0;
    discovery->post([&ran] { ++ran; });
    discovery.reset();
    drain();
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace jx
