#include "core/fs/JxSettings.h"
#include "core/types/JxAscii.h"
#include "core/os/FileIo.h"

#include "core/fs/JxDir.h"
#include "core/fs/JxStandardPaths.h"
#include "core/io/JxFile.h"
#include "core/log/JxLog.h"
#include "core/platform/JxPlatformWin.h"
#include "core/platform/JxWinFileInfoPlatform.h"
#include "core/types/JxJsonDocument.h"
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace jx {

namespace {

constexpr const char* kCategory = "jx.core.fs.jxsettings";

std::string joinPieces(const std::string& left, const std::string& right)
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    const char last = left.back();
    return (last == '/' || last == '\\') ? left + right : left + "/" + right;
}

using jx::detail::lowerAscii;

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// Writes a new file beside the target and renames it over the target; the target is
// either the old file or the whole new one.
bool replaceFileAtomically(const std::string& target, const std::string& bytes, std::string& error)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = JxDir::parentPath(target);
    const std::string temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = std::string("open: ") + std::strerror(errno);
        return false;
    }
    bool ok = jx::os::writeAll(fd, bytes);
    if (!ok)
        error = std::string("write: ") + std::strerror(errno);
    if (ok && ::fsync(fd) != 0) {
        error = std::string("fsync: ") + std::strerror(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = std::string("close: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = std::string("rename: ") + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        (void)::unlink(temp.c_str());
        return false;
    }
    syncFolder(folder);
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
    const std::string folder = joinPieces(joinPieces(base, org), app);
    // A failure here shows later as a failed write.
    (void)JxDir::createPath(folder);
    return joinPieces(folder, "settings.json");
}

void JxSettings::load_()
{
    values_.clear();
    JxString native = filePath_;
    JxFileInfoPlatform& info = JxWinFileInfoPlatform::instance();
    info.toNativeSeparators(native);
    if (!info.exists(native) || info.isDir(native)) {
        dirty_ = false;
        return;
    }
    JxFile file(JxString(filePath_), nullptr);
    if (!file.open(JxFile::Read)) {
        dirty_ = false;
        return;
    }
    const JxString text = file.readAll();
    file.close();
    if (!text.empty()) {
        JxString error;
        const JxJsonDocument document = JxJsonDocument::fromJson(text, error);
        if (error.empty() && document.isObject())
            detail::flattenJson(JxString(), JxJsonValue(document.object()), values_);
    }
    dirty_ = false;
}

bool JxSettings::writeFile_()
{
    JxJsonObject root;
    for (const auto& [key, value] : values_)
        detail::insertJsonPath(key, value, root);
    JxString text;
    JxJsonDocument::toJson(JxJsonValue(root), text, JxJsonDocument::Compact);
    (void)JxDir::createPath(JxDir::parentPath(filePath_));
    std::string error;
    if (!replaceFileAtomically(detail::portablePath(filePath_), text, error)) {
        JX_LOG_WARNING(kCategory) << "Cannot write " << filePath_ << ": " << error;
        return false;
    }
    dirty_ = false;
    return true;
}

bool JxSettings::sync()
{
    return !dirty_ || writeFile_();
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
    const auto it = values_.find(JxString(fullKey_(key)));
    if (it == values_.end())
        return defaultValue;
    return valueFromJson_(it->second);
}

void JxSettings::setValue(const std::string& key, const JxAny& value)
{
    if (key.empty())
        return;
    values_[JxString(fullKey_(key))] = JxJsonValue::fromAny(value);
    dirty_ = true;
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

void JxSettings::saveEmailHistory(const std::vector<std::string>& list)
{
    setValue("emailHistory", JxAny(JxString(joinWithSeparator(normalizeEmailList(list), '\n'))));
}

void JxSettings::rememberEmail(const std::string& email)
{
    std::vector<std::string> list{email};
    for (const std::string& entry : emailHistory())
        list.push_back(entry);
    saveEmailHistory(list);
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
