// ConfinedOpen.h: files reached only beneath one open folder. Every path is resolved
// relative to the folder's handle, so neither ".." nor a link inside the tree can lead
// a read or a write outside it.
//   jx::os::ConfinedRoot root;
//   jx::os::FileHandle fd;
//   if (root.open("/srv/unit") == 0 && root.createFile("lib/x.tmp", 0644, CreateFolders::Yes, fd) == 0) ...
// Any thread; one root is used by one thread at a time. Results are 0 or an errno value;
// leavesRoot() tells the refusals (EXDEV, ELOOP) from ordinary failures.
//
// With ConfinedResolve::Kernel the folders of a path are resolved by openat2 with
// RESOLVE_BENEATH: a link inside the tree that stays inside it is followed, one that
// would leave it (or an absolute one, or a /proc magic link) is refused. Where openat2 is
// missing (ENOSYS, or EPERM from a seccomp filter) the path is walked one component at a
// time with O_NOFOLLOW, which refuses every link; ConfinedResolve::Walk forces that walk.
// The last component is never followed: a link there is reported as a Link, refused by
// the operations that open it, and replaced itself (not its target) by rename.
#pragma once
#include "core/os/FileHandle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

enum class ConfinedResolve { Kernel, Walk };
enum class CreateFolders { No, Yes };

// What stands at a path's last component, without following it.
struct ConfinedEntry {
    enum Kind { Missing, File, Folder, Link, Other };
    Kind kind = Missing;
    unsigned mode = 0; // permission bits (07777)
    std::uint64_t size = 0;
};

// EXDEV or ELOOP: the path would leave the root (or meets a link the walk refuses).
bool leavesRoot(int err) noexcept;
// Copies the rest of `from` into `to` and syncs `to`, so a rename that follows publishes
// whole bytes. 0 or the errno value.
[[nodiscard]] int copyAndSync(int from, int to);

class ConfinedRoot {
public:
    explicit ConfinedRoot(ConfinedResolve resolve = ConfinedResolve::Kernel) noexcept : resolve_(resolve) {}

    // Opens the root folder itself; its own path is trusted and resolved as usual.
    [[nodiscard]] int open(const std::string& path);
    bool valid() const noexcept { return root_.valid(); }
    int fd() const noexcept { return root_.get(); }

    // A relative path: components split at '/', empty ones skipped; an absolute path or
    // a ".." component gives EXDEV, a "." component, an empty path or a trailing '/'
    // EINVAL.
    //
    // The folder that holds the last component (made, mode 0755, when missing and
    // create says so), and that component. ENOTDIR when a folder level is not one.
    [[nodiscard]] int openParent(std::string_view relative, CreateFolders create, FileHandle& folder,
                                 std::string& leaf) const;
    // A missing last component, or a missing folder on the way, is kind Missing and 0.
    [[nodiscard]] int inspect(std::string_view relative, ConfinedEntry& entry) const;
    // A regular file opened for reading; a link there gives ELOOP, anything else that is
    // not a regular file EINVAL (a FIFO does not block).
    [[nodiscard]] int openForReading(std::string_view relative, FileHandle& file) const;
    // A new, empty file opened for writing with exactly `mode` (umask aside). A file or
    // link already there is unlinked first, so its old inode (a hard link elsewhere, a
    // link's target) is never written.
    [[nodiscard]] int createFile(std::string_view relative, unsigned mode, CreateFolders create,
                                 FileHandle& file) const;
    // renameat of the two last components, replacing what stands at `to`.
    [[nodiscard]] int rename(std::string_view from, std::string_view to) const;
    // unlinkat of the last component (a link is removed, not its target); ENOENT when
    // nothing is there.
    [[nodiscard]] int remove(std::string_view relative) const;

private:
    FileHandle root_;
    ConfinedResolve resolve_;
};

} // namespace jx::os
