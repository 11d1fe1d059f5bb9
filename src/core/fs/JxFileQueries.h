// JxFileQueries.h: whole-file reading, the size limit of the files read at start and two
// existence queries.
//   std::string text;
//   if (jx::detail::readWholeFile(path, text)) parse(text);
// Any thread.
#pragma once
#include <cstddef>
#include <string>

namespace jx::detail {

// The largest file read at start: a settings file, the launcher's desired state, a crash
// marker, user-dirs.dirs. Far beyond any real one; a larger file is refused unread.
inline constexpr std::size_t kMaxStartupFileBytes = std::size_t(4) << 20;

// Reads the whole file in binary. False when it cannot be opened, or when a read fails
// part-way (out then holds nothing, so a cut file is never taken for the whole).
[[nodiscard]] bool readWholeFile(const std::string& path, std::string& out);
// True when the file system knows the path (file or directory).
bool pathExists(const std::string& path);
bool isDirectoryPath(const std::string& path);

} // namespace jx::detail
