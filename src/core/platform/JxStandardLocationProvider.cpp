/*
 * Resolves numeric folder codes to Linux folders from the environment, the user's user-dirs.dirs
 * file and the password database. Each look-up falls through from the most specific source to a
 * default below the home folder, and an empty string means "not resolved" at every stage. Helpers
 * must therefore pass an empty result on instead of appending to it. The provider class at the end
 * maps codes and path styles onto these helpers and is reached through one shared instance.
 */
#include "core/platform/JxStandardLocationProvider.h"
#include "core/os/RegularFile.h"
#include "core/types/JxAscii.h"

#include "core/fs/JxFileQueries.h"
#include "core/platform/JxPlatformWin.h"
#include "core/types/JxEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace jx {

namespace {

std::string withoutTrailingSlash(std::string path)
{
    // The size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// XDG ignores relative values.
std::string absoluteEnv(const char* name)
{
    std::string value = detail::environmentValue(name);
    // A relative value counts as unset, so callers go on to their fallback.
    if (value.empty() || value.front() != '/')
        return std::string();
    return withoutTrailingSlash(value);
}

// HOME wins if it is absolute; otherwise the password entry of the real user id is used. Empty
// when neither gives an absolute path.
std::string homeFolder()
{
    std::string home = absoluteEnv("HOME");
    if (!home.empty())
        return home;
    // The strings of the entry live in this buffer, so pw_dir has to be copied before the function
    // returns.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with found still null means that the user has no entry, hence both tests.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return withoutTrailingSlash(found->pw_dir);
    return std::string();
}

std::string underHome(const char* relative)
{
    const std::string home = homeFolder();
    // Without the empty test an unknown home would give a path at the root, such as "/.config".
    return home.empty() ? std::string() : home + "/" + relative;
}

std::string baseDir(const char* variable, const char* fallback)
{
    std::string value = absoluteEnv(variable);
    return value.empty() ? underHome(fallback) : value;
}

// One entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop".
std::string userDirsEntry(const std::string& key)
{
    // A missing or unreadable file leaves the fallback in place; so does a FIFO or a
    // device, which must neither block nor feed the look-up without end.
    const os::FileBytes file =
        os::readRegularFile(baseDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", detail::kMaxStartupFileBytes);
    if (!file.status)
        return std::string();
    const std::string& text = file.bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = detail::trimBlanks(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        // The '=' belongs to the comparison so that a longer key with the same beginning does not
        // match. The first line for the key settles the result; later ones are not read.
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        // The size test stops a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            const std::string home = homeFolder();
            if (home.empty())
                return std::string();
            // "$HOME" is five bytes long, so with home "/home/u" the value "$HOME/Desktop" becomes
            // "/home/u" plus "/Desktop".
            value = home + value.substr(5);
        }
        if (value.empty() || value.front() != '/')
            return std::string();
        return withoutTrailingSlash(value);
    }
    return std::string();
}

// The order is environment, then user-dirs.dirs, then the named folder under home. The same key
// serves both look-ups.
std::string userDir(const char* key, const char* name)
{
    std::string value = absoluteEnv(key);
    if (!value.empty())
        return value;
    value = userDirsEntry(key);
    return value.empty() ? underHome(name) : value;
}

std::string temporaryFolder()
{
    std::string tmp = absoluteEnv("TMPDIR");
    if (tmp.empty())
        tmp = "/tmp";
    // absoluteEnv strips trailing slashes and one is put back here, so "/var/tmp//" ends as
    // "/var/tmp/" and "/" stays as it is.
    if (tmp.back() != '/')
        tmp += '/';
    return tmp;
}

// Stateless, so concurrent calls share nothing within the object. The overrides hand over to
// static functions that work on std::string, and the result becomes a JxString on return.
class JxPosixStandardLocationProvider final : public JxStandardLocationProvider {
public:
    JxString folderPath(int id) const override
    {
        return folderPath_(id);
    }

    JxString convertPath(const JxString& path, int style) const override
    {
        return convertPath_(path, style);
    }

private:
    static std::string folderPath_(int id)
    {
        switch (id) {
        case 1: return userDir("XDG_DOCUMENTS_DIR", "Documents");
        case 2: return userDir("XDG_DOWNLOAD_DIR", "Downloads");
        case 3: return userDir("XDG_MUSIC_DIR", "Music");
        case 4: return userDir("XDG_PICTURES_DIR", "Pictures");
        case 5: return userDir("XDG_VIDEOS_DIR", "Videos");
        case 6: return homeFolder();
        case 7: return temporaryFolder();
        case 8:
        case 10: return baseDir("XDG_DATA_HOME", ".local/share");
        case 9: return baseDir("XDG_STATE_HOME", ".local/state");
        case 11: return baseDir("XDG_CACHE_HOME", ".cache");
        case 12: return baseDir("XDG_CONFIG_HOME", ".config");
        case 13:
        case 24: return joined(baseDir("XDG_DATA_HOME", ".local/share"), "applications");
        case 14: return joined(baseDir("XDG_CONFIG_HOME", ".config"), "autostart");
        case 15:
        case 16:
        case 17:
        case 27: return std::string();
        case 25: return "/usr/local/share/applications";
        case 26: return "/usr/share/applications";
        case 30: return joined(baseDir("XDG_DATA_HOME", ".local/share"), "fonts");
        case 31: {
            std::string runtime = absoluteEnv("XDG_RUNTIME_DIR");
            // The fallback keeps its trailing '/', whereas a folder from XDG_RUNTIME_DIR comes
            // without one.
            return runtime.empty() ? temporaryFolder() : runtime;
        }
        case 32: return "/usr/share/fonts";
        // Code 0 has no case of its own and lands here with the unknown codes.
        default: return userDir("XDG_DESKTOP_DIR", "Desktop");
        }
    }

    static std::string convertPath_(const std::string& path, int style)
    {
        switch (style) {
        case 0:
        case 2:
        case 3: return detail::portablePath(path);
        // Separators are converted first because the folding splits at '/' alone: "a\..\b" in
        // current folder "/w" gives "/w/b".
        case 1: return detail::absolutePortablePath(detail::portablePath(path));
        default: return path;
        }
    }

    static std::string joined(const std::string& base, const char* name)
    {
        // An unresolved base stays empty; otherwise "applications" would end up directly under the
        // root.
        return base.empty() ? std::string() : base + "/" + name;
    }
};

} // namespace

JxStandardLocationProvider& JxStandardLocationProvider::instance()
{
    // Built at the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static JxPosixStandardLocationProvider provider;
    return provider;
}

} // namespace jx
