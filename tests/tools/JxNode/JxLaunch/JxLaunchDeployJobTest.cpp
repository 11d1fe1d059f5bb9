/*
 * Follows a deploy job from its id and staging folder through its phases to the final report, and
 * then checks the removal of its staging folder. The job is plain data that the launch functions
 * change in place, and its JSON forms are compared as whole documents, so an extra or missing key
 * fails a test. The removal test works on real files and links in the temporary folder.
 */
#include "JxNode/JxLaunch/JxLaunchDeployJob.h"

#include "core/types/JxJsonDocument.h"
#include "tools/JxNode/JxLaunch/JxLaunchTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace jx;

namespace {

std::string compactJob(const JxJsonObject& object)
{
    JxString out;
    JxJsonDocument::toJson(JxJsonValue(object), out, JxJsonDocument::Compact);
    return out;
}

// Expected text is parsed and written again by the same writer as the actual document, so spacing
// in the literals has no effect on the comparison.
std::string compactOf(const char* text)
{
    JxJsonDocument document;
    JxString error;
    EXPECT_TRUE(document.loadFromJson(text, error)) << error;
    return compactJob(document.root().asObject());
}

class JxLaunchDeployJob : public jx::test::LaunchTestFolder {};

TEST_F(JxLaunchDeployJob, IdAndStagingFolder)
{
    EXPECT_EQ(std::string(launch::makeDeployJobId(123456, 7)), "deploy-123456-7");
    EXPECT_EQ(std::string(launch::deployStagingDir("/srv/base", "deploy-1-2")), "/srv/base/_runlogs/_deploy/deploy-1-2");
    // A trailing slash on the base does not double the separator, and characters such as space and
    // colon in the id become underscores, so the id stays one folder name.
    EXPECT_EQ(std::string(launch::deployStagingDir("/srv/base/", "a b:c")), "/srv/base/_runlogs/_deploy/a_b_c");
}

TEST_F(JxLaunchDeployJob, DocumentsThroughALifetime)
{
    launch::DeployJob job;
    job.jobId = "deploy-5-1";
    job.deploymentId = "d";
    // The accepted reply leaves out deploymentId even though the job has one; the full report
    // further down includes it.
    EXPECT_EQ(compactJob(launch::deployAcceptedJson(job)),
              compactOf(R"({"jobId":"deploy-5-1","ok":true,"phase":"queued","status":"queued"})"));

    launch::setDeployJobPhase(job, "starting", "running");
    // An empty status changes the phase alone, so "running" from the call before must survive.
    launch::setDeployJobPhase(job, "replacing_artifacts", "");
    EXPECT_EQ(std::string(job.status), "running");
    EXPECT_EQ(std::string(job.phase), "replacing_artifacts");

    launch::MutationResult result;
    result.impactedUnits = {"node:n/a"};
    result.replacedFiles = {"/r/a"};
    result.skippedFiles = {"/r/b"};
    // Works on a copy, so that the three endings below start from the same running job.
    launch::DeployJob failed = job;
    launch::finishDeployJob(failed, result, false, "failed to start managed node: node:n/a");
    EXPECT_EQ(compactJob(launch::deployJobJson(failed)),
              compactOf(R"({"deploymentId":"d","errors":["failed to start managed node: node:n/a"],)"
                        R"("impactedUnits":["node:n/a"],"jobId":"deploy-5-1","phase":"failed",)"
                        R"("replacedFiles":["/r/a"],"skippedFiles":["/r/b"],"status":"failed"})"));
    launch::DeployJob silent = job;
    // A failure without a text adds no blank entry to errors.
    launch::finishDeployJob(silent, result, false, "");
    EXPECT_TRUE(silent.errors.empty());
    launch::DeployJob succeeded = job;
    // On success the error text is dropped, and the empty result still yields empty arrays in the
    // document, not missing keys.
    launch::finishDeployJob(succeeded, {}, true, "ignored");
    EXPECT_EQ(compactJob(launch::deployJobJson(succeeded)),
              compactOf(R"({"deploymentId":"d","errors":[],"impactedUnits":[],"jobId":"deploy-5-1",)"
                        R"("phase":"completed","replacedFiles":[],"skippedFiles":[],"status":"succeeded"})"));
}

TEST_F(JxLaunchDeployJob, StagingRemovalDoesNotFollowLinks)
{
    const std::string outside = makeFolder(dir_ + "/outside");
    std::ofstream(outside + "/keep") << "k";
    std::filesystem::create_directories(dir_ + "/staging/uploads");
    std::ofstream(dir_ + "/staging/uploads/0_app") << "x";
    // The link sits inside the folder to be deleted. Removal must delete the link itself;
    // following it would take outside/keep along.
    std::filesystem::create_directory_symlink(outside, dir_ + "/staging/uploads/link");
    launch::DeployJob job;
    JxString error;
    EXPECT_TRUE(launch::removeDeployStaging(job, error)); // no staging folder set
    job.stagingDir = dir_ + "/staging";
    ASSERT_TRUE(launch::removeDeployStaging(job, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/staging"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep"));
    EXPECT_TRUE(launch::removeDeployStaging(job, error)); // already gone
}

} // namespace
