// JxLaunchDesiredState.h: the desired-state document: loading it at start-up, turning its
// unit lists into a unit plan, and the JSON helpers the controller answers with.
//   JxJsonObject desired; JxString error, configPath;
//   if (!jx::launch::loadDesiredState(app, desired, error, configPath)) return 2;
// Main thread of the launcher. Nothing here logs or throws: failures are texts.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <map>
#include <vector>

namespace jx {
class JxCoreApplication;
}

namespace jx::launch {

// One validated unit entry.
struct DesiredUnit {
    JxString kind; // "node" or "container"
    JxString ownerKey;
    JxString runtimeId;
    JxJsonObject spec;
    JxString executablePath;
    JxString workingDirectory;
    JxString artifactRoot;
};

// From --config_file (wins) or --config_json. configPath is the file option as given, or
// empty for inline text. False with the failure text.
[[nodiscard]] bool loadDesiredState(const JxCoreApplication& app, JxJsonObject& desired, JxString& error,
                                    JxString& configPath);
// Loads a document text (a byte-order mark is skipped); the root must be an object.
[[nodiscard]] bool parseDesiredStateText(const JxString& text, JxJsonObject& desired, JxString& error);

// The unit plan: containers in array order, then nodes. Clears the outputs first; on
// false they are partial and must be discarded.
[[nodiscard]] bool collectDesiredUnits(const JxJsonObject& desired, const JxString& baseDir, const JxString& sys,
                                       bool preferExe, std::map<JxString, DesiredUnit>& units,
                                       std::vector<JxString>& ownerKeys, JxString& error);
// A unit's "ns" or "name" (key) goes into log lines, file names and the registry: a
// control byte (which would forge a log line), "/" or ".." is refused, naming the byte
// and its index.
[[nodiscard]] bool checkUnitNamePart(const char* key, const JxString& text, const JxString& kind, JxString& error);
// One entry of kind "container" or "node", checked in the documented order.
[[nodiscard]] bool parseUnitEntry(const JxString& kind, const JxJsonObject& entry, const JxString& baseDir,
                                  const JxString& sys, bool preferExe, DesiredUnit& unit, JxString& error);

// Whether sys fits the IPC registry's domain field (63 bytes); else false with the
// text, naming the unit when ownerKey is not empty.
[[nodiscard]] bool checkRegistrySys(const JxString& sys, const JxString& ownerKey, JxString& error);

JxString makeOwnerKey(const JxString& kind, const JxString& ns, const JxString& name);
// A copy without "control_token" and without the token keys of "control_api" (dropped
// entirely when it is not an object).
JxJsonObject stripControlToken(const JxJsonObject& document);
// The same in place, without a copy.
void removeControlToken(JxJsonObject& document);

JxJsonObject errorJson(const JxString& message);
JxJsonObject okJson();
JxJsonArray toJsonStringArray(const std::vector<JxString>& texts);
// Appends unless empty or already present.
void appendUnique(std::vector<JxString>& list, const JxString& text);
// Containers as compact JSON, other values by their text conversion.
JxString jsonValueText(const JxJsonValue& value);
// Whether the compact texts of the two values are the same, found without writing them:
// a state of one huge text costs no copy of it.
bool sameJsonText(const JxJsonValue& a, const JxJsonValue& b);
// The same for two objects, which need not be made values (a copy) first.
bool sameJsonText(const JxJsonObject& a, const JxJsonObject& b);

} // namespace jx::launch
