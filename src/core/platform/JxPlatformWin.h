// JxPlatformWin.h: path helpers shared by the file, directory and location platforms.
//   std::string p = jx::detail::portablePath("a\\b/c");        // "a/b/c"
//   bool hit = jx::detail::wildcardMatch("*.json", "A.JSON");  // true
// Any thread; pure functions.
//
// Paths are UTF-8 and '/' is written. A '\' on input is read as a separator, so a file
// whose Linux name contains a '\' byte cannot be reached through these classes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace jx::detail {

// Every '\' becomes '/', and a leading "//?/" (from "\\?\") or "//?/UNC/" is dropped.
std::string portablePath(std::string_view path);
// The absolute, lexically normal form of a portable path ("." and ".." folded, no
// trailing '/' except for "/"); a relative path is taken against the current folder.
// Empty input gives empty output.
std::string absolutePortablePath(std::string_view path);
// A glob over a whole name: '*' any run (also empty), '?' one byte, everything else
// literal; ASCII letters compare without case.
bool wildcardMatch(std::string_view pattern, std::string_view name);
// Seconds since 1970 from 100-nanosecond units since 1601, unsigned arithmetic.
std::uint64_t fileTimeToUnixSeconds(std::uint64_t fileTime);
std::uint64_t unixSecondsToFileTime(std::uint64_t seconds);

} // namespace jx::detail

namespace jx::detail {

// The text's UTF-16 code units, little-endian, two bytes each, no BOM or terminator.
// Bytes that are not valid UTF-8 become U+FFFD.
std::string utf16LeBytes(const std::string& utf8);
// The same, but false (bytes untouched) when the text is not valid UTF-8, so nothing
// is replaced on the way.
[[nodiscard]] bool utf16LeBytes(const std::string& utf8, std::string& bytes);
// Back to UTF-8, up to the first NUL unit; an odd last byte is dropped.
std::string fromUtf16LeBytes(const std::string& bytes);

} // namespace jx::detail
