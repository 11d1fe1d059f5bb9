// The configuration layers of JxRemoteObject: file names, loading, the merge, lookups,
// writing the files and the factory operations.
#include "core/ipc/JxRemoteObject.h"

#include "core/fs/JxDir.h"
#include "core/log/JxLog.h"
#include "core/os/AtomicFile.h"
#include "core/os/FolderLock.h"
#include "core/os/SystemError.h"
#include "core/os/TrustedPath.h"
#include "core/platform/JxDirPlatform.h"
#include "core/platform/JxFilePlatform.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxJsonDocument.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace jx {
namespace {

constexpr const char* kConfigLog = "jx.core.ipc.config";
// A save waits this long for another process's save of the same folder (one read and one
// write); a holder stopped in the middle must not stop this process's loop for good.
constexpr int kFolderLockWaitMs = 2000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Callers collect these under objectMutex_ and run them here after releasing it, in the order they
// were queued.
void runAll(const JxRemoteObject::Deferred& deferred)
{
    for (const auto& fn : deferred) {
        fn();
    }
}

// A layer file lives in <working folder>/<root>/<layer>/: another user who made or can
// write any of those three folders could feed us their file or move ours, so each must
// be ours (or root's) and writable by nobody else. Missing levels pass (they are made
// 0700 when needed).
bool trustedFolders(const JxString& file, std::string& why)
{
    std::string folder = std::string(file);
    // For /w/systemConfig/user/a.json the passes check /w/systemConfig/user, then /w/systemConfig,
    // then /w. The walk ends early, with success, when no folder part is left or only the file
    // system's root is.
    for (int level = 0; level < 3; ++level) {
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return true;
        }
        folder.resize(slash);
        const os::TrustCheck check = os::checkTrusted(folder, os::TrustedKind::Folder);
        if (check.trust == os::Trust::Refused) {
            why = check.why.text();
            return false;
        }
    }
    return true;
}

} // namespace

// Trims blanks at both ends, turns backslashes into slashes, joins runs of slashes and drops the
// outer ones: " \agent\\config/ " becomes "agent/config". Blanks inside the path stay. A text of
// blanks or slashes alone gives an empty string.
JxString JxRemoteObject::normalizePath_(const JxString& path)
{
    std::string s = path;
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b])) {
        ++b;
    }
    while (e > b && isBlank(s[e - 1])) {
        --e;
    }
    s = s.substr(b, e - b);
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    const std::size_t first = out.find_first_not_of('/');
    if (first == std::string::npos) {
        return JxString();
    }
    const std::size_t last = out.find_last_not_of('/');
    return JxString(out.substr(first, last - first + 1));
}

// Works byte by byte, so a two-byte UTF-8 character becomes two underscores. Nothing is trimmed or
// shortened here.
JxString JxRemoteObject::sanitizeFileName_(const JxString& text)
{
    std::string s = text;
    for (char& c : s) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!keep) {
            c = '_';
        }
    }
    return s.empty() ? JxString("root") : JxString(s);
}

// Slashes become underscores and the outer ones are trimmed, so "/agent/config" gives
// "agent_config". The other characters are replaced after the trimming, so an underscore made from
// a leading blank stays.
JxString JxRemoteObject::sanitizePathSegment_(const JxString& text)
{
    std::string s = text;
    for (char& c : s) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    const std::size_t first = s.find_first_not_of("_/");
    if (first == std::string::npos) {
        return "root";
    }
    const std::size_t last = s.find_last_not_of("_/");
    return sanitizeFileName_(JxString(s.substr(first, last - first + 1)));
}

JxString JxRemoteObject::configDirFor_(const JxString& root, const JxString& currentDir)
{
    const std::string r = root.empty() ? std::string("systemConfig") : std::string(root);
    // A leading slash or backslash, or a colon as the second character, marks an absolute root,
    // which is used as it is. The empty root was replaced above, so reading r[0] is valid.
    if (r[0] == '/' || r[0] == '\\' || (r.size() > 1 && r[1] == ':')) {
        return JxString(r);
    }
    // No separator is added, so currentDir must bring its own: "/w/" and "systemConfig" give
    // "/w/systemConfig".
    return currentDir + JxString(r);
}

