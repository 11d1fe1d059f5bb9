// JxLaunch: the local process supervisor. Start-up as far as the units: options, help,
// the desired state, the launch settings and the unit plan.
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"
#include "JxNode/JxLaunch/JxLaunchHelp.h"
#include "JxNode/JxLaunch/JxLaunchOptions.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/log/JxLog.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"

#include <map>
#include <vector>

using namespace jx;

int main(int argc, char** argv)
{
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
    return app.exec(0);
}
