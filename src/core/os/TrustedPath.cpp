#include "core/os/TrustedPath.h"

#include "core/os/FileHandle.h"
#include "core/os/OwnerText.h"
#include "core/os/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx::os {
namespace {

Trust judge(const std::string& path, const struct stat& st, TrustedKind kind, std::string& why)
{
    const bool folder = kind == TrustedKind::Folder;
    const bool rightKind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    const bool closed = (st.st_mode & 022) == 0 || (folder && (st.st_mode & S_ISVTX) != 0);
    if (rightKind && owner && closed)
        return Trust::Trusted;
    // Run as root, "root" already names the one owner allowed.
    const uid_t me = ::geteuid();
    const std::string owners = me == 0 ? detail::userText(me) : detail::userText(me) + " or root";
    why = path + " is refused: it is " + detail::kindText(st.st_mode) + " owned by " + detail::userText(st.st_uid) + " with mode "
        + detail::octalMode(st.st_mode & 07777) + "; it must be " + (folder ? "a directory" : "a file") + " of " + owners
        + " that nobody else can write";
    return Trust::Refused;
}

} // namespace

Trust checkTrusted(const std::string& path, TrustedKind kind, std::string& why)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Trust::Missing;
        why = detail::callError("lstat", errno, path);
        return Trust::Refused;
    }
    return judge(path, st, kind, why);
}

Trust readTrustedFile(const std::string& path, std::string& out, std::string& why)
{
    out.clear();
    // O_NONBLOCK: a FIFO planted under the name must not block the open.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return Trust::Missing;
        if (errno == ELOOP) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0)
                return judge(path, st, TrustedKind::File, why);
        }
        why = detail::callError("open", errno, path);
        return Trust::Refused;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = detail::callError("fstat", errno, path);
        return Trust::Refused;
    }
    if (judge(path, st, TrustedKind::File, why) != Trust::Trusted)
        return Trust::Refused;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = detail::callError("read", errno, path);
            out.clear();
            return Trust::Refused;
        }
        if (n == 0)
            return Trust::Trusted;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool makePrivateFolders(const std::string& path, std::string& error)
{
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            error = detail::callError("mkdir", errno, level);
            return false;
        }
        if (at == std::string::npos)
            return true;
    }
}

} // namespace jx::os
