/*
 * Turns a desired-state document into a checked unit plan, and holds the JSON helpers for answers,
 * token removal and comparison. Text from a file or an option goes through parseDesiredStateText,
 * and its "containers" and "nodes" arrays then go through collectDesiredUnits, which hands each
 * entry to parseUnitEntry. The plan comes out twice: a map for lookup by owner key, and a vector
 * of the same keys in document order. Checking stops at the first failure, whose text is left in
 * the caller's error string.
 */
#include "JxNode/JxLaunch/JxLaunchDesiredState.h"

#include "JxNode/JxLaunch/JxLaunchFiles.h"
#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/fs/JxFileQueries.h"
#include "core/ipc/IpcNames.h"
#include "core/os/RegularFile.h"
#include "core/platform/JxDirPlatform.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/types/JxJsonDocument.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

namespace jx::launch {
namespace {

// An empty text under key counts as missing, so {"ns": "", "namespace": "lab"} gives "lab". When
// both hold text, key wins.
JxString textOr(const JxJsonObject& entry, const char* key, const char* fallback)
{
    JxString text = memberText(entry, key);
    return text.empty() ? memberText(entry, fallback) : text;
}

// The directory part of a path in '/' form, made absolute when non-empty.
JxString absoluteDirectoryOf(const JxString& path)
{
    const JxString dir = directoryOf(path);
    return dir.empty() ? dir : JxDirPlatform::instance().absolutePath(dir);
}

// Runs once per kind, adding to outputs and a runtimeIds set that both runs share. The first bad
// entry ends the run, with the units read before it still in the outputs.
bool collectUnitsOfKind_(const JxString& kind, const JxJsonArray& entries, const JxString& baseDir,
                         const JxString& sys, bool preferExe, std::map<JxString, DesiredUnit>& units,
                         std::vector<JxString>& ownerKeys, std::set<JxString>& runtimeIds, JxString& error)
{
    for (const JxJsonValue& value : entries) {
        if (!value.isObject()) {
            error = "every " + kind + " entry must be an object";
            return false;
        }
        DesiredUnit unit;
        if (!parseUnitEntry(kind, value.asObject(), baseDir, sys, preferExe, unit, error))
            return false;
        if (units.count(unit.ownerKey) != 0) {
            error = "duplicate managed unit key: " + unit.ownerKey;
            return false;
        }
        // The runtime id leaves out the kind, so container "lab/arm" and node "lab/arm" have
        // different owner keys but the same runtime id. Only this test refuses that pair.
        if (runtimeIds.count(unit.runtimeId) != 0) {
            error = "duplicate runtime id: " + unit.runtimeId;
            return false;
        }
        runtimeIds.insert(unit.runtimeId);
        // Both copies of the identity must be taken before the unit is moved into the map on the
        // next line. There the key is still copied in time, because a pair initialises its first
        // member before its second.
        ownerKeys.push_back(unit.ownerKey);
        units.emplace(unit.ownerKey, std::move(unit));
    }
    return true;
}

} // namespace

bool parseDesiredStateText(const JxString& text, JxJsonObject& desired, JxString& error)
{
    JxJsonDocument document;
    JxString parseError;
    if (!document.loadFromJson(text, parseError)) {
        error = "json parse error: " + parseError;
        return false;
    }
    if (!document.isObject()) {
        error = "json root must be an object";
        return false;
    }
    // Written only after both checks, so a failed parse leaves the caller's object as it was.
    desired = document.root().asObject();
    return true;
}

// An option given as an empty string counts as not given, so an empty config_file lets config_json
// through. configPath is assigned only on the file branch and before the read, so it names the
// file even when reading fails; for inline text it keeps what the caller passed in.
bool loadDesiredState(const JxCoreApplication& app, JxJsonObject& desired, JxString& error, JxString& configPath)
{
    const JxString file = app.getArgument("config_file", "");
    const JxString json = app.getArgument("config_json", "");
    JxString text;
    if (!file.empty()) {
        configPath = file;
        // A FIFO must not hold the start up, nor a device or a huge file feed it.
        jx::os::FileBytes read = jx::os::readRegularFile(std::string(file), kMaxConfigFileBytes);
        if (!read.status) {
            // Only a missing file is "not found"; a folder, a FIFO or a device says what it is.
            if (read.status.error() == ENOENT)
                error = "config_file not found: " + file;
            else
                error = "cannot read config_file: " + read.status.text();
            return false;
        }
        text = std::move(read.bytes);
    } else if (!json.empty()) {
        text = json;
    } else {
        error = "missing --config_file or --config_json";
        return false;
    }
    return parseDesiredStateText(text, desired, error);
}

// Refusing "/" keeps the joined "ns/name" unambiguous: otherwise "a/b" with "c" and "a" with "b/c"
// would both become "a/b/c". Empty text passes here, since parseUnitEntry has already refused it.
bool checkUnitNamePart(const char* key, const JxString& text, const JxString& kind, JxString& error)
{
    const auto refuse = [&](const std::string& what, std::size_t at) {
        error = "invalid unit identity for kind=" + kind + ": \"" + JxString(key) + "\" holds " + JxString(what) +
                " at index " + JxString(std::to_string(at));
        return false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Made unsigned first: where char is signed, UTF-8 bytes from 0x80 up would be negative
        // and so fall under the 0x20 test.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            // The two halves of the byte pick the digits: 0x1b gives kHex[1] and kHex[11], written
            // as "0x1b".
            return refuse(std::string("the control byte 0x") + kHex[byte >> 4] + kHex[byte & 0xf], i);
        }
        if (byte == '/')
            return refuse("\"/\"", i);
    }
    // Two dots are refused wherever they stand, not just as a whole name: "a..b" fails at index 1,
    // while "a.b" passes.
    if (const std::size_t dots = std::string_view(text).find(".."); dots != std::string_view::npos)
        return refuse("\"..\"", dots);
    return true;
}

