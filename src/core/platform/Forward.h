// Forward.h: forward declarations of the file, directory and location platforms.
//   #include "core/platform/Forward.h"   // then hold a JxDirPlatform& without its header
// Any thread.
#pragma once

namespace jx {
class JxDirPlatform;
class JxFilePlatform;
class JxFileInfoPlatform;
class JxWinFileInfoPlatform;
class JxStandardLocationProvider;
} // namespace jx