JxString JxRemoteObject::systemConfigDir() const
{
    return configDirFor_(configRoot_, JxDirPlatform::instance().currentPath());
}

// The global layer is found by the object's name, while the local and user layers go by domain and
// object path: domain "vpn" with object "/agent" gives vpn_agent.json in both of their folders.
JxString JxRemoteObject::globalConfigPath_() const
{
    return systemConfigDir() + "/global/" + sanitizeFileName_(objectName()) + ".json";
}

JxString JxRemoteObject::localConfigPath_() const
{
    return systemConfigDir() + "/local/" + sanitizePathSegment_(domain_) + "_" +
           sanitizePathSegment_(address_.object) + ".json";
}

JxString JxRemoteObject::userConfigPath_() const
{
    return systemConfigDir() + "/user/" + sanitizePathSegment_(domain_) + "_" +
           sanitizePathSegment_(address_.object) + ".json";
}

void JxRemoteObject::ensureConfigDirs_() const
{
    // Folders of another user are left alone: the loads and saves say why they refuse them.
    const JxString dir = systemConfigDir();
    for (const char* layer : {"global", "local", "user"}) {
        const std::string folder = std::string(dir) + "/" + layer;
        std::string why;
        // trustedFolders cuts off the last path part before its first check; the added slash makes
        // that part empty, so the layer folder itself is checked too.
        if (trustedFolders(JxString(folder + "/"), why)) {
            (void)os::makePrivateFolders(folder);
        }
    }
}

// Lays overlay over target key by key. Where both hold an object the two are merged in depth;
// otherwise the overlay's value replaces the target's whole, arrays and null included.
// {"a":{"x":1,"y":2}} under {"a":{"y":3}} becomes {"a":{"x":1,"y":3}}, and keys that only target
// has are kept.
void JxRemoteObject::mergeObjectInto_(JxJsonObject& target, const JxJsonObject& overlay)
{
    for (const auto& [key, value] : overlay) {
        auto it = target.find(std::string_view(key));
        if (it != target.end() && it->second.isObject() && value.isObject()) {
            JxJsonValue merged = it->second;
            mergeValue_(merged, value);
            it->second = std::move(merged);
        } else {
            (void)target.insert_or_assign(key, value);
        }
    }
}

// Calls mergeObjectInto_, which calls back here for nested objects, so the recursion goes as deep
// as both sides hold objects.
void JxRemoteObject::mergeValue_(JxJsonValue& target, const JxJsonValue& overlay)
{
    if (target.isObject() && overlay.isObject()) {
        JxJsonObject merged = target.toObject();
        mergeObjectInto_(merged, overlay.asObject());
        target = JxJsonValue(std::move(merged));
    } else {
        target = overlay;
    }
}

void JxRemoteObject::ensureObject_(JxJsonValue& value)
{
    if (!value.isObject()) {
        value = JxJsonValue(JxJsonObject());
    }
}

void JxRemoteObject::assignObject_(JxJsonValue& value, const JxJsonObject& object)
{
    value = JxJsonValue(object);
}

// Follows the path through nested objects only; an array or a plain value in the middle ends the
// search. Empty parts are skipped, so "a//b" and "/a/b/" both mean "a/b", and an empty path gives
// the root itself. On false, out is left unchanged.
bool JxRemoteObject::valueAtPath_(const JxJsonValue& root, const JxString& path, JxJsonValue& out)
{
    std::string p = path;
    for (char& c : p) {
        if (c == '\\') {
            c = '/';
        }
    }
    const JxJsonValue* at = &root;
    std::size_t pos = 0;
    // The bound includes p.size() so that an empty path or a trailing slash gets one harmless
    // pass; after the last part pos is p.size() + 1 and the loop ends.
    while (pos <= p.size()) {
        const std::size_t slash = p.find('/', pos);
        const std::size_t end = slash == std::string::npos ? p.size() : slash;
        if (end > pos) {
            if (!at->isObject()) {
                return false;
            }
            const auto& object = at->asObject();
            auto it = object.find(std::string_view(p).substr(pos, end - pos));
            if (it == object.end()) {
                return false;
            }
            at = &it->second;
        }
        pos = end + 1;
    }
    out = *at;
    return true;
}