// The checks run from identity to size to paths, so an entry with several mistakes reports the
// earliest one. The identity has to come first because the later messages name the unit by its
// owner key.
bool parseUnitEntry(const JxString& kind, const JxJsonObject& entry, const JxString& baseDir, const JxString& sys,
                    bool preferExe, DesiredUnit& unit, JxString& error)
{
    if (kind != "container" && kind != "node") {
        error = "unsupported unit kind: " + kind;
        return false;
    }
    const JxString unitSys = entry.contains("sys") ? entry.value("sys").toString() : sys;
    // An entry may leave "sys" out or empty and belongs to the launcher's own sys; any other value
    // must equal it exactly. The comparison only guards, as unitSys is not stored.
    if (!unitSys.empty() && unitSys != sys) {
        error = "unit sys mismatch for kind=" + kind;
        return false;
    }
    const JxString ns = textOr(entry, "ns", "namespace");
    const JxString name = textOr(entry, "name", "object");
    if (ns.empty() || name.empty()) {
        error = "unit identity requires ns/name for kind=" + kind;
        return false;
    }
    if (!checkUnitNamePart("ns", ns, kind, error) || !checkUnitNamePart("name", name, kind, error))
        return false;
    const JxString ownerKey = makeOwnerKey(kind, ns, name);
    if (!checkRegistrySys(sys, ownerKey, error))
        return false;
    // The registry stores the runtime id in a fixed field: a longer one is cut there, and
    // heartbeat supervision would never find the unit again.
    const JxString runtimeId = ns + "/" + name;
    // The size counts bytes, not characters, and includes the slash: ns "lab" and name "arm" take
    // 7. An id of exactly kMaxObjectBytes still passes.
    if (runtimeId.size() > jx::ipc::detail::kMaxObjectBytes) {
        error = "unit id too long for the IPC registry: " + ownerKey + " (" + JxString(std::to_string(runtimeId.size())) +
                " bytes; ns/name may have at most " + JxString(std::to_string(jx::ipc::detail::kMaxObjectBytes)) + ")";
        return false;
    }
    const JxString executable = memberText(entry, "executable");
    if (executable.empty()) {
        error = "missing executable for " + ownerKey;
        return false;
    }
    const JxString executablePath = resolveExecutable(baseDir, executable, preferExe);
    if (executablePath.empty()) {
        error = "failed to resolve executable for " + ownerKey;
        return false;
    }
    JxString workingDirectory;
    if (entry.contains("workingDirectory")) {
        workingDirectory = resolvePath(baseDir, entry.value("workingDirectory").toString());
        if (!workingDirectory.empty())
            workingDirectory = JxDirPlatform::instance().absolutePath(workingDirectory);
    }
    // Reached with an empty path when the key is missing or resolves to nothing; the unit then
    // works in the folder of its executable.
    if (workingDirectory.empty())
        workingDirectory = absoluteDirectoryOf(executablePath);

    // Nothing is written to unit before this point, so a refused entry leaves it unchanged.
    unit.kind = kind;
    unit.ownerKey = ownerKey;
    unit.runtimeId = runtimeId;
    unit.spec = entry;
    unit.executablePath = executablePath;
    unit.workingDirectory = workingDirectory;
    unit.artifactRoot = workingDirectory.empty() ? absoluteDirectoryOf(executablePath) : workingDirectory;
    return true;
}

