// AgentSignalHandlers.h: the console's side of the agent's nine published signals: one
// callable per signal, and the subscriptions that call them.
//   AgentSignalHandlers handlers;
//   handlers.logLine = [](JxString line) { show(line); };
//   AgentSignalSubscriptions subscriptions; // owned by whoever owns what handlers capture
//   subscribeAgentSignals(subscriptions, "vadazo", "vadazo/TarnelVpnAgent", handlers);
// Main thread: subscribe, replace and disconnect on the thread whose loop delivers (the
// members run there, inside the delivery, so a member that touches console state posts).
#pragma once
#include "core/ipc/SignalSubscription.h"
#include "core/types/JxString.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace jx {

// The member names are the signals' names on the wire; an empty member drops its signal.
// logLinesMissed is no signal of its own: it hears of the "logLine" values published
// while the console was not looking, since only the newest waits for it.
struct AgentSignalHandlers {
    std::function<void(JxString)> logLine;
    std::function<void(int, int, int)> stats; // rx, tx, drop
    std::function<void(bool, JxString)> tunState;
    std::function<void(int, JxString)> wsState;
    std::function<void(JxString, bool)> clientConfigState;
    std::function<void(JxString, JxString, JxString)> assignedNetworkState;
    std::function<void(JxString)> authState;         // JSON text
    std::function<void(JxString)> vpnCatalogState;   // JSON text
    std::function<void(JxString)> vpnEndpointsState; // JSON text
    // How many lines were overwritten unseen, called just before the logLine call of the
    // line after them, and only when there were any.
    std::function<void(std::uint64_t)> logLinesMissed;
};

// The nine subscriptions, one per signal in the record's order. Whoever owns the state
// that the handlers capture owns this too, and disconnects it before that state goes:
// the destructor disconnects whatever is still connected.
class AgentSignalSubscriptions {
public:
    static constexpr std::size_t kCount = 9;

    AgentSignalSubscriptions() = default;
    ~AgentSignalSubscriptions();
    AgentSignalSubscriptions(const AgentSignalSubscriptions&) = delete;
    AgentSignalSubscriptions& operator=(const AgentSignalSubscriptions&) = delete;

    // Idempotent; no handler runs after it returns.
    void disconnectAll();
    // How many of the nine are subscribed.
    std::size_t connectedCount() const;

private:
    friend void subscribeAgentSignals(AgentSignalSubscriptions&, const JxString&, const JxString&,
                                      const AgentSignalHandlers&);
    std::array<ipc::SignalSubscription, kCount> slots_;
};

// The signals' names in the record's order.
const std::array<const char*, AgentSignalSubscriptions::kCount>& agentSignalNames();

// (Re)subscribes the nine signals of {domain, objectPath}: each slot's old subscription
// is disconnected and replaced by one whose callable holds its own copy of handlers
// (later changes to handlers reach nothing). Every signal but "logLine" delivers its
// current value once at subscription. A signal that cannot be followed (a section of
// another type under that name, a name too long) is logged and left empty; the others
// are subscribed all the same.
void subscribeAgentSignals(AgentSignalSubscriptions& subscriptions, const JxString& domain,
                           const JxString& objectPath, const AgentSignalHandlers& handlers);

} // namespace jx