// Returns true only when the file holds a JSON object; in the other cases out keeps its value and
// the caller goes on without the layer.
bool JxRemoteObject::readConfigFile_(const JxString& path, JxJsonValue& out)
{
    std::string why;
    if (!trustedFolders(path, why)) {
        JX_LOG_WARNING(kConfigLog) << "configuration layer " << path << " is not read: " << why;
        return false;
    }
    // A writer killed between naming its new file and the rename leaves that file; nothing
    // else would ever remove it, and every such death would add one.
    (void)os::removeStaleTemporaries(path);
    std::string bytes;
    const os::TrustCheck read = os::readTrustedFile(path, bytes);
    // A layer file is optional, so its absence is not logged.
    if (read.trust == os::Trust::Missing) {
        return false;
    }
    if (read.trust == os::Trust::Refused) {
        // Unreadable or not ours is not broken: leave it where it is.
        JX_LOG_WARNING(kConfigLog) << "configuration layer " << path << " is not read: " << read.why.text();
        return false;
    }
    const JxString text(std::move(bytes));
    JxJsonDocument doc = JxJsonDocument::fromJson(text);
    if (doc.root().isObject()) {
        out = doc.root();
        return true;
    }
    // Moved aside so that the next save cannot overwrite what may still be recovered.
    const std::string bad = std::string(path) + ".bad";
    if (const os::Status moved = os::renameFile(path, bad); moved) {
        JX_LOG_WARNING(kConfigLog) << "configuration file " << path << " holds no JSON object; moved to " << bad;
    } else {
        JX_LOG_WARNING(kConfigLog) << "configuration file " << path << " holds no JSON object; cannot move it aside: "
                                   << moved.text();
    }
    return false;
}

// Works on a copy, so a config that is not an object is written as an empty one while the caller's
// value stays as it was. A format of 1 indents the text; other values write it compact.
bool JxRemoteObject::writeConfigFile_(const JxJsonValue& config, const JxString& path, int format)
{
    JxJsonValue copy = config;
    ensureObject_(copy);
    std::string why;
    // Checked before any folder is made, so that nothing is created below a refused one.
    if (!trustedFolders(path, why)) {
        JX_LOG_WARNING(kConfigLog) << "cannot write configuration file " << path << ": " << why;
        return false;
    }
    if (const os::Status made = os::makePrivateFolders(std::string(JxDir::parentPath(path))); !made) {
        JX_LOG_WARNING(kConfigLog) << "cannot write configuration file " << path << ": " << made.text();
        return false;
    }
    JxString text;
    JxJsonDocument::toJson(copy, text, format == 1 ? JxJsonDocument::Indented : JxJsonDocument::Compact);
    text += "\n";
    if (const os::Status written = os::replaceFileAtomically(path, std::string_view(text)); !written) {
        JX_LOG_WARNING(kConfigLog) << "cannot write configuration file " << path << ": " << written.text();
        return false;
    }
    return true;
}

// Rebuilds the layers and the merge from the files; the caller holds objectMutex_. All of them are
// emptied first, so a missing or refused file leaves an empty layer and not the values of the
// previous load.
bool JxRemoteObject::loadConfigLayers_()
{
    globalConfig_ = JxJsonValue(JxJsonObject());
    localConfig_ = JxJsonValue(JxJsonObject());
    userConfig_ = JxJsonValue(JxJsonObject());
    fileBase_ = JxJsonValue(JxJsonObject());
    touchedKeys_.clear();
    ownSets_.clear();
    // Shared by the three reads: a failed read does not touch it, and it is copied on only after a
    // successful one, so one layer's content cannot slip into the next.
    JxJsonValue value;
    if (readConfigFile_(globalConfigPath_(), value)) {
        globalConfig_ = value;
    }
    if (readConfigFile_(localConfigPath_(), value)) {
        localConfig_ = value;
    }
    if (readConfigFile_(userConfigPath_(), value)) {
        userConfig_ = value;
        ensureObject_(userConfig_);
        takeConfigMeta_(userConfig_, &touchedKeys_);
        // Each leaf found in the user file counts as touched. fileBase_ then keeps the layer as it
        // was read, and takeFileChanges_ later compares against it to tell another process's edit
        // from this object's own.
        collectLeafPaths_(userConfig_, JxString(), touchedKeys_);
        fileBase_ = userConfig_;
    }
    mergeConfigLayers_();
    return true;
}

