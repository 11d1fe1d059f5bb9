/*
 * Keeps the console tied to one local agent. A registry browser and a repeating probe both lead to
 * onAgentAppeared, which builds the proxy and client and subscribes the signals, and to
 * onAgentLost, which drops proxy and client. Signal callbacks only post their work; the posted
 * part stores the new state and refreshes the views, while log lines pass through a queue emptied
 * in batches. When the state reports a quiet agent, a chain of timed asks runs until it answers or
 * goes. Posted and timed work checks alive_ first and does nothing once the discovery is gone.
 */
#include "vpn-console/AgentDiscovery.h"

#include "core/gui/widgets/JxWidget.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/ipc/JxProxyObjectBrowser.h"
#include "core/ipc/RegistryListing.h"
#include "core/ipc/RegistryTables.h"
#include "core/log/JxLog.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"
#include "vpn-console/CatalogHandlers.h"
#include "vpn-console/ConsoleAgentCall.h"
#include "vpn-console/ConsoleFiltering.h"
#include "vpn-console/ConsoleMonitor.h"
#include "vpn-console/ConsoleState.h"
#include "vpn-console/ScreenSwitch.h"
#include "vpn-console/SessionHandlers.h"
#include "vpn-console/TarnelVpnAgentProxy.h"
#include "vpn-console/TarnelVpnConsoleClient.h"
#include "vpn-console/views/ConsoleViewHandles.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

