// JxLaunchController.h: the centre of JxLaunch: the desired state, the live units built
// from it, the control API's HTTP server and the launcher-wide shutdown.
//   auto* controller = new jx::launch::JxLaunchController(&app, desired, baseDir, configPath, sys,
//                                                         durationMs, preferExe, bind, port, token, root);
//   controller->setLifetimeGuard(guard.get());
//   if (!controller->start(error)) return 3;
// Main thread of the launcher only; the HTTP server dispatches its routes inline there.
// The control API's routes live in files of their own and call the members below.
#pragma once
#include "JxNode/JxLaunch/JxLaunchDeployFiles.h"
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchDocuments.h"
#include "JxNode/JxLaunch/JxLaunchLogStream.h"
#include "JxNode/JxLaunch/JxLaunchReaper.h"
#include "JxNode/JxLaunch/JxLaunchFileWorker.h"
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"
#include "JxNode/JxLaunch/JxLaunchUnits.h"

#include "core/io/http/JxHttpServer.h"
#include "core/object/JxObject.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace jx {
class JxCoreApplication;
class JxHttpContext;
}

namespace jx::launch {

class JxLaunchLifetimeGuard;

class JxLaunchController : public JxObject {
    JX_OBJECT(JxLaunchController, JxObject)

public:
    // Stores the settings (the desired state without its token fields, an empty bind as
    // "127.0.0.1"). Starts nothing: no unit, no listener.
    JxLaunchController(JxCoreApplication* application, const JxJsonObject& desiredState, const JxString& baseDir,
                       const JxString& configFilePath, const JxString& sys, int durationMs, bool preferExe,
                       const JxString& bindAddress, std::uint16_t port, const JxString& token,
                       JxObject* parent = nullptr);
    // Does not stop the units: they are children and stop their children as they go.
    ~JxLaunchController() override;

    // Plans the units of the desired state, starts the control listener (a port that
    // cannot be bound starts no unit), then every unit. False with the first failure's
    // text; what was started is stopped again.
    [[nodiscard]] bool start(JxString& error);
    // Before start, from outside the loop only (the launcher's main): start turns the
    // loop once after each unit it starts, so the control API answers during a long
    // start-up; mutations answer 409 until every unit is up.
    void setServeWhileStarting(bool serve) noexcept { serveWhileStarting_ = serve; }
    // Stops every live unit (no restarts afterwards); the entries stay. May run again.
    // Every child gets its SIGTERM at once and goes to the stop reaper, which ends them
    // side by side on the loop's events: this returns at once.
    void stopAll();
    // The launcher is ending: from now on no unit starts, so a change whose files were
    // still being written when the loop ended cannot start units after stopAll.
    void beginShutdown() noexcept { shutdownRequested_ = true; }
    // Stops handed to the reaper that have not ended yet.
    bool stopsPending() const noexcept { return reaper_.pendingCount() != 0; }
    // After the loop has ended: turns it by hand until every stop has ended, and a
    // mutation under way has finished its file steps or put them back (no config file of
    // one state beside the files of another).
    void finishStops();
    // Handed to every unit created from now on and to the live ones; null for none. Set
    // it to null before the guard goes.
    void setLifetimeGuard(JxLaunchLifetimeGuard* guard);

    const std::map<JxString, ManagedUnit>& liveUnits() const noexcept { return liveUnits_; }
    const JxJsonObject& desiredState() const noexcept { return desiredState_; }
    const JxString& baseDir() const noexcept { return baseDir_; }
    const JxString& configFilePath() const noexcept { return configFilePath_; }
    const JxString& sys() const noexcept { return sys_; }
    int durationMs() const noexcept { return durationMs_; }
    bool preferExe() const noexcept { return preferExe_; }
    const JxString& bindAddress() const noexcept { return bindAddress_; }
    std::uint16_t port() const noexcept { return port_; }
    bool shutdownRequested() const noexcept { return shutdownRequested_; }
    JxHttpServer& httpServer() noexcept { return server_; }
    const StateDocumentCache& stateDocumentCache() const noexcept { return stateCache_; }

private:
    // The tests' friend: the mutation handlers without the route table, the apply steps
    // and the clean-exit callback on their own.
    friend struct JxLaunchControllerTestAccess;

    // The clean-exit callback of every unit: the first call schedules the shutdown
    // (stopAll and the loop's end) on a later turn; later calls do nothing.
    void requestGlobalShutdown_(const JxString& runtimeId, int exitCode);

    // The apply steps shared by the start and the control API's mutations.
    // Starts the selected keys of the plan, in plan order, that are not live yet; the
    // first failure ends the call (units started before it stay live).
    [[nodiscard]] bool startManagedUnits_(const std::map<JxString, DesiredUnit>& plan,
                                          const std::vector<JxString>& order,
                                          const std::vector<JxString>& selection, JxString& error);
    // Stops the live units of the keys and disposes of them; then runs on the loop once
    // their children have all ended.
    void stopManagedUnits_(const std::vector<JxString>& keys, std::function<void()> then);

    [[nodiscard]] bool startControlListener_(JxString& error);

