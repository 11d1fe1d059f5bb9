#include "core/fs/JxSettings.h"
#include "core/types/JxAscii.h"
#include "core/os/AtomicFile.h"
#include "core/os/FileLock.h"
#include "core/os/FileSystem.h"
#include "core/os/RegularFile.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxFileQueries.h"
#include "core/fs/JxStandardPaths.h"
#include "core/log/JxLog.h"
#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonPath.h"
#include "core/types/JxJsonText.h"

#include <cerrno>
#include <chrono>

namespace jx {

namespace {

constexpr const char* kSettingsLog = "jx.core.fs.jxsettings";
// How long a save waits for another process's save of the same file.
constexpr std::chrono::seconds kLockWait(10);

using jx::detail::lowerAscii;

// A key as it is kept and written: '\' read as '/', and no empty parts (a leading,
// doubled or trailing separator), so every spelling of a key names the member that the
// file holds and reads back.
JxString normalKey(std::string_view key)
{
    JxString out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= key.size(); ++i) {
        if (i < key.size() && key[i] != '/' && key[i] != '\\')
            continue;
        if (i > start) {
            if (!out.empty())
                out += '/';
            out.append(key.substr(start, i - start));
        }
        start = i + 1;
    }
    return out;
}

// The bytes a value takes in the file.
std::size_t valueTextBytes(const JxJsonValue& value)
{
    if (value.isString())
        return detail::jsonEscapedSize(value.stringRef()) + 2;
    JxString text;
    JxJsonDocument::toJson(value, text, JxJsonDocument::Compact);
    return text.size();
}

// The nested root of flat keys, as the file holds it.
JxJsonObject nestedRoot(const std::map<JxString, JxJsonValue>& values)
{
    JxJsonObject root;
    for (const auto& [key, value] : values)
        detail::insertJsonPath(key, value, root);
    return root;
}

std::size_t fileTextBytes(const std::map<JxString, JxJsonValue>& values)
{
    JxString text;
    JxJsonDocument::toJson(JxJsonValue(nestedRoot(values)), text, JxJsonDocument::Compact);
    return text.size();
}

// Whether some key lies under the group ("group/...").
bool hasKeysUnder(const std::map<JxString, JxJsonValue>& values, const JxString& group, JxString* first = nullptr)
{
    const JxString prefix = group + "/";
    const auto it = values.lower_bound(prefix);
    if (it == values.end() || it->first.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (first)
        *first = it->first;
    return true;
}

} // namespace

JxSettings::JxSettings(const std::string& organisation, const std::string& application)
    : organisation_(organisation), application_(application)
{
    filePath_ = resolveFilePath_();
    load_();
}

JxSettings::~JxSettings()
{
    if (dirty_)
        (void)writeFile_();
}

std::string JxSettings::sanitizeName_(const std::string& name)
{
    std::string out = detail::trimBlanks(name);
    for (char& c : out)
        if (c == '\\' || c == '/' || c == '\0')
            c = '_';
    // "." and ".." would name this folder or the one above it, not a folder of their own.
    if (out == "." || out == "..")
        out.assign(out.size(), '_');
    return out;
}

std::string JxSettings::resolveFilePath_() const
{
    std::string base = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationConfig);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationData);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::Home);
    std::string org = sanitizeName_(organisation_);
    std::string app = sanitizeName_(application_);
    // A blank name would put the file one folder up, beside other programs' folders.
    if (org.empty())
        org = "JxCore";
    if (app.empty())
        app = "Application";
    const std::string folder = JxDir::joinPath(JxDir::joinPath(base, org), app);
    // A failure here shows later as a failed write.
    (void)JxDir::createPath(folder);
    return JxDir::joinPath(folder, "settings.json");
}

void JxSettings::load_()
{
    values_.clear();
    changed_.clear();
    dirty_ = false;
    unreadable_ = false;
    readAgain_ = false;
    // Writers killed mid-save may have left their new files.
    (void)os::removeStaleTemporaries(detail::portablePath(filePath_));
    (void)readFile_(values_);
    textBytes_ = fileTextBytes(values_);
}

