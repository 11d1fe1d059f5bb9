// JxStandardLocationProvider.h: where the user's folders are (XDG base and user dirs).
//   JxString tmp = JxStandardLocationProvider::instance().folderPath(7);   // "/tmp/"
//   JxString p = JxStandardLocationProvider::instance().convertPath(path, 2);
// Any thread. It reads the environment, so tests set HOME, XDG_* and TMPDIR before any
// thread starts. Nothing is cached and nothing is created.
#pragma once
#include "core/types/JxString.h"

#include <string>

namespace jx {

// Folder codes (see folderPath) and the Linux folder each stands for:
//   0 Desktop, 1 Documents, 2 Downloads, 3 Music, 4 Pictures, 5 Videos: the XDG user
//     dirs ($XDG_<NAME>_DIR, then ~/.config/user-dirs.dirs, then $HOME/<Name>);
//   6 $HOME; 7 $TMPDIR or /tmp, with a trailing '/';
//   8, 10 $XDG_DATA_HOME (~/.local/share); 12 $XDG_CONFIG_HOME (~/.config);
//   9 $XDG_STATE_HOME (~/.local/state); 11 $XDG_CACHE_HOME (~/.cache);
//   13 data/applications; 14 config/autostart; 15, 16, 17, 27: none (empty);
//   24 data/applications, 25 /usr/local/share/applications, 26 /usr/share/applications;
//   30 data/fonts; 31 $XDG_RUNTIME_DIR, else the temporary folder; 32 /usr/share/fonts;
//   any other code: Desktop.
class JxStandardLocationProvider {
public:
    virtual ~JxStandardLocationProvider() = default;

    // The process-wide provider.
    static JxStandardLocationProvider& instance();

    // The folder of a code, without a trailing '/' (except the temporary folder); empty
    // when it cannot be resolved (no home folder, or no Linux counterpart).
    virtual JxString folderPath(int platformFolderId) const = 0;
    // Style 0 native and 2/3 portable: every '\' becomes '/' and a leading "\\?\" is
    // dropped; style 1 long: the same, made absolute; any other style: unchanged.
    virtual JxString convertPath(const JxString& path, int style) const = 0;
    // Same as convertPath (the name some callers use).
    JxString normalizePath(const JxString& path, int kind) const { return convertPath(path, kind); }
    // Code 7 (the name the launcher uses).
    JxString location(int platformFolderId) const { return folderPath(platformFolderId); }
};

} // namespace jx
