/*
 * Derives the launch settings from the desired-state document and the command line, and blanks
 * option values in argv. Where both sources give a setting, the command line is applied last and
 * wins; where neither does, the struct's default stands. Reading stops at the first bad value with
 * an error text, and the settings are then only partly filled. The blanking shares no state with
 * the reading: it walks argv itself and edits the strings in place.
 */
#include "JxNode/JxLaunch/JxLaunchOptions.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/platform/JxDirPlatform.h"
#include "core/runtime/JxCoreApplication.h"

#include <climits>
#include <cstring>

namespace jx::launch {
namespace {

// Keeps the length and the terminating zero, so "abc" becomes "xxx" and an empty text stays as it
// is.
void scrub(char* text)
{
    if (text != nullptr)
        std::memset(text, 'x', std::strlen(text));
}

} // namespace

// "conf/launch.json" gives "conf", "/launch.json" gives "/", and "launch.json" gives the current
// directory.
JxString baseDirOf(const JxString& configPath)
{
    const JxString dir = directoryOf(configPath);
    if (dir.empty())
        return JxDirPlatform::instance().currentPath();
    return dir;
}

bool parseOptionInteger(const JxString& text, long long& value)
{
    bool ok = false;
    const long long parsed = text.toLongLong(&ok);
    if (!ok)
        return false;
    // Written on success alone, so a caller's earlier value survives a failed parse.
    value = parsed;
    return true;
}

bool readLaunchSettings(const JxCoreApplication& app, const JxJsonObject& desired, const JxString& configPath,
                        LaunchSettings& settings, JxString& error)
{
    // Reset first, so nothing from an earlier use of the struct shows through.
    settings = LaunchSettings();
    settings.baseDir = baseDirOf(configPath);

    if (desired.contains("sys"))
        settings.sys = desired.value("sys").toString();
    if (app.hasArgument("sys"))
        settings.sys = app.getArgument("sys", "");
    if (desired.contains("duration_ms"))
        settings.durationMs = desired.value("duration_ms").toInt();
    if (app.hasArgument("duration_ms")) {
        const JxString text = app.getArgument("duration_ms", "");
        long long v = 0;
        // The range is checked before the cast to int: 3000000000 parses as a long long but would
        // not fit.
        if (!parseOptionInteger(text, v) || v < INT_MIN || v > INT_MAX) {
            error = "duration_ms must be an integer: " + text;
            return false;
        }
        settings.durationMs = static_cast<int>(v);
    }

    const JxJsonObject* api = nullptr;
    if (desired.contains("control_api")) {
        const JxJsonValue& value = desired.value("control_api");
        if (!value.isObject()) {
            error = "field 'control_api' must be an object when present";
            return false;
        }
        api = &value.asObject();
    }

    if (api != nullptr && api->contains("bind"))
        settings.bind = api->value("bind").toString();
    // The document may have replaced the default with an empty text; that counts as no bind given.
    if (settings.bind.empty())
        settings.bind = "127.0.0.1";
    if (app.hasArgument("control_bind"))
        settings.bind = app.getArgument("control_bind", "");

    long long port = 0;
    if (api != nullptr && api->contains("port"))
        port = api->value("port").toInt();
    // After a failed parse port would still hold the document's number, say 8080, and the bad
    // option would pass unnoticed; -1 makes the range check below refuse it.
    if (app.hasArgument("control_port") && !parseOptionInteger(app.getArgument("control_port", ""), port))
        port = -1; // text that is no number is no port either
    // Checked while still a long long, since the cast would turn 70000 into 4464.
    if (port < 0 || port > 65535) {
        error = "control_port must be between 0 and 65535";
        return false;
    }
    settings.port = static_cast<std::uint16_t>(port);

    settings.token = app.getArgument("control_token", "");
    return true;
}

void scrubArgumentValue(int argc, char** argv, std::string_view key)
{
    // Mirrors the application's parser: the key owning the following plain arguments.
    bool owning = false;
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        char* arg = argv[i];
        if (arg == nullptr)
            continue;
        const std::string_view text(arg);
        // An argument starting with '-' is the next option, not a value; an empty argument does
        // count as a value.
        auto takesNext = [&] { return i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-'; };
        if (text.rfind("--", 0) == 0) {
            const std::size_t eq = text.find('=', 2);
            if (eq != std::string_view::npos) {
                // Assigned for every option met, so the next one ends the run. With key "t", "--t
                // a b --u c" blanks a and b and leaves c.
                owning = text.substr(2, eq - 2) == key;
                if (owning)
                    scrub(arg + eq + 1);
            } else {
                owning = text.substr(2) == key;
                if (takesNext()) {
                    ++i;
                    if (owning)
                        scrub(argv[i]);
                }
            }
        } else if (!text.empty() && text[0] == '-') {
            owning = text.substr(1) == key;
            if (takesNext()) {
                ++i;
                if (owning)
                    scrub(argv[i]);
            }
        } else if (owning) {
            scrub(arg);
        }
    }
}

} // namespace jx::launch