JxSettings::ReadResult JxSettings::readFile_(std::map<JxString, JxJsonValue>& out) const
{
    JxString native = filePath_;
    JxFileInfoPlatform& info = JxWinFileInfoPlatform::instance();
    info.toNativeSeparators(native);
    // A folder in its place is refused below like the other kinds of no plain file.
    if (!info.exists(native))
        return ReadResult::Read;
    // A FIFO, a device or a huge file is refused unread: the open never waits for a
    // writer, and no read runs without end.
    os::FileBytes file = os::readRegularFile(detail::portablePath(filePath_), detail::kMaxStartupFileBytes);
    if (!file.status) {
        const int errorCode = file.status.error();
        if (errorCode == ENOENT)
            return ReadResult::Read; // removed since the look: a missing file
        // No descriptor or memory free, a failing disk, no permission, no plain file:
        // nothing says the file is bad, so it stays where it is and no save may replace
        // what it holds. Descriptors and memory come back, so that read is tried again.
        const bool passing = errorCode == EMFILE || errorCode == ENFILE || errorCode == ENOMEM || errorCode == EINTR;
        if (!unreadable_ || !passing)
            JX_LOG_WARNING(kSettingsLog) << "Cannot read settings file " << filePath_ << " (" << file.status.text()
                                      << "); it is left as it is and will not be saved over"
                                      << (passing ? " until it has been read" : "");
        unreadable_ = true;
        readAgain_ = passing;
        return ReadResult::Unreadable;
    }
    unreadable_ = false;
    readAgain_ = false;
    const JxString text(std::move(file.bytes));
    if (text.empty()) {
        setAsideBadFile_("it is empty");
        return ReadResult::SetAside;
    }
    JxString error;
    JxJsonDocument document = JxJsonDocument::fromJson(text, error);
    if (!error.empty()) {
        setAsideBadFile_(error);
        return ReadResult::SetAside;
    }
    if (!document.isObject()) {
        setAsideBadFile_("it is not a JSON object");
        return ReadResult::SetAside;
    }
    std::map<JxString, JxJsonValue> flat;
    detail::flattenJson(JxString(), std::move(document.root()), flat);
    // Kept under the names the next save writes: a hand-made member name holding '\\'
    // or an empty part is read as the save will nest it.
    for (auto& [key, value] : flat) {
        JxString normal = normalKey(key);
        if (!normal.empty())
            out[std::move(normal)] = std::move(value);
    }
    return ReadResult::Read;
}

void JxSettings::retryRead_() const
{
    if (!readAgain_)
        return;
    std::map<JxString, JxJsonValue> stored;
    if (readFile_(stored) == ReadResult::Unreadable)
        return;
    // What was set while the file could not be read is newer than the file.
    for (const JxString& key : changed_)
        applyChange_(stored, key);
    values_ = std::move(stored);
    textBytes_ = fileTextBytes(values_);
}

void JxSettings::applyChange_(std::map<JxString, JxJsonValue>& target, const JxString& key) const
{
    const auto set = values_.find(key);
    if (set == values_.end())
        return;
    // A value where this store set a group, or keys under what it set as a value (another
    // process's, or the file's): the change made here wins, and says what it replaces.
    for (std::size_t slash = key.find('/'); slash != JxString::npos; slash = key.find('/', slash + 1)) {
        const auto scalar = target.find(JxString(key.substr(0, slash)));
        if (scalar != target.end()) {
            JX_LOG_WARNING(kSettingsLog) << "Settings key " << scalar->first << " in " << filePath_
                                      << " gives way to " << key << ", set here";
            target.erase(scalar);
        }
    }
    for (JxString under; hasKeysUnder(target, key, &under);) {
        JX_LOG_WARNING(kSettingsLog) << "Settings key " << under << " in " << filePath_ << " gives way to " << key
                                  << ", set here";
        target.erase(under);
    }
    target[key] = set->second;
}

// Kept whole beside the store, so that the next save cannot cost the keys a reader may
// still recover from it.
void JxSettings::setAsideBadFile_(const std::string& reason) const
{
    std::string target;
    os::Status moved = os::resolveFileLinks(detail::portablePath(filePath_), target);
    if (moved)
        moved = os::renameFile(target, target + ".bad");
    if (!moved) {
        JX_LOG_WARNING(kSettingsLog) << "Ignoring settings file " << filePath_ << " (" << reason
                                  << ") and cannot move it aside: " << moved.text();
        return;
    }
    JX_LOG_WARNING(kSettingsLog) << "Ignoring settings file " << filePath_ << " (" << reason << "); moved it to "
                              << target << ".bad";
}

