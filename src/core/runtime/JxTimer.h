// JxTimer.h: an object that emits "timeout" every interval, or once.
//   auto* t = new jx::JxTimer(500, parent);
//   jx::JxObject::connect(t, &jx::JxTimer::timeout, [] { poll(); });  t->start();
//   jx::JxTimer::singleShot(0, [] { later(); });
// Any thread: start and stop called off the timer's own thread are carried there. The
// ticks run on the timer's thread, on lane 2 of its application. Deleted on another
// thread, the timer waits for a carried call or a tick (with its "timeout" slots) that is
// running there; so such a slot must not wait for the thread that deletes the timer.
#pragma once
#include "core/object/JxCallGate.h"
#include "core/object/JxObject.h"
#include "core/runtime/Forward.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace jx {

class JxTimer : public JxObject {
    JX_OBJECT(JxTimer, JxObject)

public:
    // 1000 ms, repeating, inactive.
    explicit JxTimer(JxObject* parent = nullptr);
    JxTimer(int intervalMs, JxObject* parent);
    // Stops the timer; its table entry goes, also when the tick is already queued.
    // Off the timer's thread it first waits for a call or tick running there.
    ~JxTimer() override;

    // Registers the timer with its thread's application (made when the thread has none).
    // Does nothing while active; start(ms) sets the interval only while inactive.
    void start();
    void start(int intervalMs);
    void stop();
    // Ignored while active.
    void setInterval(int intervalMs);
    void setSingleShot(bool singleShot) noexcept { singleShot_ = singleShot; }

    bool isActive() const noexcept { return active_; }
    bool isSingleShot() const noexcept { return singleShot_; }
    std::int64_t intervalMicros() const noexcept { return intervalMicros_; }

    // Signal: emitted on every tick (a single-shot timer is inactive by then).
    void timeout();

    // Runs fn once after intervalMs on the calling thread, then disposes of its timer.
    static void singleShot(int intervalMs, std::function<void()> fn);

private:
    friend struct JxTimerTestAccess;

    // False when the call was carried to the timer's own thread.
    template <class F>
    bool onOwnThread_(F&& again);
    void tick_(int id);

    std::int64_t intervalMicros_ = 1'000'000; // 64-bit: long intervals must not wrap
    bool active_ = false;
    bool singleShot_ = false;
    int id_ = -1;
    std::int64_t lastTick_ = 0;
    JxCoreApplication* app_ = nullptr; // holds the entry while id_ is set
    // Shared with the calls and ticks carried to the timer's thread: they run only while
    // the timer lives, and its destructor waits for the one that runs.
    std::shared_ptr<detail::JxCallGate> gate_ = std::make_shared<detail::JxCallGate>();
};

} // namespace jx