// Later layers win: a port of 1 in global and 2 in local gives 2 unless the user layer sets its
// own. The merge starts from an empty object each time, so a key that has left all layers leaves
// the result too.
void JxRemoteObject::mergeConfigLayers_()
{
    JxJsonObject merged;
    for (const JxJsonValue* layer : {&globalConfig_, &localConfig_, &userConfig_}) {
        if (layer->isObject()) {
            mergeObjectInto_(merged, layer->asObject());
        }
    }
    mergedConfig_ = JxJsonValue(std::move(merged));
}

// Runs with objectMutex_ held; whatever a reloader must do outside the lock it adds to deferred.
void JxRemoteObject::runReloaders_(Deferred& deferred)
{
    for (auto& [id, binding] : configBindings_) {
        if (binding.reloader) {
            binding.reloader(deferred);
        }
    }
}

bool JxRemoteObject::reloadConfig()
{
    Deferred deferred;
    JxJsonObject copy;
    {
        std::lock_guard lock(objectMutex_);
        (void)loadConfigLayers_();
        runReloaders_(deferred);
        // Copied under the lock, so the signal carries the state of this load even if another
        // thread changes the layers before it is emitted.
        copy = mergedConfig_.toObject();
    }
    // Callbacks and receivers run after the lock is released, so this call does not hold
    // objectMutex_ while their code runs. configLoaded is emitted whether or not a value changed.
    runAll(deferred);
    configLoaded(copy);
    return true;
}

// An empty root means "systemConfig". The new root's folders are made before the reload reads from
// them, and the reload stands outside the block because reloadConfig takes objectMutex_ itself.
void JxRemoteObject::setConfigRoot(const JxString& root)
{
    {
        std::lock_guard lock(objectMutex_);
        configRoot_ = root.empty() ? JxString("systemConfig") : root;
        ensureConfigDirs_();
    }
    (void)reloadConfig();
}

// Delays the write so that a burst of changes ends in one: with a delay of 500 ms and changes at
// 0, 200 and 400 ms, the file is written at about 900 ms. This method takes no lock, so the caller
// must hold objectMutex_ for the flag and the timer.
void JxRemoteObject::scheduleUserConfigSave_()
{
    userConfigDirty_ = true;
    // Without an application there is no loop to fire a timer, so the change is written at once.
    if (JxCoreApplication::instance() == nullptr) {
        saveUserConfigNow_();
        return;
    }
    if (saveTimer_ == nullptr) {
        saveTimer_ = new JxTimer(saveDelayMs_, this); // a child: the object owns it
        saveTimer_->setSingleShot(true);
        // The handler has its own copy of alive_ and tests it before it touches a member, the
        // mutex included. It then takes objectMutex_, which saveUserConfigNow_ expects to be held.
        JxObject::connect(saveTimer_, &JxTimer::timeout, this, [this, alive = alive_] {
            if (alive->load(std::memory_order_acquire)) {
                std::lock_guard lock(objectMutex_);
                saveUserConfigNow_();
            }
        });
    }
    saveTimer_->stop();
    saveTimer_->start(saveDelayMs_);
}

void JxRemoteObject::saveUserConfigNow_()
{
    if (!userConfigDirty_) {
        return;
    }
    // The flag is cleared only by a write that landed: a failed one is tried again by the
    // next save (the next change's or the destructor's).
    if (writeUserLayer_(1)) {
        userConfigDirty_ = false;
    }
    // Stopped after a failed write too: the timer does not retry by itself, and the flag that is
    // still set leaves the work to the next save.
    if (saveTimer_ != nullptr) {
        saveTimer_->stop();
    }
}

// Writes even when nothing is marked as changed. The dirty flag and a running timer are left
// alone, so a save already scheduled still takes place.
bool JxRemoteObject::saveUserConfig(int format)
{
    std::lock_guard lock(objectMutex_);
    return writeUserLayer_(format);
}