bool JxSettings::writeFile_()
{
    // Refused for good (no plain file, too large) when it was read: reported then.
    if (unreadable_ && !readAgain_) {
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_
                                  << ": the file could not be read, and a save would lose its keys";
        return false;
    }
    const std::string path = detail::portablePath(filePath_);
    (void)JxDir::createPath(JxDir::parentPath(filePath_));
    std::string target;
    if (const os::Status resolved = os::resolveFileLinks(path, target); !resolved) {
        JX_LOG_WARNING(kSettingsLog) << "Cannot write " << filePath_ << ": " << resolved.text();
        return false;
    }
    // Other processes save this file too: under the folder's lock, the file as it is now
    // is read and this store's changes are put on top, so no save drops another's keys.
    os::FileLock lock;
    if (const os::Status locked = lock.acquire(std::string(JxDir::parentPath(JxString(target))), kLockWait);
        !locked) {
        // A file system without locks on folders (NFS emulates flock with locks that need
        // a file open for writing) still saves, merged as below but unguarded, as before.
        const int error = locked.error();
        if (error != ENOLCK && error != EOPNOTSUPP && error != EBADF && error != EINVAL) {
            JX_LOG_WARNING(kSettingsLog) << "Cannot write " << filePath_ << ": " << locked.text();
            return false;
        }
        if (!lockUnsupportedLogged_)
            JX_LOG_WARNING(kSettingsLog) << "Saving " << filePath_ << " without a lock (" << locked.text()
                                      << "): a save of another process at the same moment may be lost";
        lockUnsupportedLogged_ = true;
    }
    std::map<JxString, JxJsonValue> merged;
    switch (readFile_(merged)) {
    case ReadResult::Unreadable:
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_
                                  << ": the file could not be read, and a save would lose its keys";
        return false;
    case ReadResult::SetAside:
        merged = values_; // kept aside whole; what this store knows is the best there is
        break;
    case ReadResult::Read:
        for (const JxString& key : changed_)
            applyChange_(merged, key);
        break;
    }
    JxString text;
    JxJsonDocument::toJson(JxJsonValue(nestedRoot(merged)), text, JxJsonDocument::Compact);
    // The next start refuses a file above the limit unread, with every key in it.
    if (text.size() > detail::kMaxStartupFileBytes) {
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_ << ": the file would hold " << text.size()
                                  << " bytes, more than the " << detail::kMaxStartupFileBytes
                                  << " a settings file is read with";
        return false;
    }
    // A file the parser refuses would be set aside whole at the next start: keys read
    // from a hand-made file ("a/b" as one member name) can nest deeper once written.
    JxJsonDocument check;
    JxString refused;
    if (!check.loadFromJson(text, refused)) {
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_ << ": the new text would not read back (" << refused
                                  << ")";
        return false;
    }
    if (const os::Status written = os::replaceFileAtomically(path, text); !written) {
        JX_LOG_WARNING(kSettingsLog) << "Cannot write " << filePath_ << ": " << written.text();
        return false;
    }
    values_ = std::move(merged);
    textBytes_ = text.size();
    changed_.clear();
    dirty_ = false;
    return true;
}

bool JxSettings::sync()
{
    if (dirty_)
        return writeFile_();
    // Nothing to write: what other processes saved meanwhile is read in. A file refused
    // for good (no plain file, too large) was reported once and is not read again.
    if (unreadable_ && !readAgain_)
        return true;
    std::map<JxString, JxJsonValue> stored;
    if (readFile_(stored) == ReadResult::Read) {
        values_ = std::move(stored);
        textBytes_ = fileTextBytes(values_);
    }
    return true;
}

std::string JxSettings::fullKey_(const std::string& key) const
{
    const std::string trimmed = detail::trimBlanks(key);
    const std::string prefix = group();
    if (prefix.empty())
        return normalKey(trimmed);
    return normalKey(trimmed.empty() ? prefix : prefix + "/" + trimmed);
}

JxAny JxSettings::value(const std::string& key, const JxAny& defaultValue) const
{
    if (key.empty())
        return defaultValue;
    retryRead_();
    const auto it = values_.find(JxString(fullKey_(key)));
    if (it == values_.end())
        return defaultValue;
    return valueFromJson_(it->second);
}

bool JxSettings::setValue(const std::string& key, const JxAny& value)
{
    if (key.empty())
        return true;
    JxString full(fullKey_(key));
    JxJsonValue json = JxJsonValue::fromAny(value);
    retryRead_();
    std::size_t bytes = 0;
    if (const std::string refused = refusal_(full, json, bytes); !refused.empty()) {
        JX_LOG_WARNING(kSettingsLog) << "Not storing settings key " << (full.empty() ? JxString(key) : full) << " in "
                                  << filePath_ << ": " << refused;
        return false;
    }
    values_[full] = std::move(json);
    changed_.insert(std::move(full));
    textBytes_ = bytes;
    dirty_ = true;
    return true;
}

