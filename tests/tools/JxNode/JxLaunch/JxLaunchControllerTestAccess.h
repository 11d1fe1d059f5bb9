// JxLaunchControllerTestAccess.h: the controller's friend in the tests: its mutation
// handlers without the route table (no bearer check), its apply steps and its clean-exit
// callback, each on its own.
//   launch::JxLaunchControllerTestAccess::putState(*controller_, context);
//   ASSERT_TRUE(launch::JxLaunchControllerTestAccess::stopManagedUnits(*controller_, keys, error));
// The controller's thread (the test's application owner).
#pragma once
#include "JxNode/JxLaunch/JxLaunchController.h"

#include "core/io/http/JxHttpContext.h"

#include <map>
#include <vector>

namespace jx::launch {

struct JxLaunchControllerTestAccess {
    static void putState(JxLaunchController& controller, JxHttpContext& context)
    {
        controller.handlePutState_(context);
    }
    static void postDeploy(JxLaunchController& controller, JxHttpContext& context)
    {
        controller.handlePostDeploy_(context);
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
    [[nodiscard]] static bool stopManagedUnits(JxLaunchController& controller, const std::vector<JxString>& keys,
                                               JxString& error)
    {
        return controller.stopManagedUnits_(keys, error);
    }
    static void requestGlobalShutdown(JxLaunchController& controller, const JxString& runtimeId, int exitCode)
    {
        controller.requestGlobalShutdown_(runtimeId, exitCode);
    }
};

} // namespace jx::launch
