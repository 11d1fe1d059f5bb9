/*
 * Claims a folder with a non-blocking exclusive flock and, when someone else has it, looks the
 * owner up in /proc/locks so that the refusal can name a pid. The lock belongs to the open
 * descriptor, which the object keeps only after success.
 */
#include "JxNode/JxLaunch/JxLaunchStateLock.h"

#include "core/os/SystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace jx::launch {

int flockHolder(unsigned long long device, unsigned long long inode)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the device in hex.
    char id[64];
    // Matched as text, so it has to be spelled as the kernel prints it: device 259:2 with inode 77
    // gives "103:02:77".
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(device), ::minor(device), inode);
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        int pid = 0;
        // A waiter's line has "->" before the kind, so it fails this test and only holders match.
        if (fields >> number >> kind >> mode >> access >> pid >> file && kind == "FLOCK" && file == id)
            return pid;
    }
    return 0;
}

JxLaunchStateLock::Result JxLaunchStateLock::take(const JxString& folder, JxString& error)
{
    const std::string path = folder.empty() ? std::string(".") : std::string(folder);
    jx::os::FileHandle handle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle) {
        error = JxString(jx::os::detail::callError("open", errno, path));
        return Unavailable;
    }
    if (::flock(handle.get(), LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since later calls may overwrite errno.
        const int code = errno;
        if (code != EWOULDBLOCK) {
            error = JxString(jx::os::detail::callError("flock", code, path));
            return Unavailable;
        }
        struct stat info {};
        // Our own descriptor is open on the same folder, so its device and inode identify the
        // holder's lock too.
        const int holder = ::fstat(handle.get(), &info) == 0 ? flockHolder(info.st_dev, info.st_ino) : 0;
        error = "[launcher] another launcher (pid " + JxString(holder > 0 ? std::to_string(holder) : "unknown") +
                ") runs on the desired state in " + JxString(path) + "; this one does not start";
        return Held;
    }
    folder_ = std::move(handle);
    return Taken;
}

} // namespace jx::launch
