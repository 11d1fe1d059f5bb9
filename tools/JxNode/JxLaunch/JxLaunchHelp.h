// JxLaunchHelp.h: the launcher's version line and help texts, one source for the command
// line and the control API's help routes.
//   int code = 0;
//   if (jx::launch::handleVersionRequest(app, code) || jx::launch::handleHelpRequest(app, code)) return code;
// Any thread: the texts are built from constants on each call.
#pragma once
#include "core/types/JxString.h"

#include <cstdint>
#include <vector>

namespace jx {
class JxCoreApplication;
}

namespace jx::launch {

// "-v"/"--version": writes "JxLaunch " + versionString() and a line end; code 0.
[[nodiscard]] bool handleVersionRequest(const JxCoreApplication& app, int& exitCode);
// The first of h, ?, help_topic, help_feature, help-topic, help-feature, help that is
// present picks the topic. Known topic: its text, code 0; unknown: the topic as given,
// a blank line and the overview, code 2. Everything goes to standard output.
[[nodiscard]] bool handleHelpRequest(const JxCoreApplication& app, int& exitCode);

// "1.0.0", plus " (git <revision>)" when the build knows its revision.
JxString versionString();
// Compile date and time: "Mmm dd yyyy hh:mm:ss".
JxString buildStamp();
std::vector<JxString> helpTopicList();
// Trimmed, lower-cased, '-' and ' ' to '_', then the aliases.
JxString normalizeHelpTopic(const JxString& name);
// The text of a topic, the overview for "", "overview" and "general", everything for
// "all"; empty for an unknown topic.
JxString helpTextForTopic(const JxString& name);
JxString overviewHelpText();
// The text with the example port 7777 of its command lines replaced by port (0: kept),
// so that the examples work against the launcher the user starts.
JxString withExamplePort(JxString text, std::uint16_t port);

namespace detail {
// versionString for a given revision text (the build's own in versionString).
JxString versionStringFor(const JxString& revision);
} // namespace detail

} // namespace jx::launch
