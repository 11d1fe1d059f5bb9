// JxLaunch: the local process supervisor. Start-up as far as the units: crash hooks,
// options, help, the desired state, the launch settings, the lifetime guard, the trace
// configuration and the unit plan.
#include "JxNode/JxLaunch/JxLaunchCrashHooks.h"
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchHelp.h"
#include "JxNode/JxLaunch/JxLaunchLifetimeGuard.h"
#include "JxNode/JxLaunch/JxLaunchOptions.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"
#include "JxNode/JxLaunch/JxLaunchTraceConfig.h"

#include "core/log/JxLog.h"
#include "core/object/JxObject.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <exception>
#include <map>
#include <memory>
#include <vector>

using namespace jx;

int main(int argc, char** argv)
{
    launch::installLauncherCrashHooks();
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
    const bool preferExe = launch::detectPreferExe(desired, settings.baseDir);

    // Every option is accepted: from here on children may start. Null without a guard
    // (warned); start-up goes on either way.
    std::unique_ptr<launch::JxLaunchLifetimeGuard> guard = launch::JxLaunchLifetimeGuard::start();
    JxObject root;
    // From here on the logger follows the trace settings. The root owns the object.
    try {
        new launch::JxLaunchTraceConfig(settings.sys, launch::resolvePath(settings.baseDir, "systemConfig"),
                                        settings.baseDir, &root);
    } catch (const std::exception& e) {
        JX_LOG_ERROR("") << "[launcher] trace configuration unavailable, the log keeps its start-up settings: "
                         << e.what();
    }

    // The first step of the controller's start: a plan that does not validate ends the
    // launcher before anything runs.
    std::map<JxString, launch::DesiredUnit> units;
    std::vector<JxString> ownerKeys;
    if (!launch::collectDesiredUnits(desired, settings.baseDir, settings.sys, preferExe, units, ownerKeys, error)) {
        JX_LOG_ERROR("") << error;
        return 3;
    }
    JX_LOG_WARNING("") << "[launcher] unit supervision is not available in this build; " << ownerKeys.size()
                       << " unit(s) planned, none started";

    if (settings.durationMs > 0) {
        JxTimer::singleShot(settings.durationMs, [&app] {
            JX_LOG_WARNING("") << "[launcher] stopping all processes";
            app.quit();
        });
    }
    const int loopCode = app.exec(0);
    guard.reset(); // before the root: it ends only the children still watched, never us
    return loopCode;
}
