// JxLaunchLeftovers.cpp: the start-up sweep after a crash.
#include "JxNode/JxLaunch/JxLaunchLeftovers.h"

#include "JxNode/JxLaunch/JxLaunchPaths.h"

#include "core/fs/JxFileQueries.h"
#include "core/log/JxLog.h"
#include "core/os/Process.h"
#include "core/os/RegularFile.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::launch {
namespace {

namespace fs = std::filesystem;

// Removes what is in the folder, not the folder; a link in its place is left alone.
std::size_t emptyFolder(const std::string& folder)
{
    // A missing folder reports as no directory too, so a first start gets 0 here and no warning.
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return 0;
    std::size_t removed = 0;
    // If the folder cannot be opened, the iterator starts at its end and the loop does nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        std::error_code removeError;
        // remove_all counts every file and folder it deletes, but a top-level entry adds only 1: a
        // job folder with 40 files counts once. A link inside is deleted itself, its target stays.
        const auto count = fs::remove_all(entry.path(), removeError);
        if (removeError)
            JX_LOG_WARNING("") << "[launcher] cannot remove leftover " << entry.path().string() << ": "
                               << removeError.message();
        else
            removed += count > 0 ? 1 : 0;
    }
    return removed;
}

// A name that is nothing but the suffix does not match. "app.jxlaunch.tmp" has 16 characters and
// the suffix 13, so the comparison starts at 3.
bool endsWith(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Compares text only and asks for a whole path component: root "/srv/app" takes "/srv/app" and
// "/srv/app/lib", but not "/srv/application", whose character at index 8 is 'l' instead of '/'.
bool isBeneath(const std::string& path, const std::string& root)
{
    if (root.empty())
        return false;
    // The general test would look for a second slash at index 1 and so refuse "/etc". Here "/"
    // itself does not count as beneath.
    if (root == "/")
        return path.size() > 1 && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The temporaries directly in the folder; never a walk below it.
std::size_t removeReplaceTemporaries(const std::string& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        JX_LOG_DEBUG("") << "[launcher] leftover sweep skips " << folder << ": " << ec.message();
        return 0;
    }
    std::size_t removed = 0;
    // The increment reports through ec instead of throwing; a read error midway ends the walk and
    // keeps the count so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!endsWith(name, kReplaceTempSuffix) && !endsWith(name, kRollbackTempSuffix))
            continue;
        std::error_code removeError;
        // The link itself is examined, so a link to a folder is removed like a file while a real
        // folder with such a name stays.
        if (fs::is_directory(it->symlink_status(removeError)))
            continue;
        // False without an error means the file was already gone, which is neither counted nor
        // warned about.
        if (fs::remove(it->path(), removeError))
            ++removed;
        else if (removeError)
            JX_LOG_WARNING("") << "[launcher] cannot remove leftover " << it->path().string() << ": "
                               << removeError.message();
    }
    return removed;
}

std::size_t removeNotedTemporaries(const JxString& baseDir, const std::vector<JxString>& artifactRoots)
{
    // The desired state is rewritten through a temporary beside it.
    std::size_t removed = removeReplaceTemporaries(std::string(baseDir));
    const std::string note = joinPath(baseDir, kReplacingNote);
    const jx::os::FileBytes read = jx::os::readRegularFile(note, jx::detail::kMaxStartupFileBytes);
    if (!read.status) {
        // ENOENT: no replacement was cut short. A note that is no plain file is left alone.
        if (read.status.error() != ENOENT)
            JX_LOG_WARNING("") << "[launcher] leftover sweep skips its note: " << read.status.text();
        return removed;
    }
    // Notes are appended to, so a folder can appear more than once, and several roots can match
    // it; the set has each one swept once.
    std::set<std::string> folders;
    std::istringstream in(read.bytes);
    for (std::string line; std::getline(in, line);) {
        // Only beneath a root of the plan: the note is ours, but a folder is not taken
        // on its word alone.
        for (const JxString& root : artifactRoots)
            if (!line.empty() && isBeneath(line, std::string(root)))
                folders.insert(line);
    }
    // baseDir was swept above, whether or not there is a note.
    for (const std::string& folder : folders)
        removed += folder == std::string(baseDir) ? 0 : removeReplaceTemporaries(folder);
    // Comes after the sweep: a launcher killed halfway through it still finds the note at its next
    // start.
    clearReplacingFolders(baseDir);
    JX_LOG_DEBUG("") << "[launcher] leftover sweep looked into " << folders.size() << " noted folders";
    return removed;
}

