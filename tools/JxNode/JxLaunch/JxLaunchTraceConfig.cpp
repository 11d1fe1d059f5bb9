/*
 * Binds four trace settings to members and pushes them into the process logger, once at
 * construction and again whenever a bound value changes.
 */
#include "JxNode/JxLaunch/JxLaunchTraceConfig.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/log/JxLogger.h"
#include "core/platform/JxDirPlatform.h"

namespace jx::launch {

JxLaunchTraceConfig::JxLaunchTraceConfig(const JxString& sys, const JxString& configRoot, const JxString& baseDir,
                                         JxObject* parent)
    : JxRemoteObject(sys, "jxlaunch", "trace", parent), baseDir_(baseDir)
{
    if (!configRoot.empty())
        setConfigRoot(configRoot);
    const JxString defaultFile = defaultFilePath_(baseDir_);
    // The hooks ignore the value they are handed; applyToLogger_ reads the members instead.
    const auto changedBool = [this](const bool&) { traceChanged_(); };
    const auto changedText = [this](const JxString&) { traceChanged_(); };
    bindConfigValue("trace/to_console", toConsole_, true, changedBool);
    bindConfigValue("trace/to_file", toFile_, false, changedBool);
    bindConfigValue("trace/file_path", filePath_, defaultFile, changedText);
    bindConfigValue("trace/filter_regex", filterRegex_, JxString(), changedText);
    // Brings the logger in line with the starting values without waiting for a first change.
    applyToLogger_();
}

JxLaunchTraceConfig::~JxLaunchTraceConfig()
{
    // The per-value channels write into the members, which go before the base does.
    disconnectAllIpc_();
}

JxString JxLaunchTraceConfig::defaultFilePath_(const JxString& baseDir)
{
    return JxDirPlatform::instance().absolutePath(joinPath(baseDir, "log/JxLaunch.log"));
}

void JxLaunchTraceConfig::applyToLogger_()
{
    JxLogger& logger = JxLogger::instance();
    logger.setConsoleEnabled(toConsole_);
    logger.setLogFilePath(filePath_);
    // With toFile_ true but an empty path, file output stays off. The path is set first, so
    // enabling uses the current one.
    logger.setFileLoggingEnabled(toFile_ && !filePath_.empty());
    logger.setMessageFilter(filterRegex_);
}

// Reapplies the whole set, because file output depends on two of the values together.
void JxLaunchTraceConfig::traceChanged_() { applyToLogger_(); }

} // namespace jx::launch
