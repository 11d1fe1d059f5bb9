/*
 * Converts separators on a copy, since the platform call edits its argument in place.
 */
#include "core/fs/JxFileInfo.h"

#include "core/platform/JxWinFileInfoPlatform.h"

namespace jx {

JxString JxFileInfo::toNativeSeparators(const JxString& path)
{
    JxString copy = path;
    JxWinFileInfoPlatform::instance().toNativeSeparators(copy);
    return copy;
}

} // namespace jx
