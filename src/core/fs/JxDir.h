// JxDir.h: path helpers over the directory platform.
//   JxString p = JxDir::joinPath("/etc", "hosts");      // "/etc/hosts"
//   JxString d = JxDir::parentPath("/a/b/settings.json"); // "/a/b"
// Any thread. Failures show in the result only; nothing logs or throws.
#pragma once
#include "core/types/JxString.h"

#include <string>

namespace jx {

class JxDir {
public:
    // An empty side gives the other; a '/' is put between unless dir already ends with
    // '/' or '\'.
    static JxString joinPath(const JxString& dir, const JxString& name);
    // True when a directory stands at path afterwards; false for an empty path.
    [[nodiscard]] static bool mkpath(const JxString& path, bool normalizeFirst = false);
    static JxString nativeLongPath(const JxString& path);
    // Creates the chain level by level; true when the directory exists afterwards.
    [[nodiscard]] static bool createPath(const JxString& path);
    // The folder part in '/' form; the root is kept ("/a/b" gives "/a", "/a" gives "/");
    // a bare name gives empty.
    static JxString parentPath(const JxString& path);
};

} // namespace jx
