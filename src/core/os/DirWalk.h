// DirWalk.h: folder listings and whole-tree removal and copy, walked through open folder
// handles.
//   jx::os::Status s = jx::os::removeTree("/tmp/build");
//   if (!s) warn(s.text());
// Any thread; no state. Only the path the caller names is resolved as a path (links in
// it are followed, except in its last component where a function says so). Inside the
// walk a name read from a folder is one component, never re-parsed, and each folder is
// opened relative to its parent's handle without following a link, so a link swapped in
// while the walk runs cannot lead it outside the tree. Depth is not limited by PATH_MAX.
// A walk stays on one file system, as rm --one-file-system does: a folder on another
// device than its parent's (a mount point) is skipped, never entered, and reported; so
// is a folder where the same file system is mounted again (a bind mount).
#pragma once
#include "core/os/Status.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace jx::os {

enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    // What the entry itself is (a link is a Link).
    EntryKind kind = EntryKind::Other;
    // Whether it is a folder or a link that leads to one.
    bool leadsToFolder = false;
};

// The entries of the folder at path (a link to a folder is followed), without "." and
// "..", in the file system's order. Fails when it cannot be read.
[[nodiscard]] Status listFolder(const std::string& path, std::vector<FolderEntry>& out);

// Every entry below path that does not lead to a folder, as path + '/' + names, depth
// first; real subfolders are entered, links to folders neither entered nor listed. keep
// picks by name. Unreadable folders are passed over; a mount point is passed over with a
// report (jx::os::report).
std::vector<std::string> findFiles(const std::string& path, const std::function<bool(std::string_view)>& keep);

// Removes the tree at path and the folder itself; a link there is removed, never
// entered. Fails when anything is left (a regular file at path is left
// alone and fails; a mount point below path is left whole, with its parents, and named
// in the text), or when path is "/" or ends in "." or "..".
[[nodiscard]] Status removeTree(const std::string& path);

// Copies the tree at from into the folder to (made when missing), replacing files of
// the same name (a new file renamed over the old one, so a hard link to it is left
// alone). Links are copied as links, never followed; FIFOs, sockets, devices and mount
// points in the source (reported) are left out. A destination that is the source or lies inside it, by device and inode
// of its existing folders (so also through a link), is refused before anything is made.
[[nodiscard]] Status copyTree(const std::string& from, const std::string& to);

} // namespace jx::os
