#include "core/fs/JxSettings.h"
#include "core/types/JxAscii.h"
#include "core/os/AtomicFile.h"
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

#include <cerrno>

namespace jx {

namespace {

constexpr const char* kSettingsLog = "jx.core.fs.jxsettings";

using jx::detail::lowerAscii;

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
        if (c == '\\' || c == '/')
            c = '_';
    return out;
}

std::string JxSettings::resolveFilePath_() const
{
    std::string base = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationConfig);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationData);
    if (base.empty())
        base = JxStandardPaths::writableLocation(JxStandardPaths::Home);
    const std::string org = sanitizeName_(organisation_.empty() ? std::string("JxCore") : organisation_);
    const std::string app = sanitizeName_(application_.empty() ? std::string("Application") : application_);
    const std::string folder = JxDir::joinPath(JxDir::joinPath(base, org), app);
    // A failure here shows later as a failed write.
    (void)JxDir::createPath(folder);
    return JxDir::joinPath(folder, "settings.json");
}

void JxSettings::load_()
{
    values_.clear();
    dirty_ = false;
    unreadable_ = false;
    readAgain_ = false;
    // Writers killed mid-save may have left their new files.
    (void)os::removeStaleTemporaries(detail::portablePath(filePath_));
    (void)readFile_(values_);
}

bool JxSettings::readFile_(std::map<JxString, JxJsonValue>& out) const
{
    JxString native = filePath_;
    JxFileInfoPlatform& info = JxWinFileInfoPlatform::instance();
    info.toNativeSeparators(native);
    if (!info.exists(native) || info.isDir(native))
        return true;
    // A FIFO, a device or a huge file is refused unread: the open never waits for a
    // writer, and no read runs without end.
    os::FileBytes file = os::readRegularFile(detail::portablePath(filePath_), detail::kMaxStartupFileBytes);
    if (!file.status) {
        const int errorCode = file.status.error();
        if (errorCode == ENOENT)
            return true; // removed since the look: a missing file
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
        return false;
    }
    unreadable_ = false;
    readAgain_ = false;
    const JxString text(std::move(file.bytes));
    if (text.empty()) {
        setAsideBadFile_("it is empty");
        return true;
    }
    JxString error;
    const JxJsonDocument document = JxJsonDocument::fromJson(text, error);
    if (!error.empty()) {
        setAsideBadFile_(error);
        return true;
    }
    if (!document.isObject()) {
        setAsideBadFile_("it is not a JSON object");
        return true;
    }
    detail::flattenJson(JxString(), JxJsonValue(document.object()), out);
    return true;
}

void JxSettings::retryRead_() const
{
    if (!readAgain_)
        return;
    std::map<JxString, JxJsonValue> stored;
    if (!readFile_(stored))
        return;
    // What was set while the file could not be read is newer than the file.
    for (auto& [key, value] : values_)
        stored[key] = std::move(value);
    values_ = std::move(stored);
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
    retryRead_();
    if (unreadable_) {
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_
                                  << ": the file could not be read, and a save would lose its keys";
        return false;
    }
    JxJsonObject root;
    for (const auto& [key, value] : values_)
        detail::insertJsonPath(key, value, root);
    JxString text;
    JxJsonDocument::toJson(JxJsonValue(root), text, JxJsonDocument::Compact);
    // A file the parser refuses would be set aside whole at the next start: keys read
    // from a hand-made file ("a/b" as one member name) can nest deeper once written.
    JxJsonDocument check;
    JxString refused;
    if (!check.loadFromJson(text, refused)) {
        JX_LOG_WARNING(kSettingsLog) << "Not saving " << filePath_ << ": the new text would not read back (" << refused
                                  << ")";
        return false;
    }
    (void)JxDir::createPath(JxDir::parentPath(filePath_));
    if (const os::Status written = os::replaceFileAtomically(detail::portablePath(filePath_), text); !written) {
        JX_LOG_WARNING(kSettingsLog) << "Cannot write " << filePath_ << ": " << written.text();
        return false;
    }
    dirty_ = false;
    return true;
}

bool JxSettings::sync()
{
    if (!dirty_) {
        retryRead_();
        return true;
    }
    return writeFile_();
}

std::string JxSettings::fullKey_(const std::string& key) const
{
    const std::string trimmed = detail::trimBlanks(key);
    const std::string prefix = group();
    if (prefix.empty())
        return trimmed;
    return trimmed.empty() ? prefix : prefix + "/" + trimmed;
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
    // Stored, it would make a file that the next reader refuses and sets aside whole.
    if (detail::jsonPathDepth(full, json, JxJsonDocument::maxDepth) > JxJsonDocument::maxDepth) {
        JX_LOG_WARNING(kSettingsLog) << "Not storing settings key " << full << " in " << filePath_
                                  << ": the key and its value nest deeper than the " << JxJsonDocument::maxDepth
                                  << " levels a settings file can hold";
        return false;
    }
    retryRead_();
    values_[std::move(full)] = std::move(json);
    dirty_ = true;
    return true;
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
