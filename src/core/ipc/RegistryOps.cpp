#include "core/ipc/RegistryOps.h"

#include "core/ipc/RegistryLocked.h"
#include "core/ipc/RegistryOwnState.h"
#include "core/os/ConsoleSignals.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace jx::ipc::detail {
namespace {

void logCaughtText(RegistryFailure kind, const char* what, const JxString* domain) noexcept
{
    try {
        JxString text(what);
        if (domain != nullptr) {
            text += " of domain \"" + *domain + "\"";
        }
        text += " failed";
        try {
            throw;
        } catch (const std::exception& e) {
            logRegistryFailure_(kind, text + ": " + e.what());
        } catch (...) {
            logRegistryFailure_(kind, text);
        }
    } catch (...) {
    }
}

} // namespace

void logCaught(RegistryFailure kind, const TableUse& use) noexcept
{
    logCaughtText(kind, use.operation, &use.domain);
}

void logCaught(RegistryFailure kind, const char* what) noexcept
{
    logCaughtText(kind, what, nullptr);
}

void rememberDomain_(const JxString& domain)
{
    installExitHooks_();
    std::lock_guard lock(appsBeats().lock);
    touchedDomains().insert(domain);
}

void installExitHooks_()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Opened first, so what the table needs outlives the atexit hook.
        (void)AppsTable::open();
        std::atexit(&atExitCleanup_);
        try {
            os::addConsoleHandler(&consoleCleanupHandler_);
        } catch (...) {
        }
    });
}

void cleanupProcessRegistrations_(bool fast)
{
    std::vector<JxString> domains;
    {
        std::lock_guard lock(appsBeats().lock);
        domains.assign(touchedDomains().begin(), touchedDomains().end());
    }
    // The heartbeats stop first: one running on another thread between the removal and
    // the stop would put the process back into the entry it just left.
    stopBeats(appsBeats(), false);
    for (const JxString& domain : domains) {
        AppsTable::removeProcess(domain, fast ? LockMode::Try : LockMode::Wait);
    }
}

bool consoleCleanupHandler_(std::uint32_t ctrlType)
{
    switch (ctrlType) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
        try {
            cleanupProcessRegistrations_(true);
        } catch (...) {
        }
        break;
    default:
        break;
    }
    return false;
}

void closeHeartbeats_()
{
    stopBeats(appsBeats(), false);
    stopBeats(registryBeats(), false);
    stopBeats(subscribersBeats(), false);
    PassGate& gate = passGate();
    std::unique_lock lock(gate.mutex);
    gate.closed = true;
    (void)gate.idle.wait_for(lock, kPassDrainLimit, [&] { return gate.running == 0; });
}

std::uint64_t subscriberBeatWalks_() noexcept
{
    return subscriberBeatWalkCount();
}

void atExitCleanup_()
{
    try {
        closeHeartbeats_();
        cleanupProcessRegistrations_(true);
        // What the process still holds goes, so that a last holder's files go with it: a
        // named object ends with its last holder, and one made later under its name must
        // start afresh rather than find this process's state.
        dropNotifiers_();
        resetTableCaches_();
    } catch (...) {
        // Nothing to tell at exit: the logger may be gone.
    }
}

void resetRegistryState_()
{
    {
        PassGate& gate = passGate();
        std::unique_lock lock(gate.mutex);
        ++gate.generation;
        (void)gate.idle.wait_for(lock, kPassDrainLimit, [&] { return gate.running == 0; });
    }
    dropNotifiers_();
    stopBeats(appsBeats(), true);
    stopBeats(registryBeats(), true);
    stopBeats(subscribersBeats(), true);
    {
        OwnEntries& own = ownEntries();
        std::lock_guard lock(own.lock);
        own.channels.clear();
        own.subscriptions.clear();
        own.beatMemos.clear();
    }
    {
        PassGate& gate = passGate();
        std::lock_guard lock(gate.mutex);
        gate.closed = false;
    }
    {
        std::lock_guard lock(appsBeats().lock);
        touchedDomains().clear();
    }
    resetTableCaches_();
}

} // namespace jx::ipc::detail
