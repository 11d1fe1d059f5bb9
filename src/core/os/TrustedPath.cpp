/*
 * Judges from file type, owner and mode bits whether a path may be used, reads files under the
 * same rule, and creates folders for the user alone. Both the check by path and the read pass a
 * stat to judge, which holds the rule and words the refusal. The check takes that stat from the
 * name with lstat; the read takes it from the open descriptor, so its verdict and its bytes
 * concern the same file.
 */
#include "core/os/TrustedPath.h"

#include "core/os/FileHandle.h"
#include "core/os/OwnerText.h"
#include "core/os/Status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace jx::os {
namespace {

// Makes no stat of its own: st decides, and path only goes into the message. A caller can
// therefore judge a name or an open descriptor alike.
TrustCheck judge(const std::string& path, const struct stat& st, TrustedKind kind)
{
    const bool folder = kind == TrustedKind::Folder;
    const bool rightKind = folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    const bool owner = st.st_uid == ::geteuid() || st.st_uid == 0;
    // 022 are the write bits of group and others: mode 0755 leaves 0 and passes, 0775 leaves 020
    // and fails. A folder with mode 01777 passes through its sticky bit; a file gets no such
    // exception.
    const bool closed = (st.st_mode & 022) == 0 || (folder && (st.st_mode & S_ISVTX) != 0);
    if (rightKind && owner && closed)
        return {Trust::Trusted, Status()};
    // Run as root, "root" already names the one owner allowed.
    const uid_t me = ::geteuid();
    const std::string owners = me == 0 ? detail::userText(me) : detail::userText(me) + " or root";
    return {Trust::Refused,
            Status::failure(path + " is refused: it is " + detail::kindText(st.st_mode) + " owned by "
                            + detail::userText(st.st_uid) + " with mode " + detail::octalMode(st.st_mode & 07777)
                            + "; it must be " + (folder ? "a directory" : "a file") + " of " + owners
                            + " that nobody else can write")};
}

} // namespace

TrustCheck checkTrusted(const std::string& path, TrustedKind kind)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Only ENOENT counts as missing. Another error, such as a parent folder that may not be
        // searched, is a refusal, so a caller does not mistake it for an absent file.
        if (errno == ENOENT)
            return {Trust::Missing, Status()};
        return {Trust::Refused, Status::fromErrno("lstat", errno, path)};
    }
    return judge(path, st, kind);
}

TrustCheck readTrustedFile(const std::string& path, std::string& out)
{
    out.clear();
    // O_NONBLOCK: a FIFO planted under the name must not block the open.
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return {Trust::Missing, Status()};
        if (errno == ELOOP) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0)
                return judge(path, st, TrustedKind::File);
        }
        return {Trust::Refused, Status::fromErrno("open", errno, path)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {Trust::Refused, Status::fromErrno("fstat", errno, path)};
    if (TrustCheck judged = judge(path, st, TrustedKind::File); judged.trust != Trust::Trusted)
        return {Trust::Refused, std::move(judged.why)};
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Status failed = Status::fromErrno("read", errno, path);
            // Earlier rounds may have appended data already; dropping it keeps a failed read from
            // handing out part of a file.
            out.clear();
            return {Trust::Refused, std::move(failed)};
        }
        if (n == 0)
            return {Trust::Trusted, Status()};
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Works from the top down, since mkdir makes one level at a time: "/a/b" gives "/a", then "/a/b".
// The search starts at index 1 to pass over a leading slash, and the round that finds no further
// slash takes the whole path. A level that exists already is left as it is, and an empty path
// succeeds without making anything.
Status makePrivateFolders(const std::string& path)
{
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return Status::fromErrno("mkdir", errno, level);
        if (at == std::string::npos)
            return {};
    }
}

} // namespace jx::os
