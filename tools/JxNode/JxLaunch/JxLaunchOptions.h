// JxLaunchOptions.h: the launch settings that main derives from the desired state and the
// command line, and the scrubbing of the control token out of argv.
//   jx::launch::LaunchSettings settings;
//   if (!jx::launch::readLaunchSettings(app, desired, configPath, settings, error)) return 2;
// Main thread of the launcher.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <string_view>

namespace jx {
class JxCoreApplication;
}

namespace jx::launch {

struct LaunchSettings {
    JxString baseDir;
    JxString sys = "demo";
    int durationMs = 0;
    JxString bind = "127.0.0.1";
    std::uint16_t port = 0;
    JxString token;
};

// The directory part of the config path with '/' separators, left relative; the current
// directory when that is empty (a bare file name, or the document came from config_json).
JxString baseDirOf(const JxString& configPath);

// An option number: trimmed, optional sign, decimal, 0x, 0b or leading-0 octal. False for
// anything else, trailing text and the empty text included: a silent 0 would mean "run
// forever" or "no control API".
[[nodiscard]] bool parseOptionInteger(const JxString& text, long long& value);

// Steps 8 to 14 of the start-up: sys, duration, control_api, bind, port and token from
// the document and the options. False with the text main logs before exiting with 2.
[[nodiscard]] bool readLaunchSettings(const JxCoreApplication& app, const JxJsonObject& desired,
                                      const JxString& configPath, LaunchSettings& settings, JxString& error);

// Overwrites with 'x' the bytes of every value the application's argument parser would
// give option `key` (the "=value" tail, the value argument after it and the plain
// arguments appended to it), so /proc/<pid>/cmdline no longer shows them. Call after
// the application has copied its arguments.
void scrubArgumentValue(int argc, char** argv, std::string_view key);

} // namespace jx::launch
