// Forward.h: forward declarations of the directory, location and settings classes.
//   #include "core/fs/Forward.h"   // then hold a JxSettings* without its header
// Any thread.
#pragma once

namespace jx {
class JxDir;
class JxFileInfo;
class JxSettings;
class JxStandardPaths;
} // namespace jx
