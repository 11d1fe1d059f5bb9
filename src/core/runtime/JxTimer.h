// JxTimer.h: an object that emits "timeout" every interval, or once.
//   auto* t = new jx::JxTimer(500, parent);
//   jx::JxObject::connect(t, &jx::JxTimer::timeout, [] { poll(); });  t->start();
//   jx::JxTimer::singleShot(0, [] { later(); });
// Any thread: start and stop called off the timer's own thread are carried there. The
// ticks run on the timer's thread, on lane 2 of its application.
#pragma once
#include "core/object/JxObject.h"
#include "core/runtime/Forward.h"

#include <cstdint>
#include <functional>

namespace jx {

class JxTimer : public JxObject {
    JX_OBJECT(JxTimer, JxObject)

public:
    // 1000 ms, repeating, inactive.
    explicit JxTimer(JxObject* parent = nullptr);
    JxTimer(int intervalMs, JxObject* parent);
    // Stops the timer; its table entry goes, also when the tick is already queued.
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
};

} // namespace jx
