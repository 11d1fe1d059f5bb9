// TrustedPath.h: whether a folder or file may hold this user's settings. What another
// local user made, or can change, is refused: a shared working folder must not feed us
// their file or let them move ours.
//   std::string text;
//   jx::os::TrustCheck read = jx::os::readTrustedFile(path, text);
//   if (read.trust == jx::os::Trust::Refused) warn(read.why.text());
// Any thread; no state.
#pragma once
#include "core/os/Status.h"
#include <cstdint>
#include <string>

namespace jx::os {

enum class Trust : std::uint8_t { Trusted, Missing, Refused };
enum class TrustedKind : std::uint8_t { Folder, File };

struct [[nodiscard]] TrustCheck {
    Trust trust = Trust::Refused;
    Status why; // a failure saying why, when Refused
};

// Trusted when path (its last component not followed) is a folder or a regular file, as
// kind says, owned by this user or by root and writable by nobody else; a folder that
// others may write is trusted only with the sticky bit, where nobody can move or replace
// what is ours. Missing when nothing stands there. Refused otherwise, with why: what
// stands there, its owner, its mode and what it must be.
TrustCheck checkTrusted(const std::string& path, TrustedKind kind);

// Reads the whole file when the file opened (a link is not followed) passes the rule
// above itself, so a file swapped in after a check of the path is never read. Missing;
// Refused with why (also when it cannot be read); or Trusted with out holding the bytes.
TrustCheck readTrustedFile(const std::string& path, std::string& out);

// Makes every missing folder of path, each with mode 0700.
[[nodiscard]] Status makePrivateFolders(const std::string& path);

} // namespace jx::os
