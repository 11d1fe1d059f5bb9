// RegistryOps.h: the process-level registry operations: waking a process, announcing a
// registry change, the domains this process touched and the clean-up at exit.
//   jx::ipc::detail::notifyProcess(pid);
//   jx::ipc::detail::notifyRegistryChangedBestEffort_("vpn");
// Any thread. Best effort: nothing here reports or raises. What fails is logged as a
// warning under "jx.core.ipc.registry", once per kind and process (RegistryLog.h): a wake
// or an announcement that threw ("announcing a registry change of domain "vpn" failed:
// ..."); the exit clean-up logs nothing, since the logger may be gone.
//   RegistryNotify.cpp     notifyProcess, notifyRegistryChangedBestEffort_, dropNotifiers_
//   RegistryOps.cpp        the touched domains, the exit hooks, the clean-up, the reset
//   RegistryOwnState.cpp   this process's heartbeats and own entries (RegistryOwnState.h)
#pragma once
#include "core/types/JxString.h"

#include <cstdint>

namespace jx::ipc::detail {

// Sets the notify event of the process (opened by name for the instant of the call).
void notifyProcess(std::uint32_t pid);
// Publishes the tick on the domain's "__registryChanged__" signal of "__jx_ipc__".
void notifyRegistryChangedBestEffort_(const JxString& domain);

// Closes the registry-change channels (a publish in flight keeps its own reference). Each
// holds the notify events of the processes it woke last, ours among them: kept open
// until the process ends, such an event's file outlived it in the object folder.
void dropNotifiers_();

void rememberDomain_(const JxString& domain);
// Once per process: the atexit hook, then the console handler.
void installExitHooks_();
// Takes this process out of the apps entry of every touched domain (fast: try each
// table mutex once) and stops the apps heartbeats.
void cleanupProcessRegistrations_(bool fast);
// Ctrl-C, break, close, log-off, shut-down: clean up; always answers false, so the
// application's own handler still stops the loops.
bool consoleCleanupHandler_(std::uint32_t ctrlType);
// The exit hook: closes the heartbeats (no pass starts after it; the one under way is
// waited for, up to a few seconds) so none runs into static destruction, then cleans up.
void atExitCleanup_();
// Stops every heartbeat of the process for good; atExitCleanup_ runs it.
void closeHeartbeats_();
// How many subscribers heartbeats walked their whole table (tests).
std::uint64_t subscriberBeatWalks_() noexcept;

// Forgets every cached table, notifier, heartbeat record, own entry and touched domain
// (tests give every case a fresh object folder); running heartbeats are told to stop,
// the pass under way is waited for (up to a few seconds) and no later pass of theirs
// runs, so none writes into the next folder; closed heartbeats may start again.
void resetRegistryState_();

} // namespace jx::ipc::detail
