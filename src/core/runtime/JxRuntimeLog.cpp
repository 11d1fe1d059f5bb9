#include "core/runtime/JxRuntimeLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace jx::detail {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

RuntimeLogSink& sink()
{
    static RuntimeLogSink s;
    return s;
}

} // namespace

void runtimeLog(RuntimeLogLevel level, std::string_view category, std::string_view message)
{
    RuntimeLogSink copy;
    {
        std::lock_guard lock(sinkMutex());
        copy = sink();
    }
    if (copy) {
        copy(level, category, message);
        return;
    }
    const char* tag = level == RuntimeLogLevel::Error ? "[ERROR] " : level == RuntimeLogLevel::Warning ? "[WARNING] " : "[DEBUG] ";
    std::string line = std::string(tag) + "[" + std::string(category) + "] " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), level == RuntimeLogLevel::Debug ? stdout : stderr);
}

void setRuntimeLogSink(RuntimeLogSink s)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

} // namespace jx::detail
