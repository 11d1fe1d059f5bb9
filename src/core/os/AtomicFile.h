// AtomicFile.h: replacing a file's whole content so that a reader, a crash or a full disk
// sees either the old bytes or the new ones, never a cut file.
//   jx::os::Status s = jx::os::replaceFileAtomically(path, bytes);
//   if (!s) log(s.text());
// Any thread. Two writers of one file: each rename is whole, the last one wins. A path
// that is a symbolic link keeps being one: the file at the end of its links is replaced,
// in that file's folder.
#pragma once
#include "core/os/Status.h"

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>

namespace jx::os {

// The file that `path` stands for: `path` itself, or the end of its symbolic links (a
// relative link is read from the link's folder). The end need not exist yet. Fails after
// 40 links or a failing lookup.
[[nodiscard]] Status resolveFileLinks(const std::string& path, std::string& target);

// Writes `bytes` to a new file in the folder of path's target, syncs it, renames it over
// the target and syncs the folder. The new file has the replaced file's permission bits
// (and its owner and group when the process runs as root); without a target it is 0600. The new file has no name while it is
// written, so a writer killed mid-way leaves nothing behind, and its name, given just
// before the rename, never repeats, so no leftover can block a later call. On a failure
// the target is then untouched and no new name is left. A target its owner may not
// write (mode 0444, say) was made read-only on purpose and is not replaced.
[[nodiscard]] Status replaceFileAtomically(const std::string& path, std::string_view bytes);
// The same with the bytes asked for piece by piece, so that a large content is never held
// whole: `pieces` gives the next one (valid until it is asked again), empty at the end.
using FilePieces = std::function<std::string_view()>;
[[nodiscard]] Status replaceFileAtomically(const std::string& path, const FilePieces& pieces);
// The same refusing a content of more than maxBytes (0: no bound): once the pieces pass
// it the call fails with EFBIG and the target is untouched, so a file its readers would
// refuse is never put in place.
[[nodiscard]] Status replaceFileAtomically(const std::string& path, const FilePieces& pieces, std::uint64_t maxBytes);

// Renames `from` to `to` (both in one file system), replacing a file at `to`.
[[nodiscard]] Status renameFile(const std::string& from, const std::string& to);

// Removes the temporary files of replaceFileAtomically(path) that their writers left:
// those of a process that no longer runs and those older than a minute. A live writer's
// file stays. Answers how many were removed.
std::size_t removeStaleTemporaries(const std::string& path);

namespace detail {

// How the new file is made: unnamed (O_TMPFILE) where the file system can, else under a
// fresh name created exclusively. Tests choose the second to cover file systems without
// unnamed files.
enum class TemporaryKind { Unnamed, Named };
[[nodiscard]] Status replaceFileAtomically(const std::string& path, std::string_view bytes, TemporaryKind kind);
[[nodiscard]] Status replaceFileAtomically(const std::string& path, const FilePieces& pieces, TemporaryKind kind,
                                           std::uint64_t maxBytes = 0);

// "<name>.tmp-<pid>-<16 hex digits>", the form removeStaleTemporaries looks for.
std::string temporaryName(const std::string& name);

} // namespace detail
} // namespace jx::os
