// JxFileInfo.h: path helpers over the file-information platform.
//   JxString native = JxFileInfo::toNativeSeparators("a\\b");   // "a/b"
// Any thread.
#pragma once
#include "core/types/JxString.h"

namespace jx {

class JxFileInfo {
public:
    // A copy with the platform's native separators ('/').
    static JxString toNativeSeparators(const JxString& path);
};

} // namespace jx
