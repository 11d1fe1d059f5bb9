// JxLaunchFiles.h: the launcher's file operations for persisting the desired state and
// deploying artifacts: path checks, hashing, copying, writing, replacing, removing.
//   JxString error;
//   if (!jx::launch::writeJsonFileAtomically(configPath, document, &error)) log(error);
// Any thread; no state, nothing thrown or logged. Failures are false plus, where there is
// an error pointer (which may be null), a fixed prefix followed by the path(s).
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

#include <cstdint>

namespace jx::launch {

// '\' to '/', leading '/' removed, "//" collapsed; a trailing '/' stays.
JxString normalizeRelativePath(const JxString& path);
// A plain relative path that cannot climb out of its root: no leading separator, no drive
// letter, no "." or ".." piece.
bool isSafeRelativePath(const JxString& path);
// The absolute path of relative under root; relative itself when root is empty.
JxString joinUnderRoot(const JxString& root, const JxString& relative);
// 64 lower-case hex digits, or empty when the file cannot be read.
JxString fileSha256Hex(const JxString& path);
[[nodiscard]] bool readTextFile(const JxString& path, JxString& text, JxString& error);
// True when the file is gone afterwards (a missing file or folder counts).
[[nodiscard]] bool removeFileIfExists(const JxString& path);
[[nodiscard]] bool copyFileCreatingDirs(const JxString& source, const JxString& destination, JxString* error);
[[nodiscard]] bool writeBytesFile(const JxString& path, const JxString& bytes, JxString* error);
// Renames source over destination. Across file systems the bytes are copied into the
// destination's folder and renamed there, keeping the source's mode bits, and the source
// is removed.
[[nodiscard]] bool replaceFile(const JxString& source, const JxString& destination, JxString* error);
// The most a start reads of its config file (512 MiB), and so the most a state may take
// that the control API accepts (its body) or writes (its file): a state saved is one a
// start can read again.
inline constexpr std::uint64_t kMaxConfigFileBytes = std::uint64_t(512) << 20;

// Indented JSON (two blanks, no final line end) replacing the file as a whole, synced
// before and after the rename; on failure the old file stays and no temporary remains,
// and the text names the cause after the path ("...: the file is read-only"). A text of
// more than kMaxConfigFileBytes is refused that way too (EFBIG): nothing is written.
[[nodiscard]] bool writeJsonFileAtomically(const JxString& path, JxJsonObject object, JxString* error);
// The status a failed write answers: 507 when the cause is a full disk or quota (ENOSPC,
// EDQUOT), 413 for a text past kMaxConfigFileBytes (EFBIG), else 500.
int storageFailureStatus(const JxString& error);

} // namespace jx::launch
