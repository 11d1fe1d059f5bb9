// JxFileQueries.h: whole-file reading and two existence queries.
//   std::string text;
//   if (jx::detail::readWholeFile(path, text)) parse(text);
// Any thread.
#pragma once
#include <string>

namespace jx::detail {

// Reads the whole file in binary. False when it cannot be opened, or when a read fails
// part-way (out then holds nothing, so a cut file is never taken for the whole).
[[nodiscard]] bool readWholeFile(const std::string& path, std::string& out);
// True when the file system knows the path (file or directory).
bool pathExists(const std::string& path);
bool isDirectoryPath(const std::string& path);

} // namespace jx::detail