std::string JxSettings::refusal_(const JxString& key, const JxJsonValue& value, std::size_t& bytes) const
{
    if (key.empty())
        return "the key has no name between its separators";
    // Written, an object is nested members: it would read back as one key per member,
    // and an empty one as nothing.
    if (value.isObject())
        return value.asObject().empty() ? "an empty object would not be kept"
                                        : "an object would read back only as one key per member; store each "
                                          "member under a key of its own";
    // Stored, it would make a file that the next reader refuses and sets aside whole.
    if (detail::jsonPathDepth(key, value, JxJsonDocument::maxDepth) > JxJsonDocument::maxDepth)
        return "the key and its value nest deeper than the " + std::to_string(JxJsonDocument::maxDepth) +
               " levels a settings file can hold";
    // The file nests a key's parts, so a key is a value or a group of keys, never both.
    std::vector<std::size_t> slashes;
    for (std::size_t slash = key.find('/'); slash != JxString::npos; slash = key.find('/', slash + 1)) {
        slashes.push_back(slash);
        const JxString group(key.substr(0, slash));
        if (values_.count(group) != 0)
            return "\"" + group + "\" holds a value, and a key cannot be a value and a group of keys at once";
    }
    if (JxString under; hasKeysUnder(values_, key, &under))
        return "it is the group of \"" + under + "\", and a key cannot be a value and a group of keys at once";
    // The file's size with it, as the writer will write it (compact): a replaced value
    // changes by its own size; a new key adds a member to its deepest group that exists
    // and an object for each part below it.
    const std::size_t valueBytes = valueTextBytes(value);
    if (const auto old = values_.find(key); old != values_.end()) {
        bytes = textBytes_ - valueTextBytes(old->second) + valueBytes;
    } else {
        std::size_t existing = slashes.size();
        while (existing > 0 && !hasKeysUnder(values_, JxString(key.substr(0, slashes[existing - 1]))))
            --existing;
        std::size_t added = (existing > 0 || !values_.empty()) ? 1 : 0; // the comma
        std::size_t start = existing > 0 ? slashes[existing - 1] + 1 : 0;
        for (std::size_t part = existing; part <= slashes.size(); ++part) {
            const std::size_t end = part < slashes.size() ? slashes[part] : key.size();
            added += detail::jsonEscapedSize(std::string_view(key).substr(start, end - start)) + 4; // "name": 
            if (part < slashes.size())
                added += 2; // the braces of the object below
            start = end + 1;
        }
        bytes = textBytes_ + added + valueBytes;
    }
    if (bytes > detail::kMaxStartupFileBytes)
        return "the file would hold " + std::to_string(bytes) + " bytes, more than the " +
               std::to_string(detail::kMaxStartupFileBytes) + " a settings file is read with";
    return std::string();
}

void JxSettings::beginGroup(const std::string& name)
{
    const std::string trimmed = detail::trimBlanks(name);
    if (!trimmed.empty())
        groups_.push_back(trimmed);
}

void JxSettings::endGroup()
{
    if (!groups_.empty())
        groups_.pop_back();
}

std::string JxSettings::group() const
{
    std::string out;
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        if (i > 0)
            out += '/';
        out += groups_[i];
    }
    return out;
}

JxAny JxSettings::valueFromJson_(const JxJsonValue& value)
{
    switch (value.type()) {
    case JxJsonValue::Bool: return JxAny(value.toBool());
    case JxJsonValue::Integer: return JxAny(static_cast<double>(value.toLongLong()));
    case JxJsonValue::Double: return JxAny(value.toDouble());
    case JxJsonValue::String: return JxAny(value.toString());
    case JxJsonValue::Object: return JxAny(value.toObject());
    case JxJsonValue::Array: return JxAny(value.toArray());
    default: return JxAny();
    }
}

std::vector<std::string> JxSettings::emailHistory() const
{
    const JxAny stored = value("emailHistory", JxAny(JxString()));
    const JxString text = stored.toString();
    std::vector<std::string> list;
    for (const JxString& piece : text.split('\n'))
        list.push_back(piece);
    return normalizeEmailList(list);
}

bool JxSettings::saveEmailHistory(const std::vector<std::string>& list)
{
    return setValue("emailHistory", JxAny(JxString(joinWithSeparator(normalizeEmailList(list), '\n'))));
}

bool JxSettings::rememberEmail(const std::string& email)
{
    std::vector<std::string> list{email};
    for (const std::string& entry : emailHistory())
        list.push_back(entry);
    return saveEmailHistory(list);
}

std::vector<std::string> normalizeEmailList(const std::vector<std::string>& list)
{
    std::vector<std::string> kept;
    std::vector<std::string> lowered;
    for (const std::string& entry : list) {
        const std::string trimmed = detail::trimBlanks(entry);
        if (trimmed.empty())
            continue;
        const std::string key = lowerAscii(trimmed);
        bool seen = false;
        for (const std::string& k : lowered)
            if (k == key) {
                seen = true;
                break;
            }
        if (seen)
            continue;
        kept.push_back(trimmed);
        lowered.push_back(key);
        if (kept.size() == 8)
            break;
    }
    return kept;
}

std::string joinWithSeparator(const std::vector<std::string>& list, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += separator;
        out += list[i];
    }
    return out;
}

} // namespace jx
