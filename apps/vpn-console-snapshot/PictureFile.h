// PictureFile.h: a picture written so that what stood at its name is replaced, never
// written through: the bytes go to a new file of ours in the same folder, which is then
// renamed over the name.
//   if (!jx::writePictureFile(folder + "console_vpn_login.png", png)) ...
// Any thread.
#pragma once
#include "core/types/JxString.h"

#include <string>
#include <string_view>

namespace jx {

// The new file is made with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0644, so a link or
// another user's file planted under the name (in a folder others share) is replaced, and
// its target is left alone. '\' separates folders as '/' does. False when the folder
// cannot be opened, the file cannot be made, a write or the rename fails: the new file is
// then removed and the previous picture, if any, stays whole, and *error (when given)
// names the file and the reason: "cannot write <path>: File too large".
[[nodiscard]] bool writePictureFile(const JxString& path, std::string_view bytes, std::string* error = nullptr);

} // namespace jx