bool collectDesiredUnits(const JxJsonObject& desired, const JxString& baseDir, const JxString& sys, bool preferExe,
                         std::map<JxString, DesiredUnit>& units, std::vector<JxString>& ownerKeys, JxString& error)
{
    units.clear();
    ownerKeys.clear();
    error.clear();
    // A missing key passes, but one that is present must hold an array: "containers": null is
    // refused rather than read as no containers.
    if (desired.contains("containers") && !desired.value("containers").isArray()) {
        error = "field 'containers' must be an array";
        return false;
    }
    if (desired.contains("nodes") && !desired.value("nodes").isArray()) {
        error = "field 'nodes' must be an array";
        return false;
    }
    std::set<JxString> runtimeIds;
    // The && keeps nodes from being read after a container has failed, so error keeps the first
    // failure. Passing the same runtimeIds to both calls is what finds a clash between a container
    // and a node.
    return collectUnitsOfKind_("container", jsonArrayOrEmpty(desired.value("containers")), baseDir, sys, preferExe,
                               units, ownerKeys, runtimeIds, error) &&
           collectUnitsOfKind_("node", jsonArrayOrEmpty(desired.value("nodes")), baseDir, sys, preferExe, units,
                               ownerKeys, runtimeIds, error);
}

bool checkRegistrySys(const JxString& sys, const JxString& ownerKey, JxString& error)
{
    // The registry stores the domain in a fixed field too: a longer one is cut there.
    if (sys.size() <= jx::ipc::detail::kMaxDomainBytes)
        return true;
    error = "sys too long for the IPC registry" + (ownerKey.empty() ? JxString() : " for " + ownerKey) + ": " + sys +
            " (" + JxString(std::to_string(sys.size())) + " bytes; at most " +
            JxString(std::to_string(jx::ipc::detail::kMaxDomainBytes)) + ")";
    return false;
}

// For example "node", "lab" and "arm" give "node:lab/arm". With ns and name that passed
// checkUnitNamePart, different triples of a supported kind give different keys.
JxString makeOwnerKey(const JxString& kind, const JxString& ns, const JxString& name)
{
    return kind + ":" + ns + "/" + name;
}

JxJsonObject stripControlToken(const JxJsonObject& document)
{
    JxJsonObject copy = document;
    removeControlToken(copy);
    return copy;
}

void removeControlToken(JxJsonObject& document)
{
    document.remove("control_token");
    const auto api = document.find("control_api");
    if (api != document.end()) {
        if (api->second.isObject()) {
            // Cleaned as a copy and then put back in place of the old value, so the other members
            // of "control_api" survive.
            JxJsonObject cleaned = api->second.asObject();
            cleaned.remove("token");
            cleaned.remove("control_token");
            document["control_api"] = JxJsonValue(std::move(cleaned));
        } else {
            // A value that is not an object has no members to pick the token out of, so the whole
            // key goes: "control_api": "abc" leaves nothing behind.
            document.remove("control_api");
        }
    }
}

