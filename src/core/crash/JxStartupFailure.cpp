/*
 * Tidies the stage and message of a failed start, hands them to detail::writeStartupFailureFiles,
 * and rebuilds the paths of the files it leaves. The file names are spelled both here and in that
 * function, so a change to one must be made in the other.
 */
#include "core/crash/JxStartupFailure.h"
#include "core/types/JxAscii.h"
#include "core/os/FileIo.h"

#include "core/crash/JxCrashHandler.h"
#include "core/crash/JxCrashWriter.h"
#include "core/platform/JxPlatformWin.h"

#include <unistd.h>

namespace jx::crash {

namespace {

std::string inFolder(const std::string& name)
{
    const std::string f = folder();
    if (f.empty())
        return std::string();
    const char last = f.back();
    return (last == '/' || last == '\\') ? f + name : f + "/" + name;
}

} // namespace

void recordStartupFailure(const std::string& stage, const std::string& message)
{
    const std::string f = folder();
    if (f.empty())
        return;
    const std::string ts = fileTimeStamp();
    std::string cleanStage = jx::detail::trimBlanks(stage);
    // Trimming comes first, so a stage of blanks alone also gets the default.
    if (cleanStage.empty())
        cleanStage = "startup";
    std::string cleanMessage = jx::detail::trimBlanks(message);
    if (cleanMessage.empty())
        cleanMessage = "Unknown startup failure";
    (void)detail::writeStartupFailureFiles(f.c_str(), applicationName().c_str(), ts.c_str(), cleanStage.c_str(),
                                           cleanMessage.c_str());
}

// ts must be the stamp the report was written with, or the path names another file.
std::string startupLogPath(const std::string& ts)
{
    return inFolder(applicationName() + "_startup_" + ts + ".log");
}

std::string lastStartupFailurePath()
{
    return inFolder("last_startup_failure.txt");
}

// Writes by size, so a NUL inside the text does not end it. A partly written file is left in
// place.
void writeTextFile(const std::string& path, const std::string& text)
{
    const int fd = detail::createReportFile(path.c_str());
    if (fd < 0)
        return;
    (void)jx::os::writeAll(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace jx::crash