// "jxlaunch-<pid>-..." -> pid, 0 for any other name.
std::uint32_t launcherPidOf(const std::string& name)
{
    const std::string prefix = "jxlaunch-";
    if (name.rfind(prefix, 0) != 0)
        return 0;
    const std::size_t dash = name.find('-', prefix.size());
    // Ten digits are enough for the largest pid accepted, 2147483647, and keep the sum far from
    // overflowing 64 bits. In "jxlaunch-4242-ab" the dash is at 13 and the prefix ends at 9, which
    // leaves four digits.
    if (dash == std::string::npos || dash == prefix.size() || dash - prefix.size() > 10)
        return 0;
    std::uint64_t pid = 0;
    for (std::size_t i = prefix.size(); i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        pid = pid * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    // 9999999999 passes the length test and is refused here, before the cast could cut it down to
    // some other pid.
    return pid > 0 && pid <= 0x7fffffff ? static_cast<std::uint32_t>(pid) : 0;
}

std::size_t removeDeadConfigFolders(const std::string& parent)
{
    std::error_code ec;
    std::size_t removed = 0;
    const std::uint32_t self = jx::os::currentProcessId();
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
        const std::uint32_t pid = launcherPidOf(entry.path().filename().string());
        struct stat info {};
        // lstat keeps a link from standing in for a folder. The name is checked first, so
        // unrelated entries cost no system call.
        if (pid == 0 || pid == self || ::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue; // not a launcher's, a link, or someone else's
        // Any answer but Dead keeps the folder, since its launcher may still be using it. A pid
        // that another process has taken over also keeps it, until a later start.
        if (jx::os::processLiveness(pid) != jx::os::Liveness::Dead)
            continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError)
            JX_LOG_WARNING("") << "[launcher] cannot remove leftover " << entry.path().string() << ": "
                               << removeError.message();
        else
            ++removed;
    }
    return removed;
}

} // namespace

bool noteReplacingFolders(const JxString& baseDir, const std::vector<JxString>& folders, JxString& error)
{
    std::string text;
    for (const JxString& folder : folders)
        text += std::string(folder) + "\n";
    const std::string note = joinPath(baseDir, kReplacingNote);
    std::error_code ec;
    // A failure here is not checked by itself: the open below then fails and the stream test
    // reports it.
    fs::create_directories(fs::path(note).parent_path(), ec);
    // Appending keeps folders noted earlier and not yet swept.
    std::ofstream out(note, std::ios::binary | std::ios::app);
    out << text;
    // Without the flush a failed write could stay hidden in the buffer past the test below, and a
    // kill could lose the lines.
    out.flush();
    if (!out) {
        error = "cannot note the folders of a replacement in " + JxString(note);
        return false;
    }
    return true;
}

void clearReplacingFolders(const JxString& baseDir)
{
    std::error_code ignored;
    // A note that is already gone is no error, and one that stays only costs the next start
    // another sweep.
    fs::remove(std::string(joinPath(baseDir, kReplacingNote)), ignored);
}

void removeCrashLeftovers(const JxString& baseDir, const std::vector<JxString>& artifactRoots,
                          const JxString& configParent)
{
    std::size_t jobs = 0;
    if (!baseDir.empty()) {
        jobs += emptyFolder(joinPath(baseDir, "_runlogs/_deploy"));
        jobs += emptyFolder(joinPath(baseDir, "_runlogs/_http_multipart"));
    }
    const std::size_t temporaries = baseDir.empty() ? 0 : removeNotedTemporaries(baseDir, artifactRoots);
    // Independent of baseDir: an empty configParent skips only this part, an empty baseDir only
    // the others.
    const std::size_t folders = configParent.empty() ? 0 : removeDeadConfigFolders(configParent);
    if (jobs > 0)
        JX_LOG_WARNING("") << "[launcher] removed " << jobs << " leftover deploy or upload entries under "
                           << joinPath(baseDir, "_runlogs");
    if (temporaries > 0)
        JX_LOG_WARNING("") << "[launcher] removed " << temporaries
                           << " leftover temporary files of an interrupted deploy";
    if (folders > 0)
        JX_LOG_WARNING("") << "[launcher] removed " << folders << " private config folders of launchers that ended";
}

} // namespace jx::launch
