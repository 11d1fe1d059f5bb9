// JxSettings.h: named values of one organisation and application, kept in
// <config>/<organisation>/<application>/settings.json.
//   JxSettings settings("TARNEL", "TarnelVpnConsole");
//   settings.beginGroup("login"); settings.setValue("baseUrl", JxString(url)); settings.endGroup();
// One thread at a time; no lock. Keys are slash paths ("login/baseUrl"): flat in memory,
// nested JSON objects on disk; '\' counts as '/' and empty parts are dropped, so "a//b",
// "a\b" and "a/b/" all name "a/b", when set and when read. Writes are buffered until
// sync() or destruction; a save merges: other processes' keys saved meanwhile are kept.
// A settings file that is a symbolic link stays one: its target is read and replaced.
#pragma once
#include "core/types/JxAny.h"
#include "core/types/JxJsonValue.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace jx {

class JxSettings {
public:
    // Resolves the file and loads it; a missing file gives an empty store. An empty file
    // or one that is not a JSON object also does, with a warning, and is first renamed to
    // its name + ".bad" (replacing an older one), so no save overwrites it. A file that
    // cannot be read (no descriptor or memory free, an I/O error, no permission), one
    // that is no regular file (a folder, a FIFO, a device: refused unread, the open never
    // waits) and one above 4 MiB (jx::detail::kMaxStartupFileBytes, refused unread) is left
    // where it is, with a warning, and the store refuses to save over it. A read that
    // failed for want of descriptors or memory (or was interrupted) is tried again at the
    // next look-up, setValue or sync; the values set meanwhile win over the file's.
    // New files that writers killed mid-save left beside it are removed.
    JxSettings(const std::string& organisation, const std::string& application);
    // Writes the file when dirty (a failure keeps the old file and is logged).
    ~JxSettings();
    JxSettings(const JxSettings&) = delete;
    JxSettings& operator=(const JxSettings&) = delete;

    // The stored value (an integer comes back as a double), or the default when the key
    // is empty or absent.
    JxAny value(const std::string& key, const JxAny& defaultValue = JxAny()) const;
    // Stores under the full key and marks the store dirty; an empty key does nothing.
    // What would not read back under its own name is refused with a warning ("Not
    // storing settings key <key> in <path>: <why>"): false, and nothing changes. That is
    // a key of separators only; an object value (the file would give it back as one key
    // per member, an empty one not at all); a key whose part holds a value ("a" set,
    // then "a/b") or that is the group of others ("a/b" set, then "a"); nesting deeper
    // than a document may (JxJsonDocument::maxDepth: the root object, one object per key
    // part but the last, then the value's own objects and arrays); and a value that would
    // make the file larger than the next start reads (jx::detail::kMaxStartupFileBytes).
    [[nodiscard]] bool setValue(const std::string& key, const JxAny& value);
    // Writes the file when dirty, under a lock on its folder that other processes' saves
    // take too: the file as it is now is read, this store's changes since its last save
    // go on top (a change wins over a key it clashes with, with a warning), and the result
    // becomes both the file and this store's values. The file is a new one in the same
    // folder, synced, then renamed over the old one (jx::os::replaceFileAtomically), so a
    // crash or a full disk never leaves a cut file. It keeps the old one's permission
    // bits; a file made read-only is not replaced, and neither is any file by text the
    // parser would refuse or above the size the next start reads. False (the store stays
    // dirty, the old file stays) when the write failed, the text would not read back or
    // be too large, the file could not be read or the lock not taken within 10 s. With
    // nothing to write, the file is read again (unless refused for good): what other
    // processes saved shows.
    [[nodiscard]] bool sync();

    // Trimmed; a blank name is not pushed.
    void beginGroup(const std::string& name);
    void pushGroup(const std::string& name) { beginGroup(name); }
    void endGroup();
    std::string group() const;

    // The console's sign-in history in "emailHistory" of the current group: the address
    // just used first, then the stored ones, normalised (see normalizeEmailList).
    // False when setValue refused the list (the group nests too deep).
    [[nodiscard]] bool rememberEmail(const std::string& email);
    [[nodiscard]] bool saveEmailHistory(const std::vector<std::string>& list);
    std::vector<std::string> emailHistory() const;

    const std::string& fileName() const noexcept { return filePath_; }
    bool isDirty() const noexcept { return dirty_; }

private:
    friend struct JxSettingsTestAccess;

    // The groups and the trimmed key joined with "/".
    std::string fullKey_(const std::string& key) const;
    // An organisation or application name made fit for a folder name.
    static std::string sanitizeName_(const std::string& name);
    static JxAny valueFromJson_(const JxJsonValue& value);
    std::string resolveFilePath_() const;
    void load_();
    enum class ReadResult {
        Read,      // read into out (nothing for a missing file)
        SetAside,  // not JSON or no object: moved aside, out left empty
        Unreadable // not read (readAgain_ tells whether a later read may succeed)
    };
    ReadResult readFile_(std::map<JxString, JxJsonValue>& out) const;
    // A failed read that may succeed now is tried again.
    void retryRead_() const;
    // Puts this store's value of key into target, dropping the keys it clashes with.
    void applyChange_(std::map<JxString, JxJsonValue>& target, const JxString& key) const;
    // Why key and value cannot be stored; empty when they can, with bytes the file's size
    // with them.
    std::string refusal_(const JxString& key, const JxJsonValue& value, std::size_t& bytes) const;
    void setAsideBadFile_(const std::string& reason) const;
    [[nodiscard]] bool writeFile_();

    std::string organisation_;
    std::string application_;
    std::string filePath_;
    // Mutable: a read that failed for a passing reason is retried by a const look-up too.
    mutable std::map<JxString, JxJsonValue> values_;
    std::set<JxString> changed_; // set since the last save: what a save puts on the file's keys
    mutable std::size_t textBytes_ = 2; // of the file values_ would write, "{}" when empty
    std::vector<std::string> groups_;
    bool dirty_ = false;
    mutable bool unreadable_ = false; // the file exists but could not be read: never saved over
    mutable bool readAgain_ = false;  // the read failed for a passing reason (EMFILE, ENOMEM, ...)
    bool lockUnsupportedLogged_ = false; // the folder's file system has no locks: said once
};

// Trims each entry, drops empty ones and those equal (ignoring ASCII case) to an earlier
// kept one, and stops after 8.
std::vector<std::string> normalizeEmailList(const std::vector<std::string>& list);
std::string joinWithSeparator(const std::vector<std::string>& list, char separator);

} // namespace jx