JxJsonObject errorJson(const JxString& message)
{
    JxJsonObject object;
    object["ok"] = JxJsonValue(false);
    object["error"] = JxJsonValue(message);
    return object;
}

JxJsonObject okJson()
{
    JxJsonObject object;
    object["ok"] = JxJsonValue(true);
    return object;
}

JxJsonArray toJsonStringArray(const std::vector<JxString>& texts)
{
    JxJsonArray array;
    for (const JxString& text : texts)
        array.push_back(JxJsonValue(text));
    return array;
}

// Keeps the order of first appearance. The search is linear, so each call costs as much as the
// list is long.
void appendUnique(std::vector<JxString>& list, const JxString& text)
{
    if (text.empty() || std::find(list.begin(), list.end(), text) != list.end())
        return;
    list.push_back(text);
}

JxString jsonValueText(const JxJsonValue& value)
{
    if (value.isObject() || value.isArray()) {
        JxString out;
        JxJsonDocument::toJson(value, out, JxJsonDocument::Compact);
        return out;
    }
    return value.toString();
}

namespace {

using JsonPairs = std::vector<std::pair<const JxJsonValue*, const JxJsonValue*>>;

// Puts the members of two objects on the work list in pairs; false when they differ in
// count or keys.
bool pairMembers(const JxJsonObject& mine, const JxJsonObject& theirs, JsonPairs& work)
{
    // Equal sizes are what allow the loop to test only i against its end while it also advances j.
    if (mine.size() != theirs.size())
        return false;
    for (auto i = mine.begin(), j = theirs.begin(); i != mine.end(); ++i, ++j) {
        if (i->first != j->first)
            return false;
        // Stores pointers, so both objects must stay alive and unchanged until the list is worked
        // off. Pairs added before a key mismatch do no harm, as the callers give up on false.
        work.emplace_back(&i->second, &j->second);
    }
    return true;
}

// Level by level with a work list, as the values' own comparison goes.
bool sameJsonTexts(JsonPairs work)
{
    while (!work.empty()) {
        // Copies the two pointers out before the pop; a reference into the vector would dangle
        // after it, or once new pairs make it grow.
        const auto [x, y] = work.back();
        work.pop_back();
        // Different types can match only when both are numbers, say an integer and a
        // floating-point value, and only if they are written alike. The number 1 and the string
        // "1" differ here.
        if (x->type() != y->type()) {
            if (!x->isNumber() || !y->isNumber() || x->toJsonText() != y->toJsonText())
                return false;
            continue;
        }
        if (x->isString()) {
            if (x->stringRef() != y->stringRef())
                return false;
        } else if (x->isObject()) {
            if (!pairMembers(x->asObject(), y->asObject(), work))
                return false;
        } else if (x->isArray()) {
            const JxJsonArray& mine = x->asArray();
            const JxJsonArray& theirs = y->asArray();
            // Checked before indexing theirs with positions of mine. Elements pair up by position,
            // so [1,2] and [2,1] differ.
            if (mine.size() != theirs.size())
                return false;
            for (std::size_t i = 0; i < mine.size(); ++i)
                work.emplace_back(&mine[i], &theirs[i]);
        } else if (x->toJsonText() != y->toJsonText()) {
            return false;
        }
    }
    return true;
}

} // namespace

bool sameJsonText(const JxJsonValue& a, const JxJsonValue& b)
{
    return sameJsonTexts({{&a, &b}});
}

bool sameJsonText(const JxJsonObject& a, const JxJsonObject& b)
{
    // A mismatch in the top-level keys ends it here, before any value is compared.
    JsonPairs work;
    return pairMembers(a, b, work) && sameJsonTexts(std::move(work));
}

} // namespace jx::launch
