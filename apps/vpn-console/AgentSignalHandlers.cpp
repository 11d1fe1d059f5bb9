/*
 * Connects the console's handlers to the agent's nine signals and keeps the resulting
 * subscriptions in a fixed set of slots. Names and slots share one order, so an index picks both.
 * Each connect first frees its slot, which lets a new agent take over from the last, and a signal
 * that cannot be opened is logged without stopping the others. State signals deliver what was
 * published earlier; log lines start from now and report their gaps.
 */
#include "vpn-console/AgentSignalHandlers.h"

#include "core/ipc/IpcNames.h"
#include "core/ipc/Signal.h"
#include "core/log/JxLog.h"

#include <exception>
#include <utility>

namespace jx {
namespace {

constexpr const char* kAgentLog = "jx.console.agent";

// Opens the typed signal only for the connect: the subscription keeps what it needs.
template <class... Args, class Connect>
void subscribeWith_(ipc::SignalSubscription& slot, const ipc::ObjectAddress& address, const char* name,
                    Connect connect)
{
    // Done before the attempt, so after a failure the slot is empty instead of still following the
    // previous agent.
    slot.disconnect();
    try {
        ipc::Signal<Args...> signal(&address, name);
        slot = connect(signal);
    } catch (const std::exception& e) {
        JX_LOG_WARNING(kAgentLog) << "agent signal " << name << " of " << address.object
                                  << " not followed: " << e.what();
    }
}

// The argument types are deduced from the handler member: stats, which takes three ints, opens a
// Signal<int, int, int>. Changing a handler's signature therefore changes the signal type that is
// opened.
template <class... Args>
void subscribeOne_(ipc::SignalSubscription& slot, const ipc::ObjectAddress& address, const char* name,
                   std::function<void(Args...)> AgentSignalHandlers::*member, const AgentSignalHandlers& handlers,
                   bool drainAtStart)
{
    subscribeWith_<Args...>(slot, address, name, [&](ipc::Signal<Args...>& signal) {
        // The callback keeps its own copy of all the handlers, so the caller may pass a temporary,
        // as onAgentAppeared does.
        return signal.connect(
            [copy = handlers, member](Args... values) {
                const std::function<void(Args...)>& call = copy.*member;
                if (call) {
                    call(values...); // the member gets its own copies
                }
            },
            drainAtStart, 0);
    });
}

// "logLine" counts what it missed: its lines are a history, and a gap in it is told.
void subscribeLogLine_(ipc::SignalSubscription& slot, const ipc::ObjectAddress& address, const char* name,
                       const AgentSignalHandlers& handlers)
{
    subscribeWith_<JxString>(slot, address, name, [&](ipc::Signal<JxString>& signal) {
        return signal.connectCountingMissed(
            [copy = handlers](std::uint64_t missed, JxString line) {
                // The gap is reported before the line that revealed it, so a marker can be placed
                // where the lines are missing. With missed at 0 only the line is passed on.
                if (missed > 0 && copy.logLinesMissed) {
                    copy.logLinesMissed(missed);
                }
                if (copy.logLine) {
                    copy.logLine(std::move(line));
                }
            },
            false, 0);
    });
}

} // namespace

// The callbacks may point at objects owned elsewhere, so the subscriptions must not outlive their
// owner.
AgentSignalSubscriptions::~AgentSignalSubscriptions()
{
    disconnectAll();
}

void AgentSignalSubscriptions::disconnectAll()
{
    for (ipc::SignalSubscription& slot : slots_) {
        slot.disconnect();
    }
}

// Counts the slots registered at this moment: if two of the nine could not be followed, the result
// is 7.
std::size_t AgentSignalSubscriptions::connectedCount() const
{
    std::size_t n = 0;
    for (const ipc::SignalSubscription& slot : slots_) {
        n += slot.registered() ? 1 : 0;
    }
    return n;
}

// The order is a contract with subscribeAgentSignals, which pairs names[i] with slots[i] and a
// handler by position. Moving a name without its line there would attach a handler to the wrong
// signal.
const std::array<const char*, AgentSignalSubscriptions::kCount>& agentSignalNames()
{
    static constexpr std::array<const char*, AgentSignalSubscriptions::kCount> names = {
        "logLine",
        "stats",
        "tunState",
        "wsState",
        "clientConfigState",
        "assignedNetworkState",
        "authState",
        "vpnCatalogState",
        "vpnEndpointsState",
    };
    return names;
}

void subscribeAgentSignals(AgentSignalSubscriptions& subscriptions, const JxString& domain,
                           const JxString& objectPath, const AgentSignalHandlers& handlers)
{
    const ipc::ObjectAddress address{domain, objectPath};
    const auto& names = agentSignalNames();
    auto& slots = subscriptions.slots_;
    // A log line published before we came is history, not state: it is not replayed.
    subscribeLogLine_(slots[0], address, names[0], handlers);
    // From here on the signals carry state, so the last argument is true: a console that starts
    // after the agent learns the current values without waiting for the next change.
    subscribeOne_(slots[1], address, names[1], &AgentSignalHandlers::stats, handlers, true);
    subscribeOne_(slots[2], address, names[2], &AgentSignalHandlers::tunState, handlers, true);
    subscribeOne_(slots[3], address, names[3], &AgentSignalHandlers::wsState, handlers, true);
    subscribeOne_(slots[4], address, names[4], &AgentSignalHandlers::clientConfigState, handlers, true);
    subscribeOne_(slots[5], address, names[5], &AgentSignalHandlers::assignedNetworkState, handlers, true);
    subscribeOne_(slots[6], address, names[6], &AgentSignalHandlers::authState, handlers, true);
    subscribeOne_(slots[7], address, names[7], &AgentSignalHandlers::vpnCatalogState, handlers, true);
    subscribeOne_(slots[8], address, names[8], &AgentSignalHandlers::vpnEndpointsState, handlers, true);
}

} // namespace jx
