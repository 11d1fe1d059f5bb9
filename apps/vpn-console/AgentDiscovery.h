// AgentDiscovery.h: finding the local agent in the IPC registry, following it while it
// lives, and dropping it when it goes.
//   AgentDiscovery discovery(state, views);       // owned beside the console state
//   createAgentBrowser(discovery, views.centralWidget);
//   startAgentProbe(discovery, views.centralWidget);
// GUI thread only. onAgentAppeared and probeAgent push the filtering settings to a new
// agent and so can suspend (up to 2000 ms a call); IPC deliveries never run console code
// where they arrive: they post it to a later loop turn.
#pragma once
#include "core/object/JxPointer.h"
#include "core/types/JxString.h"
#include "vpn-console/AgentSignalHandlers.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace jx {

struct ConsoleState;
struct ConsoleViewHandles;
class JxObject;
class JxTimer;
class TarnelVpnAgentProxy;
template <class Proxy>
class JxProxyObjectInstance;
template <class Proxy>
class JxProxyObjectBrowser;

using AgentInstancePointer = JxPointer<JxProxyObjectInstance<TarnelVpnAgentProxy>>;
using AgentBrowser = JxProxyObjectBrowser<TarnelVpnAgentProxy>;

// What discovery works on besides the state and the views: the subscriptions of the
// connected agent and the lifetime of the work they post. Create it after the state and
// the views and destroy it before them: its destructor disconnects the nine signals, and
// work posted but not yet run is dropped.
class AgentDiscovery {
public:
    AgentDiscovery(ConsoleState& state, ConsoleViewHandles& views);
    ~AgentDiscovery();
    AgentDiscovery(const AgentDiscovery&) = delete;
    AgentDiscovery& operator=(const AgentDiscovery&) = delete;

    ConsoleState& state() { return state_; }
    ConsoleViewHandles& views() { return views_; }
    AgentSignalSubscriptions& subscriptions() { return subscriptions_; }

    // Runs work on a later turn of the calling thread's application (made when the
    // thread has none), only while this object lives. A refused post drops the work.
    void post(std::function<void()> work);

    // The console's handlers of the agent's nine signals (and of the log lines missed):
    // each posts its work. Log lines heard within kMonitorBatchMs of the last batch wait
    // for the next one, so that a flood reaches the monitor a frame's worth at a time.
    AgentSignalHandlers signalHandlers();
    // Appends the log lines waiting for their batch now, in order: before another line
    // of the console's own goes into the monitor.
    void flushLogLines();

    // The proxy browser's two signals. An appearance posts onAgentAppeared with the
    // instance's object path (an instance already gone posts nothing); a departure posts
    // onAgentLost, whichever object went.
    void onRemoteAppeared(const AgentInstancePointer& instance);
    void onRemoteDisappeared(const AgentInstancePointer& instance);

    // While the agent is marked not answering: a cheap call (tunIsOpen, which changes
    // nothing) every kAnswerCheckMs at most, each waiting kAnswerCheckTimeoutMs, until
    // one is answered or the agent goes. A stopped agent drops the call that timed out
    // and publishes nothing when it goes on; this is how the console hears it is back.
    static constexpr int kAnswerCheckMs = 250;
    static constexpr int kAnswerCheckTimeoutMs = 500;
    void askUntilAnswered();

private:
    void queueLogLine_(JxString line);
    void askAgain_(int delayMs);
    void askOnce_();

    ConsoleState& state_;
    ConsoleViewHandles& views_;
    AgentSignalSubscriptions subscriptions_;
    std::shared_ptr<int> alive_;
    std::vector<JxString> pendingLogLines_;
    std::chrono::steady_clock::time_point lastLogBatch_{};
    // An ask is under way or due: one chain of them at a time.
    bool asking_ = false;
};

// The agent domain's proxy browser (every name, strict types) under parent, its two
// signals connected to discovery. Its first scan runs before the connections exist: an
// agent already registered is left to the probe.
AgentBrowser* createAgentBrowser(AgentDiscovery& discovery, JxObject* parent);
// The repeating 3000 ms probe timer under parent, connected and started.
JxTimer* startAgentProbe(AgentDiscovery& discovery, JxObject* parent);

// The 3000 ms probe. Connected: an agent whose process is gone (or cannot be told) is
// lost. Not connected: an agent served by a live process at "vadazo/TarnelVpnAgent" is
// connected, whatever methods it serves (only the browser checks the interface). Can
// suspend.
void probeAgent(AgentDiscovery& discovery);

// Connects the agent serving objectPath unless one is connected: session proxy, console
// client, the nine subscriptions, the filtering push, the refreshes and the monitor line
// "Backend auto-connected: <path>". No live server there: nothing happens, nothing is
// logged. Can suspend.
void onAgentAppeared(AgentDiscovery& discovery, const JxString& objectPath);

// Drops the client and the proxy, resets the agent's tunnel, channel and counter state,
// refreshes and logs "Backend lost". The session, catalog and users stay as they were;
// so do the subscriptions, until the next agent replaces them.
void onAgentLost(ConsoleState& state, ConsoleViewHandles& views);

} // namespace jx
