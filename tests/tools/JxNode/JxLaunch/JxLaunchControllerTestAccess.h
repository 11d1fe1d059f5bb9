// JxLaunchControllerTestAccess.h: the controller's friend in the tests: its mutation
// handlers without the route table (no bearer check), its apply steps and its clean-exit
// callback, each on its own.
//   launch::JxLaunchControllerTestAccess::putState(*controller_, context);
//   launch::JxLaunchControllerTestAccess::stopManagedUnits(*controller_, keys, [&] { stopped = true; });
// The controller's thread (the test's application owner).
#pragma once
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "core/io/http/JxHttpContext.h"

#include <functional>
#include <map>
#include <vector>

namespace jx::launch {

struct JxLaunchControllerTestAccess {
    // The answer goes to reply, on a later turn when units stop or files are written first.
    static void putState(JxLaunchController& controller, const JxHttpRequest& request,
                         std::function<void(JxHttpResponse)> reply)
    {
        controller.handlePutState_(request, std::move(reply));
    }
    // The answer goes to reply once the upload is staged, on a later turn.
    static void postDeploy(JxLaunchController& controller, const JxHttpRequest& request,
                           std::function<void(JxHttpResponse)> reply)
    {
        controller.handlePostDeploy_(request, std::move(reply));
    }
    static void getDeployJob(JxLaunchController& controller, JxHttpContext& context)
    {
        controller.handleGetDeployJob_(context);
    }
    [[nodiscard]] static bool startManagedUnits(JxLaunchController& controller,
                                                const std::map<JxString, DesiredUnit>& plan,
                                                const std::vector<JxString>& order,
                                                const std::vector<JxString>& selection, JxString& error)
    {
        return controller.startManagedUnits_(plan, order, selection, error);
    }
    static void stopManagedUnits(JxLaunchController& controller, const std::vector<JxString>& keys,
                                 std::function<void()> then)
    {
        controller.stopManagedUnits_(keys, std::move(then));
    }
    // In place of writeJsonFileAtomically for the config file's writes (a slow disk).
    static void setStateWriteFunction(JxLaunchController& controller, JxLaunchFileWorker::WriteFunction write)
    {
        controller.fileWorker_.setWriteFunction(std::move(write));
    }
    // A piece of work put on the controller's file worker, ahead of what comes next.
    static void holdFileWorker(JxLaunchController& controller, JxLaunchFileWorker::Work work)
    {
        controller.fileWorker_.run(std::move(work), [](bool, const JxString&) {});
    }
    static void requestGlobalShutdown(JxLaunchController& controller, const JxString& runtimeId, int exitCode)
    {
        controller.requestGlobalShutdown_(runtimeId, exitCode);
    }
};

} // namespace jx::launch
