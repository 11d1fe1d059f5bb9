// JxLaunch: the local process supervisor. Crash hooks, options, help, the desired state,
// the launch settings, the lifetime guard and the trace configuration, then the
// controller that starts and supervises the units until the duration ends, a clean exit
// asks for the shutdown or Ctrl-C.
#include "JxNode/JxLaunch/JxLaunchController.h"
#include "JxNode/JxLaunch/JxLaunchCrashHooks.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchHelp.h"
#include "JxNode/JxLaunch/JxLaunchLeftovers.h"
#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunch/JxLaunchOptions.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchStateLock.h"
#include "JxNode/JxLaunch/JxLaunchTraceConfig.h"

#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxCrashTestArgument.h"
#include "core/log/JxLog.h"
#include "core/object/JxObject.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <exception>
#include <map>
#include <memory>
#include <vector>

using namespace jx;

namespace {

// A launcher killed mid-work left files that nobody can use any more: they go, once the
// plan's domain is known to be whole. False (logged) when the domain is refused.
bool checkPlanAndSweepLeftovers(const JxJsonObject& desired, const launch::LaunchSettings& settings, bool preferExe)
{
    std::map<JxString, launch::DesiredUnit> plan;
    std::vector<JxString> order;
    std::vector<JxString> roots;
    JxString planError; // the controller's start reports it
    JxString error;
    const bool planned =
        launch::collectDesiredUnits(desired, settings.baseDir, settings.sys, preferExe, plan, order, planError);
    // Under a cut domain nothing finds the units or the trace settings: refused like
    // any unit the plan refuses, naming the first unit.
    if (!launch::checkRegistrySys(settings.sys, planned && !order.empty() ? order.front() : JxString(), error)) {
        JX_LOG_ERROR("") << (planned ? error : planError);
        return false;
    }
    if (planned) {
        for (const auto& [key, unit] : plan)
            launch::appendUnique(roots, unit.artifactRoot);
    }
    launch::removeCrashLeftovers(settings.baseDir, roots, launch::LaunchConfigFolder::defaultParent());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    launch::installLauncherCrashHooks();
    // The crash handling's self-test: a report must come of it. Nothing else runs.
    if (hasCrashTestArgument(argc, argv))
        forceCrash();
    JxCoreApplication app(argc, argv);
    // The token grants running programs as this user: hide it from the process list as
    // soon as the application holds its copy.
    launch::scrubArgumentValue(argc, argv, "control_token");
    JxLogger::instance().setApplicationName("JxLaunch");
    JxLogger::instance().setApplicationVersion("1.0.0");

    int exitCode = 0;
    if (launch::handleVersionRequest(app, exitCode) || launch::handleHelpRequest(app, exitCode))
        return exitCode;

    JxJsonObject desired;
    JxString error;
    JxString configPath;
    if (!launch::loadDesiredState(app, desired, error, configPath)) {
        JX_LOG_ERROR("") << error;
        return 2;
    }
    launch::LaunchSettings settings;
    if (!launch::readLaunchSettings(app, desired, configPath, settings, error)) {
        JX_LOG_ERROR("") << error;
        return 2;
    }
    // One launcher per desired state, before anything is swept or started: a second one
    // would start every unit again and sweep the first one's uploads away.
    launch::JxLaunchStateLock stateLock;
    switch (stateLock.take(settings.baseDir, error)) {
    case launch::JxLaunchStateLock::Taken:
        break;
    case launch::JxLaunchStateLock::Held:
        JX_LOG_ERROR("") << error;
        return 2;
    case launch::JxLaunchStateLock::Unavailable:
        JX_LOG_WARNING("") << "[launcher] state folder not locked, a second launcher would not be stopped: " << error;
        break;
    }
    const bool preferExe = launch::detectPreferExe(desired, settings.baseDir);
    if (!checkPlanAndSweepLeftovers(desired, settings, preferExe))
        return 3;

    // Every option is accepted: from here on children may start. Null without a guard
    // (warned); start-up goes on either way.
    std::unique_ptr<launch::JxLaunchLifetimeGuard> guard = launch::JxLaunchLifetimeGuard::start();
    auto root = std::make_unique<JxObject>();
    // From here on the logger follows the trace settings. The root owns the object.
    try {
        new launch::JxLaunchTraceConfig(settings.sys, launch::resolvePath(settings.baseDir, "systemConfig"),
                                        settings.baseDir, root.get());
    } catch (const std::exception& e) {
        JX_LOG_ERROR("") << "[launcher] trace configuration unavailable, the log keeps its start-up settings: "
                         << e.what();
    }

    auto* controller = new launch::JxLaunchController(&app, desired, settings.baseDir, configPath, settings.sys,
                                                      settings.durationMs, preferExe, settings.bind, settings.port,
                                                      settings.token, root.get());
    controller->setLifetimeGuard(guard.get());
    controller->setServeWhileStarting(true); // the loop is not running yet
    if (!controller->start(error)) {
        JX_LOG_ERROR("") << error;
        controller->setLifetimeGuard(nullptr);
        root.reset();
        return 3;
    }

    if (settings.durationMs > 0) {
        JxTimer::singleShot(settings.durationMs, [&app, controller] {
            JX_LOG_WARNING("") << "[launcher] stopping all processes";
            controller->stopAll();
            app.quit();
        });
    }
    const int loopCode = app.exec(0);
    // However the loop ended (Ctrl-C, SIGTERM, SIGHUP, a clean exit, the duration), the
    // units get their SIGTERM and grace, all at once; the guard is for a launcher that
    // dies.
    controller->beginShutdown();
    controller->stopAll();
    controller->finishStops();
    // The guard's close ends what is still watched, never the launcher: the rest of the
    // shutdown runs and the loop's code is what the process returns.
    controller->setLifetimeGuard(nullptr);
    guard.reset();
    root.reset();
    return loopCode;
}
