// OwnerText.h: the words a refusal of a file or folder uses for what stands there, so
// that the object folder and the configuration layers describe it alike.
#pragma once
#include <string>
#include <sys/types.h>

namespace jx::os::detail {

// "0755" for a mode's permission bits.
std::string octalMode(mode_t mode);

// "uid 1000 (name)", or "uid 1000" when the user database has no entry.
std::string userText(uid_t uid);

// "a directory", "a symbolic link", "a file" or "a special file".
const char* kindText(mode_t mode);

} // namespace jx::os::detail
