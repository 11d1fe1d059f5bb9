// JxRuntimeObserver.h: optional hooks that watch applications: observers ticked before
// pool work and given each loop turn's statistics, and process-wide listeners told when
// an application appears, changes its identity or goes.
//   app.addRuntimeObserver(std::make_shared<MyObserver>());
//   jx::JxCoreApplication::addRuntimeListener(&listener);
// Observers are called on the application's thread; listeners on the thread that made,
// renamed or destroyed the application. Nothing is called with a runtime lock held.
#pragma once
#include "core/runtime/Forward.h"

#include <cstdint>
#include <string>

namespace jx {

struct JxLoopStats {
    std::int64_t lastTurnBusyMicros = 0;
    std::int64_t lastTurnElapsedMicros = 0;
    double averageLoadPercent = 0;
    double recentLoadPercent = 0;
    int normalEventsQueued = 0;
    int priorityEventsQueued = 0;
    int timerCount = 0;
};

class JxRuntimeObserver {
public:
    virtual ~JxRuntimeObserver() = default;
    virtual void detached() {}                          // the application is going
    virtual void tick() {}                              // before each unit of pool work
    virtual void loopStatistics(const JxLoopStats&) {}  // after each turn of exec
};

// Who a runtime is: its instance number, the FNV-1a hash of its thread id, a name ("core"
// unless set), a label ("core runtime #1" unless set) and a flag.
struct JxRuntimeInfo {
    std::uint64_t instanceId = 0;
    std::uint64_t threadHash = 0;
    std::string name;
    std::string label;
    bool flag = false;
};

class JxRuntimeListener {
public:
    virtual ~JxRuntimeListener() = default;
    virtual void runtimeAnnounced(JxCoreApplication* application, const JxRuntimeInfo& info) = 0;
    virtual void runtimeDestroyed(const JxRuntimeInfo& info) = 0;
};

} // namespace jx