namespace jx {
namespace {

constexpr const char* kDiscoveryLog = "jx.console.agent";

// A process that is gone, or whose state cannot be told, does not serve.
bool liveServer(std::uint32_t pid)
{
    return pid != 0 && ipc::detail::processLiveness(pid) == 0;
}

// The state's hooks may be unset, and calling an empty std::function throws.
void runStored(const std::function<void()>& f)
{
    if (f)
        f();
}

} // namespace

AgentDiscovery::AgentDiscovery(ConsoleState& state, ConsoleViewHandles& views)
    : state_(state), views_(views), alive_(std::make_shared<int>(0))
{
    // The hook captures this, so the destructor has to clear it before the object goes.
    state_.agentWentQuiet = [this] { askUntilAnswered(); };
}

// The hook and the subscriptions go first, so nothing new is posted; releasing alive_ then makes
// work already queued fail its lock and drop out.
AgentDiscovery::~AgentDiscovery()
{
    state_.agentWentQuiet = nullptr;
    subscriptions_.disconnectAll();
    alive_.reset();
}

void AgentDiscovery::askUntilAnswered()
{
    // A second report of silence while a chain runs adds nothing; asking_ stays true from here
    // until askOnce_ ends the chain.
    if (asking_)
        return;
    asking_ = true;
    // Even the first ask goes through a timer, so the caller that noticed the silence is not held
    // up by another waiting call.
    askAgain_(0);
}

// Milliseconds become microseconds, with a floor of 1: a delay of 250 gives 250000, and 0 gives 1.
// The callback holds only a weak reference, so a pending ask does not keep the discovery usable.
void AgentDiscovery::askAgain_(int delayMs)
{
    JxCoreApplication::instance(true)->addTimer(
        [alive = std::weak_ptr<int>(alive_), this] {
            if (alive.lock())
                askOnce_();
        },
        std::max<std::int64_t>(std::int64_t{delayMs} * 1000, 1), true, 0);
}

// One link of the chain: ask, note the outcome, then either clear asking_ and stop or set the
// timer for the next link. Each way out with the discovery still alive must do one of the two, or
// no later silence could start a new chain.
void AgentDiscovery::askOnce_()
{
    TarnelVpnAgentProxy* agent = connectedAgent(state_);
    if (!state_.agentNotAnswering || agent == nullptr) {
        asking_ = false;
        return;
    }
    // A local copy, because the call below can let other work run that destroys this object; after
    // the wait no member may be touched before this has been checked.
    const std::weak_ptr<int> alive = alive_;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = agent->tunIsOpen.call(kAnswerCheckTimeoutMs);
    if (!alive.lock())
        return; // the discovery went during the wait
    // The agent may have been lost or replaced during the wait. The old pointer is only compared
    // here, since its proxy may already be destroyed and lastError() must not be read from it.
    if (connectedAgent(state_) != agent) {
        asking_ = false;
        return;
    }
    noteAgentCall(state_, views_, ok ? JxString() : agent->tunIsOpen.lastError());
    // Read again because noteAgentCall takes the outcome into the state; the chain goes on only
    // while the mark stands.
    if (!state_.agentNotAnswering) {
        asking_ = false;
        return;
    }
    // No faster than one ask per kAnswerCheckMs, however soon a call ends.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // The time the call took counts towards the interval: after 100 ms the next ask is due in 150
    // ms, and after a full 500 ms timeout the difference of -250 becomes 0, so it follows at once.
    askAgain_(std::max(0, kAnswerCheckMs - static_cast<int>(took.count())));
}

void AgentDiscovery::post(std::function<void()> work)
{
    JxCoreApplication* app = JxCoreApplication::instance(true);
    app->post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

// Each handler runs in two stages: the callback takes the values by copy or move and posts them,
// and the posted part touches state and views. The callbacks hold the discovery's bare address, so
// they must be disconnected before it is destroyed.
AgentSignalHandlers AgentDiscovery::signalHandlers()
{
    AgentDiscovery* d = this;
    // Whatever the agent publishes shows it answers again.
    const auto heard = [d](std::function<void()> work) {
        d->post([d, work = std::move(work)] {
            noteAgentHeard(d->state_, d->views_);
            work();
        });
    };
    AgentSignalHandlers h;
    h.logLine = [d, heard](JxString line) {
        // Mutable, since a captured line would otherwise be const and could not be moved on into
        // the queue.
        heard([d, line = std::move(line)]() mutable { d->queueLogLine_(std::move(line)); });
    };
    // Posted like the line after it, so the marker lands just before that line.
    h.logLinesMissed = [d, heard](std::uint64_t missed) {
        heard([d, missed] { d->queueLogLine_(missedLinesMarker(missed)); });
    };
    h.stats = [d, heard](int rx, int tx, int drop) {
        heard([d, rx, tx, drop] {
            // The counters are stored before the refresh, so the status line is never built from a
            // mix of old and new values.
            d->state_.statsRx = rx;
            d->state_.statsTx = tx;
            d->state_.statsDrop = drop;
            refreshVpnStatusLine(d->state_, d->views_);
        });
    };
    h.tunState = [d, heard](bool open, JxString) {
        heard([d, open] {
            d->state_.tunOpen = open;
            refreshVpnStatusLine(d->state_, d->views_);
        });
    };
    h.wsState = [d, heard](int code, JxString text) {
        heard([d, code, text = std::move(text)] {
            // Code and text are both in place before the stored hooks and the refreshes run, so
            // none of them can see one without the other.
            d->state_.wsState = code;
            d->state_.wsStateText = text;
            runStored(d->state_.refreshVpnList);
            runStored(d->state_.fillVpnSelector);
            refreshSessionUi(d->state_, d->views_);
            refreshVpnStatusLine(d->state_, d->views_);
        });
    };
    h.clientConfigState = [d, heard](JxString text, bool) {
        heard([d, text = text.trimmed()] {
            d->state_.clientConfigText = text;
            refreshVpnStatusLine(d->state_, d->views_);
        });
    };
    // The three texts are not kept; the signal serves only as a cue to refresh the status line.
    h.assignedNetworkState = [d, heard](JxString, JxString, JxString) {
        heard([d] { refreshVpnStatusLine(d->state_, d->views_); });
    };
    h.authState = [d, heard](JxString json) {
        heard([d, json = std::move(json)] { onAuthState(d->state_, d->views_, json); });
    };
    h.vpnCatalogState = [d, heard](JxString json) {
        heard([d, json = std::move(json)] { onVpnCatalogState(d->state_, d->views_, json); });
    };
    h.vpnEndpointsState = [d, heard](JxString json) {
        heard([d, json = std::move(json)] { onVpnEndpointsState(d->state_, d->views_, json); });
    };
    return h;
}

// Only the line that finds the queue empty arranges a flush; those after it ride along. A flush
// made early by another caller is harmless: the one already arranged finds either nothing or newer
// lines, which it then appends.
void AgentDiscovery::queueLogLine_(JxString line)
{
    pendingLogLines_.push_back(std::move(line));
    if (pendingLogLines_.size() > 1)
        return; // its batch is on its way
    // The first line after a quiet while goes on the next turn, with whatever that turn
    // brings; later ones wait out the interval since the last batch.
    const auto now = std::chrono::steady_clock::now();
    // A line that comes a third of the interval after the last batch waits the remaining two
    // thirds; one that comes after the whole interval is posted at once.
    const auto due = lastLogBatch_ + std::chrono::milliseconds(kMonitorBatchMs);
    if (now >= due) {
        post([this] { flushLogLines(); });
        return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
    JxCoreApplication::instance(true)->addTimer(
        [alive = std::weak_ptr<int>(alive_), this] {
            if (alive.lock())
                flushLogLines();
        },
        std::max<std::int64_t>(wait, 1), true, 0);
}

void AgentDiscovery::flushLogLines()
{
    if (pendingLogLines_.empty())
        return;
    std::vector<JxString> lines;
    // The queue is emptied before the monitor is touched, so a line queued from then on counts as
    // the first again and arranges its own flush.
    lines.swap(pendingLogLines_);
    lastLogBatch_ = std::chrono::steady_clock::now();
    appendMonitorLogLines(views_.monitorLogView, lines);
}

void AgentDiscovery::onRemoteAppeared(const AgentInstancePointer& instance)
{
    const JxProxyObjectInstance<TarnelVpnAgentProxy>* found = instance.data();
    if (found == nullptr)
        return;
    // The path is taken now, while the instance is known to exist; the posted work needs only that
    // string.
    post([this, path = found->objectName()] { onAgentAppeared(*this, path); });
}

void AgentDiscovery::onRemoteDisappeared(const AgentInstancePointer&)
{
    post([this] {
        // Waiting lines came from the agent that left, so they go in ahead of "Backend lost".
        flushLogLines();
        onAgentLost(state_, views_);
    });
}

// Both connections capture the discovery's bare address, so it must be alive whenever the browser
// signals.
AgentBrowser* createAgentBrowser(AgentDiscovery& discovery, JxObject* parent)
{
    auto* browser = new AgentBrowser(kAgentDomain, "*", kConsoleClientName, parent);
    AgentDiscovery* d = &discovery;
    JxObject::connect(browser, &AgentBrowser::remoteAppeared, [d](AgentInstancePointer p) { d->onRemoteAppeared(p); });
    JxObject::connect(browser, &AgentBrowser::remoteDisappeared,
                      [d](AgentInstancePointer p) { d->onRemoteDisappeared(p); });
    return browser;
}

JxTimer* startAgentProbe(AgentDiscovery& discovery, JxObject* parent)
{
    auto* timer = new JxTimer(3000, parent);
    AgentDiscovery* d = &discovery;
    JxObject::connect(timer, &JxTimer::timeout, [d] { probeAgent(*d); });
    timer->start();
    return timer;
}

void probeAgent(AgentDiscovery& discovery)
{
    ConsoleState& state = discovery.state();
    if (state.agentConnected && state.agentProxy) {
        // The process is checked rather than the connected flag alone, so an agent that ended
        // without a departure signal is still noticed here.
        if (!liveServer(state.agentProxy->findRemotePid())) {
            discovery.flushLogLines();
            onAgentLost(state, discovery.views());
        }
        return;
    }
    // Only the registry is read: a proxy would open (and so create) the sixteen method
    // queues every 3000 ms while no agent runs. The queues are opened once one serves.
    if (liveServer(ipc::detail::findRemotePid(kAgentDomain, kAgentObjectPath)))
        onAgentAppeared(discovery, kAgentObjectPath);
}

void onAgentAppeared(AgentDiscovery& discovery, const JxString& objectPath)
{
    ConsoleState& state = discovery.state();
    ConsoleViewHandles& views = discovery.views();
    // The browser and the probe can both report the same agent; whichever comes second stops here.
    if (state.agentConnected)
        return;
    try {
        state.agentProxy = std::make_unique<TarnelVpnAgentProxy>(kAgentDomain, objectPath, kConsoleClientName);
        // The path may be stale by the time this runs, so the server is checked again through the
        // new proxy, which is dropped if nobody serves.
        if (!liveServer(state.agentProxy->findRemotePid())) {
            state.agentProxy.reset();
            return;
        }
        state.consoleClient =
            std::make_unique<TarnelVpnConsoleClient>(kAgentDomain, kAgentDomain, "gui", views.centralWidget);
    } catch (const std::exception& e) {
        // A path the registry offered that our side cannot open: stay disconnected, so the
        // next probe or announcement tries again from a clean state.
        JX_LOG_WARNING(kDiscoveryLog) << "cannot connect the agent at " << objectPath << ": " << e.what();
        state.consoleClient.reset();
        state.agentProxy.reset();
        return;
    }
    subscribeAgentSignals(discovery.subscriptions(), kAgentDomain, objectPath, discovery.signalHandlers());
    // Set before applyFilterSettings, which can suspend: a probe or appearance handled meanwhile
    // then sees a connected agent and does not build a second proxy over this one.
    state.agentConnected = true;
    state.agentNotAnswering = false;
    applyFilterSettings(state, views);
    refreshSessionUi(state, views);
    updateFilterControlsEnabled(state, views);
    // Lines still queued go in first, so the connection message stands after them.
    discovery.flushLogLines();
    appendMonitorLogLine(views.monitorLogView, "Backend auto-connected: " + objectPath);
}

void onAgentLost(ConsoleState& state, ConsoleViewHandles& views)
{
    state.consoleClient.reset();
    state.agentProxy.reset();
    state.agentConnected = false;
    // Clearing the mark also ends a running chain of asks: its next link sees it and stops.
    state.agentNotAnswering = false;
    state.wsState = 2;
    state.tunOpen = false;
    state.wsStateText = "Disconnected";
    state.statsRx = 0;
    state.statsTx = 0;
    state.statsDrop = 0;
    // What an open menu offers (Logout) needs the agent that just went.
    closeWindowMenus(consoleMainWindow(views));
    refreshSessionUi(state, views);
    updateFilterControlsEnabled(state, views);
    refreshVpnStatusLine(state, views);
    appendMonitorLogLine(views.monitorLogView, "Backend lost");
}

} // namespace jx
