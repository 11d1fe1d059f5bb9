// JxApplicationRegistry.h: the process-wide tables the application's files share (not
// part of the interface).
//   std::lock_guard lock(detail::applicationRegistry().mutex);
// Any thread; each table under its own mutex.
#pragma once
#include "core/runtime/Forward.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace jx::detail {

// The applications by owning thread, for resumes, console stops and the destructor.
struct ApplicationRegistry {
    std::mutex mutex;
    std::map<std::uint32_t, JxCoreApplication*> byThread;
};
ApplicationRegistry& applicationRegistry();

// A snapshot of the process-wide runtime listeners.
std::vector<JxRuntimeListener*> copyRuntimeListeners();

} // namespace jx::detail
