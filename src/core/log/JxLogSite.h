// JxLogSite.h: the levels and the constant record a log statement hands to the logger.
//   jx::JxLogSite site{__FILE__, __LINE__, __func__, jx::JxLogLevel::Warning, "jx.core.io.jxfile"};
// Plain data; any thread.
#pragma once

namespace jx {

// Levels are plain integers on the wire of a statement; any value above 2 counts as an
// error for the rules and is written without a tag.
namespace JxLogLevel {
inline constexpr int Debug = 0;
inline constexpr int Warning = 1;
inline constexpr int Error = 2;
inline constexpr int Critical = 2;
} // namespace JxLogLevel

struct JxLogSite {
    const char* sourcePath = nullptr; // carried, never printed
    int line = 0;                     // carried, never printed
    const char* function = nullptr;   // carried, never printed
    int level = JxLogLevel::Debug;
    const char* category = nullptr;   // dotted lower-case name; null or empty: no category
};

} // namespace jx