// Saves the user layer as read, combine, write: under the folder's lock it reads the file again,
// takes in what another process changed, writes the result and remembers it as the new base. The
// caller holds objectMutex_. On false the file was not written, though values taken from it stay
// in userConfig_.
bool JxRemoteObject::writeUserLayer_(int format)
{
    const JxString path = userConfigPath_();
    const std::string folder = std::string(JxDir::parentPath(path));
    std::string why;
    // The folder has to exist before its lock can be taken. When it is refused nothing is made
    // here, and writeConfigFile_ repeats the check before it writes.
    if (trustedFolders(path, why)) {
        (void)os::makePrivateFolders(folder);
    }
    {
        // Two processes of one object share the file: without the lock, the one that
        // writes last would drop what the other wrote since it last looked.
        os::FolderLock folderLock(folder, kFolderLockWaitMs);
        // A lock that is not held is logged and the save goes on, without protection from a second
        // writer in that case.
        if (!folderLock.held()) {
            JX_LOG_WARNING(kConfigLog) << "configuration file " << path
                                       << " is saved without the folder's lock: " << folderLock.why().text();
        }
        JxJsonValue file;
        if (readConfigFile_(path, file)) {
            takeConfigMeta_(file, &touchedKeys_);
            // The merge is rebuilt only when a foreign value came in, so mergedConfig_ shows it
            // from here on; this method emits no signal for it.
            if (takeFileChanges_(file)) {
                mergeConfigLayers_();
            }
        }
        JxJsonValue copy = userConfig_;
        ensureObject_(copy);
        takeConfigMeta_(copy, nullptr);
        if (!writeConfigFile_(copy, path, format)) {
            return false;
        }
        // Moved forward only after the write has landed. After a failure the old base stays, and
        // the next save again compares with what was last read or written.
        fileBase_ = std::move(copy);
    }
    return true;
}

// Compares each leaf of the file with the base and with this object's value. With base 1, file 2
// and ours 1, the file's 2 is taken; with base 1, file 2 and ours 3, ours stays. A leaf that is
// new in the file is taken only if this object has none there. Since only the file's leaves are
// walked, a key that another process removed is not removed here. Returns whether anything was
// taken.
bool JxRemoteObject::takeFileChanges_(const JxJsonValue& file)
{
    TouchedSet leaves;
    collectLeafPaths_(file, JxString(), leaves);
    bool changed = false;
    for (const auto& [path, flag] : leaves) {
        JxJsonValue theirs;
        JxJsonValue base;
        JxJsonValue ours;
        if (!valueAtPath_(file, path, theirs)) {
            continue;
        }
        const bool inBase = valueAtPath_(fileBase_, path, base);
        if (inBase && theirs.equals(base)) {
            continue; // as this object last read or wrote it
        }
        const bool inOurs = valueAtPath_(userConfig_, path, ours);
        if (inOurs && (ours.equals(theirs) || !inBase || !ours.equals(base))) {
            continue; // the same, or changed here since: this object's value is the later
        }
        JxJsonValue user = userConfig_;
        ensureObject_(user);
        JxJsonDocument doc(std::move(user));
        // findOrCreate makes the levels of the path that the user layer does not have yet. The
        // path is then marked as touched, just like the leaves found by a load.
        doc.findOrCreate(path) = theirs;
        userConfig_ = std::move(doc.root());
        touchedKeys_[path] = true;
        changed = true;
    }
    return changed;
}

// Shared end of both factory operations, called with objectMutex_ held. It rebuilds the merge,
// fills copy for the signal and lets the reloaders queue their work; the result says whether the
// merged values differ from before.
bool JxRemoteObject::remergeAfterFactory_(Deferred& deferred, JxJsonObject& copy)
{
    const JxJsonValue before = mergedConfig_;
    mergeConfigLayers_();
    if (remoteConfigEnabled_) {
        publishConfig_(); // whether or not it changed
    }
    copy = mergedConfig_.toObject();
    runReloaders_(deferred);
    return !(mergedConfig_ == before);
}

