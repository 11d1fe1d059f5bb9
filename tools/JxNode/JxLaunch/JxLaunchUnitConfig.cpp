/*
 * Turns a unit's JSON entry into what its child process is started with: supervision options,
 * process flags, a config document and a command line. A document built for a container or node
 * gets its name from configFileName, is stored through LaunchConfigFolder, and its path fits into
 * childArguments as --config_file. The folder is created with the object and removed with it, so
 * the files have to be read by the children while it lives.
 */
#include "JxNode/JxLaunch/JxLaunchUnitConfig.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/fs/JxStandardPaths.h"
#include "core/log/JxLog.h"
#include "core/os/FileHandle.h"
#include "core/os/FileIo.h"
#include "core/os/SystemError.h"
#include "core/types/JxCrypto.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::launch {
namespace {

bool boolOption(const JxJsonObject& options, const char* key) { return options.value(key).toBool(); }

int intOption(const JxJsonObject& options, const char* key, int fallback)
{
    // The fallback covers an absent key only; a present one is converted with toInt whatever its
    // type.
    return options.contains(key) ? options.value(key).toInt() : fallback;
}

bool isFolder(const char* path)
{
    // stat follows symbolic links, so a link to a folder counts as one.
    struct stat info {};
    return path != nullptr && *path != '\0' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

UnitOptions unitOptionsFrom(const JxJsonObject& options)
{
    UnitOptions o;
    o.reloadOnCrash = boolOption(options, "reloadOnCrash");
    o.shutdownLauncherOnCleanExit = boolOption(options, "shutdownLauncherOnCleanExit");
    o.restartDelayMs = intOption(options, "restartDelayMs", 1000);
    o.reloadOnDisconnect = boolOption(options, "reloadOnDisconnect");
    o.disconnectTimeoutMs = intOption(options, "disconnectTimeoutMs", 5000);
    // checkOnline_ casts the timeout to unsigned: -1 would become an enormous wait, and 0 would
    // expire at the first check without a heartbeat.
    if (o.disconnectTimeoutMs < 1)
        o.disconnectTimeoutMs = 5000;
    o.disconnectCheckMs = intOption(options, "disconnectCheckMs", 1000);
    if (o.disconnectCheckMs < 1)
        o.disconnectCheckMs = 1000;
    return o;
}

std::uint32_t processFlagsFromOptions_(const JxJsonObject& options)
{
    const bool noWindow = boolOption(options, "createNoWindow");
    const bool newConsole = boolOption(options, "createNewConsole");
    const bool detached = boolOption(options, "detached");
    const bool suspended = boolOption(options, "suspended");
    const bool runAsAdmin = boolOption(options, "runAsAdmin");
    // Elevation and suspension combine with any window mode, but the three modes exclude each
    // other in the order detached, new console, no window. With suspended, createNewConsole and
    // createNoWindow set, the result is the suspended and new-console flags plus a warning.
    std::uint32_t flags = runAsAdmin ? kRunElevatedFlag : 0u;
    if (suspended)
        flags |= kCreateSuspendedFlag;
    if (detached) {
        flags |= kDetachedProcessFlag;
        if (newConsole || noWindow)
            JX_LOG_WARNING("") << "[launcher] process options: 'detached' overrides 'createNewConsole/createNoWindow'";
    } else if (newConsole) {
        flags |= kCreateNewConsoleFlag;
        if (noWindow)
            JX_LOG_WARNING("") << "[launcher] process options: 'createNewConsole' overrides 'createNoWindow'";
    } else if (noWindow) {
        flags |= kCreateNoWindowFlag;
    }
    return flags;
}

int unitDurationMs(const JxJsonObject& entry)
{
    const int value = entry.value("duration_ms").toInt();
    // Negative values collapse to 0, so -5 and 0 give the same duration.
    return value < 1 ? 0 : value;
}

JxString sanitizeFileToken(const JxString& text)
{
    JxString token = text;
    // One character replaces one, so different ids can meet: "a/b" and "a:b" both become "a_b".
    // configFileName adds a hash for that reason.
    for (char& c : token) {
        if (c == '\\' || c == '/' || c == ':' || c == ' ' || c == '"' || c == '\'')
            c = '_';
    }
    return token;
}

JxString stripLibraryExtension(const JxString& text)
{
    // The suffix has to end the text, and one at most is removed: "cam.SO" gives "cam", "a.dll.so"
    // gives "a.dll", and "libx.so.1" stays whole.
    for (const char* suffix : {".dll", ".so", ".dylib"}) {
        if (text.endsWith(suffix, JxCaseSensitivity::Insensitive))
            return JxString(text.substr(0, text.size() - std::char_traits<char>::length(suffix)));
    }
    return text;
}

JxString configFileName(const JxString& prefix, const JxString& runtimeId)
{
    static const char kHex[] = "0123456789abcdef";
    JxString hex;
    try {
        // Hashes the raw id, not the sanitised one, so ids that sanitise alike still get different
        // names. Eight bytes make 16 hex digits, the high half of each byte first: 0x3f adds "3f".
        const std::vector<unsigned char> digest = JxCrypto::hash(runtimeId, JxCrypto::Sha256);
        for (std::size_t i = 0; i < 8 && i < digest.size(); ++i) {
            hex += kHex[digest[i] >> 4];
            hex += kHex[digest[i] & 0xF];
        }
    } catch (...) {
        hex.clear(); // the folder is private to this launcher: the sanitised name still serves
    }
    return prefix + sanitizeFileToken(runtimeId) + (hex.empty() ? JxString() : "_" + hex) + ".json";
}

JxJsonObject containerConfigDocument(const JxJsonObject& entry)
{
    const JxJsonValue& given = entry.value("composition");
    // An absent, empty or non-object composition makes the entry itself the source, so the same
    // keys may stand directly in the entry.
    const JxJsonObject& source = given.isObject() && !given.asObject().empty() ? given.asObject() : entry;
    JxJsonObject composition;
    if (source.contains("threading"))
        composition["threading"] = source.value("threading");
    if (source.contains("plugins")) {
        // Only strings inside an array lose their extension: ["cam.dll", {"x":1}] becomes ["cam",
        // {"x":1}]. Other elements, and a value that is no array, are copied unchanged.
        const JxJsonValue& plugins = source.value("plugins");
        if (plugins.isArray()) {
            JxJsonArray stripped;
            for (const JxJsonValue& plugin : plugins.asArray())
                stripped.push_back(plugin.isString() ? JxJsonValue(stripLibraryExtension(plugin.toString())) : plugin);
            composition["plugins"] = JxJsonValue(std::move(stripped));
        } else {
            composition["plugins"] = plugins;
        }
    }
    // "components" wins when both keys exist; "nodes" is stored under the name "components".
    if (source.contains("components"))
        composition["components"] = source.value("components");
    else if (source.contains("nodes"))
        composition["components"] = source.value("nodes");
    JxJsonObject document;
    document["composition"] = JxJsonValue(std::move(composition));
    // Taken from the entry even when a composition object supplied the rest.
    if (entry.contains("options"))
        document["options"] = entry.value("options");
    return document;
}

bool nodeConfigDocument(const JxJsonObject& entry, JxJsonObject& document)
{
    document.clear();
    // Unlike the container's options, params and options are dropped here unless they are objects.
    if (entry.value("params").isObject())
        document["params"] = entry.value("params");
    if (entry.value("options").isObject())
        document["options"] = entry.value("options");
    if (!memberText(entry, "config_root").empty())
        document["config_root"] = entry.value("config_root");
    // False means there is nothing to put in a file; childArguments leaves --config_file out for a
    // node whose path is empty.
    return !document.empty();
}

std::vector<JxString> childArguments(bool isNode, const JxString& sys, const JxString& ns, const JxString& name,
                                     const JxString& configFile, const JxString& configRoot, int durationMs)
{
    std::vector<JxString> args = {"--sys=" + sys, "--ns=" + ns, "--name=" + name};
    // A container gets --config_file even when the path is empty, while a node gets it only with a
    // path. For node "a" with sys "s", ns "n", no paths and duration 0, the list is --sys=s --ns=n
    // --name=a --duration_ms=0.
    if (!isNode || !configFile.empty())
        args.push_back("--config_file=" + configFile);
    if (isNode && !configRoot.empty())
        args.push_back("--config_root=" + configRoot);
    args.push_back("--duration_ms=" + std::to_string(durationMs));
    return args;
}

bool checkNoNulBytes(const JxString& executable, const std::vector<JxString>& arguments, JxString& error)
{
    // Program arguments are passed on as C strings, so a NUL would silently cut one short. The
    // error text stops there too: "--name=a", NUL, "b" is reported as "--name=a".
    auto clean = [](const JxString& text) { return text.find('\0') == std::string::npos; };
    if (!clean(executable)) {
        error = "executable holds a NUL byte: " + JxString(executable.c_str());
        return false;
    }
    for (const JxString& arg : arguments) {
        if (!clean(arg)) {
            error = "argument holds a NUL byte: " + JxString(arg.c_str());
            return false;
        }
    }
    return true;
}

LaunchConfigFolder::LaunchConfigFolder() { create_(defaultParent()); }

JxString LaunchConfigFolder::defaultParent()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The environment's folder is used only if it exists; otherwise the temporary location, and
    // "/tmp" if that is empty.
    JxString parent = isFolder(runtime) ? JxString(runtime) : JxStandardPaths::writableLocation(JxStandardPaths::Temporary);
    return parent.empty() ? JxString("/tmp") : parent;
}

LaunchConfigFolder::LaunchConfigFolder(const JxString& parent) { create_(parent); }

LaunchConfigFolder::~LaunchConfigFolder()
{
    // An empty path means creation failed, so there is nothing to remove.
    if (path_.empty())
        return;
    // rmdir takes only an empty folder, so the recorded files go first; a file not listed in
    // files_ would keep the folder in place.
    for (const JxString& file : files_)
        (void)::unlink(file.c_str());
    (void)::rmdir(path_.c_str());
}

void LaunchConfigFolder::create_(const JxString& parent)
{
    // mkdtemp makes the folder 0700 under a fresh name, so no one else can have planted it.
    std::string pattern = joinPath(parent, "jxlaunch-" + std::to_string(::getpid()) + "-XXXXXX");
    // mkdtemp replaces the X's in the buffer itself, which is why pattern becomes the path
    // afterwards. A constructor returns no result, so a failure is kept in error_ until writeFile
    // reports it.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = jx::os::detail::callError("mkdtemp", errno, pattern);
        return;
    }
    path_ = pattern;
}

