// JxLaunchControllerMutations.cpp: replacing the desired state and deploy jobs, one
// mutation at a time.
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "JxNode/JxLaunch/JxLaunchAuth.h"

namespace jx::launch {

void JxLaunchController::handlePutState_(JxHttpContext& context)
{
    sendErrorJson(context, 501, "not available in this build");
}

void JxLaunchController::handlePostDeploy_(JxHttpContext& context)
{
    sendErrorJson(context, 501, "not available in this build");
}

void JxLaunchController::handleGetDeployJob_(JxHttpContext& context)
{
    sendErrorJson(context, 501, "not available in this build");
}

} // namespace jx::launch
