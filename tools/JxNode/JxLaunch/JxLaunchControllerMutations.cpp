// JxLaunchControllerMutations.cpp: the control API's mutation routes: replacing the
// desired state, and deploy jobs that are accepted now and run on a later loop turn.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"
#include "JxNode/JxLaunch/JxLaunchDeployManifest.h"

#include "core/os/Time.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxJsonValue.h"

#include <cstring>
#include <string>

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

void JxLaunchController::handlePutState_(const JxHttpRequest& request, std::function<void(JxHttpResponse)> reply)
{
    JxHttpContext context(request);
    const auto answerNow = [&] { reply(std::move(context.response)); };
    if (!requireConfigFile_(context)) {
        answerNow();
        return;
    }
    if (mutationInProgress_) {
        sendErrorJson(context, 409, kBusy);
        answerNow();
        return;
    }
    // The parser drops NUL bytes; no JSON text holds one, so say so instead of what the
    // rest parses to ("Unexpected end of JSON input" for a body of zeros).
    const char* data = request.body.constData();
    const std::uint64_t size = request.body.isNull() ? 0 : request.body.size();
    if (const void* nul = size == 0 ? nullptr : std::memchr(data, '\0', size)) {
        const auto index = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
        sendErrorJson(context, 400,
                      "invalid JSON object: body holds a NUL byte (index " + JxString(std::to_string(index)) + ")");
        answerNow();
        return;
    }
    JxJsonValue body;
    std::string parseError;
    if (!context.takeJsonBody(body, parseError) || !body.isObject()) {
        sendErrorJson(context, 400, "invalid JSON object: " + JxString(parseError));
        answerNow();
        return;
    }

    mutationInProgress_ = true;
    const std::uint64_t serial = this->serial();
    applyDesiredState_(body.asObject(), {}, JxString(),
                       [this, serial, reply = std::move(reply)](bool applied, const MutationResult& result,
                                                                const JxString& error, int status) {
                           if (!JxObject::isAlive(this, serial))
                               return;
                           mutationInProgress_ = false;
                           const JxHttpRequest none;
                           JxHttpContext answer(none);
                           if (!applied) {
                               sendErrorJson(answer, status, error);
                           } else {
                               JxJsonObject document = okJson();
                               document["desiredState"] = JxJsonValue(stripControlToken(desiredState_));
                               document["impactedUnits"] = JxJsonValue(toJsonStringArray(result.impactedUnits));
                               document["replacedFiles"] = JxJsonValue(toJsonStringArray(result.replacedFiles));
                               document["skippedFiles"] = JxJsonValue(toJsonStringArray(result.skippedFiles));
                               answer.sendJson(JxJsonValue(std::move(document)), 200);
                           }
                           reply(std::move(answer.response));
                       });
}

void JxLaunchController::handlePostDeploy_(const JxHttpRequest& request, std::function<void(JxHttpResponse)> reply)
{
    JxHttpContext context(request);
    const auto refuse = [&](int status, const JxString& error) {
        sendErrorJson(context, status, error);
        reply(std::move(context.response));
    };
    if (!requireConfigFile_(context)) {
        reply(std::move(context.response));
        return;
    }
    if (mutationInProgress_) {
        refuse(409, kBusy);
        return;
    }
    if (!request.isMultipart) {
        refuse(400, "multipart/form-data is required");
        return;
    }
    // Held from here: a second mutation meanwhile gets 409, as during the job itself.
    mutationInProgress_ = true;
    const auto job = std::make_shared<DeployJob>();
    job->jobId = makeDeployJobId(jx::os::tickMs(), nextJobNumber_++);
    job->stagingDir = deployStagingDir(baseDir_, job->jobId);
    // The copies and hashes of the parts run on the file worker, on the parts' own copy
    // (the spooled ones are files: only their names are copied); the answer follows once
    // the upload is staged.
    fileWorker_.run(
        [job, parts = request.multipartParts](JxString& error) {
            if (stageDeployUpload(parts, *job, error))
                return true;
            JxString ignored;
            (void)removeDeployStaging(*job, ignored);
            return false;
        },
        [this, serial = this->serial(), job, reply = std::move(reply)](bool staged, const JxString& error) {
            if (!JxObject::isAlive(this, serial))
                return;
            const JxHttpRequest none;
            JxHttpContext answer(none);
            if (!staged) {
                mutationInProgress_ = false;
                sendErrorJson(answer, 400, error);
                reply(std::move(answer.response));
                return;
            }
            const JxString jobId = job->jobId;
            answer.sendJson(JxJsonValue(deployAcceptedJson(*job)), 202);
            deployJobs_[jobId] = std::move(*job);
            reply(std::move(answer.response));
            // The answer reaches the session before the job starts.
            JxTimer::singleShot(0, [this, serial, jobId] {
                if (JxObject::isAlive(this, serial))
                    runDeployJob_(jobId);
            });
        });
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
    const std::uint64_t serial = this->serial();
    applyDesiredState_(next, artifacts, jobId,
                       [this, serial, jobId](bool applied, const MutationResult& result, const JxString& error, int) {
                           if (!JxObject::isAlive(this, serial))
                               return;
                           // The staged files and the backups beside them: the unlink of a
                           // large upload is file work too. The next mutation waits for it,
                           // so the job reads as finished only then: a client that sees it
                           // done and sends the next mutation is not refused as busy.
                           DeployJob staged;
                           staged.stagingDir = deployJobs_[jobId].stagingDir;
                           fileWorker_.run(
                               [staged](JxString& removeError) { return removeDeployStaging(staged, removeError); },
                               [this, serial, jobId, applied, result, error](bool, const JxString&) {
                                   if (!JxObject::isAlive(this, serial))
                                       return;
                                   finishDeployJob(deployJobs_[jobId], result, applied, error);
                                   mutationInProgress_ = false;
                               });
                       });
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