// Lays the user layer over the local one and stores the result as the local file: local
// {"a":1,"b":1} with user {"b":2} becomes {"a":1,"b":2}. The user layer and its file stay in
// place. An empty user layer is a success with nothing written.
bool JxRemoteObject::saveAsFactory()
{
    Deferred deferred;
    JxJsonObject copy;
    bool changed = false;
    {
        std::lock_guard lock(objectMutex_);
        if (!userConfig_.isObject() || userConfig_.asObject().empty()) {
            return true;
        }
        JxJsonObject local = localConfig_.toObject();
        mergeObjectInto_(local, userConfig_.asObject());
        const JxJsonValue written(local);
        // The layer in memory is replaced only after the file is written, so a failure leaves both
        // as they were.
        if (!writeConfigFile_(written, localConfigPath_(), 1)) {
            return false;
        }
        localConfig_ = written;
        changed = remergeAfterFactory_(deferred, copy);
    }
    runAll(deferred);
    // The user values had already won, so the merge often comes out equal and no signal is sent.
    // It can differ where local hid an object: global a {"x":1}, local a 5 and user a {"y":2}
    // merged to {"y":2} before, and to {"x":1,"y":2} now.
    if (changed) {
        configChanged(copy);
    }
    return true;
}

bool JxRemoteObject::resetFactory()
{
    Deferred deferred;
    JxJsonObject copy;
    bool changed = false;
    {
        std::lock_guard lock(objectMutex_);
        const JxString path = userConfigPath_();
        const bool exists = JxFilePlatform::instance().exists(path);
        const bool userSet = userConfig_.isObject() && !userConfig_.asObject().empty();
        // With no file, no user values and no touched path there is nothing to reset, so nothing
        // is published and no signal is sent.
        if (!exists && !userSet && touchedKeys_.empty()) {
            return true;
        }
        // A pending save is carried out and its timer stopped before the file is deleted, so it
        // cannot bring the file back afterwards.
        saveUserConfigNow_();
        // The file is looked for again because the save above may have just made it. If the
        // deletion fails, the user layer stays in memory, in step with the file that is still
        // there.
        if (JxFilePlatform::instance().exists(path) && ::unlink(std::string(path).c_str()) != 0) {
            JX_LOG_WARNING(kConfigLog) << "cannot delete configuration file " << path << ": "
                                       << os::detail::callError("unlink", errno);
            return false;
        }
        userConfig_ = JxJsonValue(JxJsonObject());
        fileBase_ = JxJsonValue(JxJsonObject());
        touchedKeys_.clear();
        ownSets_.clear();
        userConfigDirty_ = false; // nothing left to write: the file is gone with the layer
        // Set just around the remerge, so publishConfig_ and the reloaders run while it is true;
        // objectMutex_ is held until it is false again.
        publishingReset_ = true;
        changed = remergeAfterFactory_(deferred, copy);
        publishingReset_ = false;
    }
    runAll(deferred);
    if (changed) {
        configChanged(copy);
    }
    return true;
}

// Returns a copy made under the lock, so the caller can use it without locking while other threads
// change the layers.
JxJsonObject JxRemoteObject::mergedConfig() const
{
    std::lock_guard lock(objectMutex_);
    return mergedConfig_.toObject();
}

JxJsonValue JxRemoteObject::userConfig() const
{
    std::lock_guard lock(objectMutex_);
    return userConfig_;
}

JxRemoteObject::TouchedSet JxRemoteObject::touchedPaths_() const
{
    std::lock_guard lock(objectMutex_);
    return touchedKeys_;
}

bool JxRemoteObject::isUserConfigDirty_() const
{
    std::lock_guard lock(objectMutex_);
    return userConfigDirty_;
}

// Counts from the next scheduled save; a timer already running keeps the delay it was started
// with.
void JxRemoteObject::setUserConfigSaveDelay_(int ms)
{
    std::lock_guard lock(objectMutex_);
    saveDelayMs_ = ms;
}

void JxRemoteObject::configLoaded(const JxJsonObject& config)
{
    emitSignal_("configLoaded", &JxRemoteObject::configLoaded, config);
}

void JxRemoteObject::configChanged(const JxJsonObject& config)
{
    emitSignal_("configChanged", &JxRemoteObject::configChanged, config);
}

} // namespace jx
