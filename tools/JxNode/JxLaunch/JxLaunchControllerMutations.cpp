// JxLaunchControllerMutations.cpp: the control API's mutation routes: replacing the
// desired state, and deploy jobs that are accepted now and run on a later loop turn.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"
#include "JxNode/JxLaunch/JxLaunchDeployManifest.h"

#include "core/os/Time.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxJsonValue.h"

namespace jx::launch {
namespace {

constexpr const char* kBusy = "another mutation is already running";

} // namespace

bool JxLaunchController::requireConfigFile_(JxHttpContext& context)
{
    if (!configFilePath_.empty())
        return true;
    sendErrorJson(context, 403, "mutations require startup with --config_file");
    return false;
}

void JxLaunchController::handlePutState_(JxHttpContext& context)
{
    if (!requireConfigFile_(context))
        return;
    if (mutationInProgress_) {
        sendErrorJson(context, 409, kBusy);
        return;
    }
    JxJsonValue body;
    std::string parseError;
    if (!context.parseJsonBody(body, parseError) || !body.isObject()) {
        sendErrorJson(context, 400, "invalid JSON object: " + JxString(parseError));
        return;
    }

    MutationResult result;
    JxString error;
    int status = 500;
    mutationInProgress_ = true;
    const bool applied = applyDesiredState_(body.asObject(), {}, result, error, status, JxString());
    mutationInProgress_ = false;
    if (!applied) {
        sendErrorJson(context, status, error);
        return;
    }
    JxJsonObject answer = okJson();
    answer["desiredState"] = JxJsonValue(stripControlToken(desiredState_));
    answer["impactedUnits"] = JxJsonValue(toJsonStringArray(result.impactedUnits));
    answer["replacedFiles"] = JxJsonValue(toJsonStringArray(result.replacedFiles));
    answer["skippedFiles"] = JxJsonValue(toJsonStringArray(result.skippedFiles));
    context.sendJson(JxJsonValue(answer), 200);
}

void JxLaunchController::handlePostDeploy_(JxHttpContext& context)
{
    if (!requireConfigFile_(context))
        return;
    if (mutationInProgress_) {
        sendErrorJson(context, 409, kBusy);
        return;
    }
    if (context.request == nullptr || !context.request->isMultipart) {
        sendErrorJson(context, 400, "multipart/form-data is required");
        return;
    }
    DeployJob job;
    JxString error;
    if (!queueDeploy_(*context.request, job, error)) {
        JxString ignored;
        (void)removeDeployStaging(job, ignored);
        sendErrorJson(context, 400, error);
        return;
    }
    mutationInProgress_ = true;
    const JxString jobId = job.jobId;
    context.sendJson(JxJsonValue(deployAcceptedJson(job)), 202);
    deployJobs_[jobId] = std::move(job);
    // The answer reaches the session before the job starts.
    const std::uint64_t serial = this->serial();
    JxTimer::singleShot(0, [this, serial, jobId] {
        if (JxObject::isAlive(this, serial))
            runDeployJob_(jobId);
    });
}

bool JxLaunchController::queueDeploy_(const JxHttpRequest& request, DeployJob& job, JxString& error)
{
    job = DeployJob();
    job.jobId = makeDeployJobId(jx::os::tickMs(), nextJobNumber_++);
    job.stagingDir = deployStagingDir(baseDir_, job.jobId);
    return stageDeployUpload(request.multipartParts, job, error);
}

void JxLaunchController::runDeployJob_(const JxString& jobId)
{
    if (deployJobs_.count(jobId) == 0) {
        mutationInProgress_ = false;
        return;
    }
    setJobPhase_(jobId, "starting", "running");
    // Copies: the job's record changes while it runs (its phases).
    const JxJsonObject next = deployJobs_[jobId].desiredState;
    const std::vector<DeployArtifact> artifacts = deployJobs_[jobId].artifacts;
    MutationResult result;
    JxString error;
    int status = 500;
    const bool applied = applyDesiredState_(next, artifacts, result, error, status, jobId);

    DeployJob& job = deployJobs_[jobId];
    finishDeployJob(job, result, applied, error);
    JxString ignored;
    (void)removeDeployStaging(job, ignored); // the staged files and the backups beside them
    mutationInProgress_ = false;
}

void JxLaunchController::handleGetDeployJob_(JxHttpContext& context)
{
    JxString jobId;
    if (context.request != nullptr) {
        const auto param = context.request->pathParams.find("jobId");
        if (param != context.request->pathParams.end())
            jobId = param->second;
    }
    const auto job = jobId.empty() ? deployJobs_.end() : deployJobs_.find(jobId);
    if (job == deployJobs_.end()) {
        sendErrorJson(context, 404, "deploy job not found");
        return;
    }
    context.sendJson(JxJsonValue(deployJobJson(job->second)), 200);
}

} // namespace jx::launch