bool LaunchConfigFolder::writeFile(const JxString& name, const JxString& bytes, JxString& filePath, JxString& error)
{
    // Set before any check, so the caller gets the intended path on failure too.
    filePath = joinPath(path_, name);
    if (path_.empty()) {
        error = "no private config folder: " + error_;
        return false;
    }
    // O_EXCL makes an existing name fail instead of being overwritten; replacing a file goes
    // through rewriteFile. Mode 0600 leaves access to the owner alone.
    jx::os::FileHandle fd(::open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        error = jx::os::detail::callError("open", errno, filePath);
        return false;
    }
    // Recorded before the bytes are written, so a half-written file is still removed by the
    // destructor. The search keeps a rewritten file from being listed twice.
    if (std::find(files_.begin(), files_.end(), filePath) == files_.end())
        files_.push_back(filePath);
    if (!jx::os::writeAll(fd.get(), bytes)) {
        error = jx::os::detail::callError("write", errno, filePath);
        return false;
    }
    return true;
}

bool LaunchConfigFolder::rewriteFile(const JxString& name, const JxString& bytes, JxString& filePath, JxString& error)
{
    // Only a file of our own goes first: the folder is ours alone, so it is no planted one.
    const JxString path = joinPath(path_, name);
    // Unlinking clears the way for O_EXCL, and a child that still has the old file open goes on
    // reading the old content. A failed unlink shows up as writeFile's open error.
    if (!path_.empty() && std::find(files_.begin(), files_.end(), path) != files_.end())
        (void)::unlink(path.c_str());
    return writeFile(name, bytes, filePath, error);
}

} // namespace jx::launch