    // The control API. The route table, the read-only routes and the log stream are in
    // JxLaunchControllerRoutes.cpp; the mutations (state replacement, deploy jobs) in
    // JxLaunchControllerMutations.cpp.
    void registerRoutes_();
    // The answer goes to reply, on a later turn when units must stop or the config file
    // be written first.
    void handlePutState_(const JxHttpRequest& request, std::function<void(JxHttpResponse)> reply);
    // The upload is staged on the file worker; the 202 follows once it is.
    void handlePostDeploy_(const JxHttpRequest& request, std::function<void(JxHttpResponse)> reply);
    void handleGetDeployJob_(JxHttpContext& context);

    // Read-only routes and the log stream (JxLaunchControllerRoutes.cpp).
    void handleHelp_(JxHttpContext& context);
    void handleHelpTopic_(JxHttpContext& context);
    void handleGetState_(JxHttpContext& context);
    void handleLogStream_(JxHttpContext& context);
    void installLogTap_();
    ControlApiInfo controlApiInfo_() const;

public:
    // The tap on the process logger and the stream clients; the tap is installed only
    // when a control port is configured.
    JxLaunchLogStream& logStream() noexcept { return *logStream_; }

private:
    // Made before the routes, gone before the other members: the destructor removes the
    // tap and closes the stream clients first.
    std::unique_ptr<JxLaunchLogStream> logStream_;

    JxCoreApplication* application_;
    JxJsonObject desiredState_; // replaced through replaceDesiredState_ only
    std::uint64_t desiredGeneration_ = 0; // counts the replacements, for the state cache
    // Counts the changes of the live units (one came or went, a child started or ended),
    // for the state cache; every such change passes noteLiveUnitsChanged_.
    std::uint64_t liveGeneration_ = 0;
    void noteLiveUnitsChanged_() noexcept { ++liveGeneration_; }
    StateDocumentCache stateCache_;
    JxString baseDir_;
    JxString configFilePath_;
    JxString sys_;
    int durationMs_;
    bool preferExe_;
    JxString bindAddress_;
    std::uint16_t port_;
    JxString token_;
    JxHttpServer server_; // 404 to everything until the routes are registered
    LaunchConfigFolder configFolder_;
    JxLaunchLifetimeGuard* guard_ = nullptr;
    std::map<JxString, ManagedUnit> liveUnits_;
    JxLaunchReaper reaper_; // the stops of units deleted while their child ran
    bool shutdownRequested_ = false;
    bool serveWhileStarting_ = false;

    // The mutations, one at a time: replacing the desired state (JxLaunchApplyState.cpp)
    // and deploy jobs (JxLaunchControllerMutations.cpp).
public:
    bool mutationInProgress() const noexcept { return mutationInProgress_; }
    // Every job accepted since the start, by id; never removed.
    const std::map<JxString, DeployJob>& deployJobs() const noexcept { return deployJobs_; }

private:
    // How a replacement ended: applied, or the first error and the status to answer
    // (400, 403, 500 or 507).
    using ApplyDone =
        std::function<void(bool applied, const MutationResult& result, const JxString& error, int status)>;
    struct ApplyRun;
    // Applies a whole next desired state, with a deploy's files: validates it, stops the
    // units it touches, replaces the files, writes the config file, starts those units
    // again. A failed step after the stop puts files, config file and units back. done
    // runs once: at once when the state is refused or changes nothing, else on a later
    // turn (the files are written on the file worker).
    void applyDesiredState_(const JxJsonObject& next, const std::vector<DeployArtifact>& artifacts,
                            const JxString& jobId, ApplyDone done);
    void replaceAfterStop_(const std::shared_ptr<ApplyRun>& run, bool differs);
    // After the files: writes the config file when the state differs.
    void persistAfterReplace_(const std::shared_ptr<ApplyRun>& run, bool differs);
    // After the files and the config file: starts the units of the next state, or on a
    // failed start puts the old state back.
    void startAfterPersist_(const std::shared_ptr<ApplyRun>& run, bool persisted);
    // A failed step before the start: the old files and units come back.
    void restoreAfterFailure_(const std::shared_ptr<ApplyRun>& run, const JxString& error, int status);
    // 403 "mutations require startup with --config_file" without a config file.
    [[nodiscard]] bool requireConfigFile_(JxHttpContext& context);
    // Writes the config file off the loop; then runs on the loop once it is durable (or
    // failed: the old file stays), at once without a config path.
    void persistDesiredState_(const JxJsonObject& state, JxLaunchFileWorker::Done then);
    void replaceDesiredState_(JxJsonObject state);
    // Puts the run's replaced files back on the file worker, then logs what could not be
    // put back and runs then on the loop; never fails further.
    void rollbackArtifacts_(const std::shared_ptr<ApplyRun>& run, std::function<void()> then);
    // Nothing for an empty or unknown job id; an empty status keeps the old one.
    void setJobPhase_(const JxString& jobId, const JxString& phase, const JxString& status);
    void runDeployJob_(const JxString& jobId);

    std::map<JxString, DeployJob> deployJobs_;
    std::uint64_t nextJobNumber_ = 1;
    bool mutationInProgress_ = false;
    // Last: gone first, waiting for the file work handed over; what was to follow it is
    // dropped.
    JxLaunchFileWorker fileWorker_;
};

} // namespace jx::launch
