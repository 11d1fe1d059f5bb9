// Forward.h: forward declarations of the logging classes.
//   #include "core/log/Forward.h"   // then hold a JxLogger& without its header
// Any thread.
#pragma once

namespace jx {
struct JxLogSite;
struct JxLogRule;
class JxLogCategory;
class JxLogger;
} // namespace jx
