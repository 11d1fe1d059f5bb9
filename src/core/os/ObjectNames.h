// ObjectNames.h: where named kernel objects live, and how a name becomes a file name.
//   std::string file;
//   if (!jx::os::objectFileName("jx_ipc_registry", file)) return false;
// Any thread.
//
// Every named object of this layer (sections, mutexes, events, semaphores) is one file
// in a per-user folder: the folder that the environment variable JX_OS_OBJECT_DIR names;
// else /run/user/<uid>/jx when /run/user/<uid> is a directory of the user with mode 0700
// (the login manager's, which no one else can have made first), whatever else the
// environment says, so every process of the user meets there; else /dev/shm/jx-<uid>.
// The folder is created with mode 0700 and refused unless it is a real directory owned
// by the effective user with no access for group or others: whoever may open the files
// may read and forge every message. The refusal names what is there, its owner and mode,
// and what to do. All kinds share one namespace: a name is one file, so a name held by
// one kind fails to open as another instead of making a second object under it.
// Besides the objects, the folder keeps ".lock" (the name locks); objects whose holders
// all died are removed when a process first opens the folder.
#pragma once
#include "core/os/Status.h"
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace jx::os {

// The folder path in use for new objects: JX_OS_OBJECT_DIR, else /run/user/<uid>/jx
// when /run/user/<uid> qualifies, else /dev/shm/jx-<uid>.
std::string objectFolderPath();

// Maps an object name to its file name in the folder. A leading "Local\" is dropped
// (the per-user folder is the session namespace). Bytes other than ASCII letters, digits,
// '_', '-' and a '.' that is not the first become "%XX", so "/", NUL, "." and ".." stay
// inside the folder. A file name longer than the file system allows is cut and given a
// hash of the whole name. Fails for an empty name or one longer
// than 1024 bytes (a dropped "Local\" not counted).
[[nodiscard]] Status objectFileName(std::string_view name, std::string& fileName);

// The name without a leading "Local\": both spellings name the same object.
std::string_view canonicalObjectName(std::string_view name);

// Forgets the folder opened for the session, so the next object re-reads
// JX_OS_OBJECT_DIR. Objects already open keep the folder they were opened in.
void resetObjectFolder();

// Opens the session's folder as every object's open does (making it when missing), so a
// program can tell before its first object why none will open: a failure's text
// names the folder, what is wrong with it and what to do.
[[nodiscard]] Status openObjectFolder();

namespace detail {

// The folder's name-lock file, the one file in it that is not an object.
inline constexpr const char* kLockFileName = ".lock";

// The folder without JX_OS_OBJECT_DIR: <runtimeRoot>/<uid>/jx when <runtimeRoot>/<uid>
// is a directory (not a link) owned by uid with mode 0700, else <shmRoot>/jx-<uid>.
std::string defaultObjectFolder(std::string_view runtimeRoot, std::string_view shmRoot,
                                unsigned uid);

// The opened and checked folder; shared by every object opened in it.
class ObjectFolder {
public:
    ~ObjectFolder();
    ObjectFolder(const ObjectFolder&) = delete;
    ObjectFolder& operator=(const ObjectFolder&) = delete;

    // The session's folder, opened (and created) on first use, when it is also swept
    // of leftovers (removeStaleObjects). Null when the folder is refused or cannot be
    // made.
    [[nodiscard]] static WithStatus<std::shared_ptr<const ObjectFolder>> session();
    // Opens (and creates) the folder at path.
    [[nodiscard]] static WithStatus<std::shared_ptr<const ObjectFolder>> open(const std::string& path);

    int fd() const { return dirFd_; }
    const std::string& path() const { return path_; }

    // Serialises create, open and remove of one file name among all threads and
    // processes (a byte-range lock on the folder's ".lock" file, keyed by a hash of
    // the name). Held only for a few system calls.
    class NameLock {
    public:
        NameLock(const ObjectFolder& folder, std::string_view fileName);
        ~NameLock();
        NameLock(const NameLock&) = delete;
        NameLock& operator=(const NameLock&) = delete;
        [[nodiscard]] bool locked() const { return locked_; }
        const Status& failure() const { return failure_; }

    private:
        const ObjectFolder& folder_;
        std::unique_lock<std::mutex> local_;
        std::uint64_t offset_ = 0;
        bool locked_ = false;
        Status failure_;
    };

private:
    ObjectFolder(std::string path, int dirFd, int lockFd);

    std::string path_;
    int dirFd_ = -1;
    int lockFd_ = -1;
    // Byte-range locks of one open file do not exclude each other within the process.
    mutable std::mutex localLock_;
};

std::uint64_t nameHash(std::string_view text) noexcept;

} // namespace detail
} // namespace jx::os
