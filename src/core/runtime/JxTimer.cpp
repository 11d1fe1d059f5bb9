#include "core/runtime/JxTimer.h"

#include "core/object/JxThreadRecord.h"
#include "core/os/LoopWait.h"
#include "core/runtime/JxCoreApplication.h"

namespace jx {

JxTimer::JxTimer(JxObject* parent) : JxObject(parent) {}

JxTimer::JxTimer(int intervalMs, JxObject* parent) : JxObject(parent)
{
    intervalMicros_ = static_cast<std::int64_t>(intervalMs) * 1000;
}

JxTimer::~JxTimer()
{
    // Before any member goes: a call or tick running on the timer's thread ends first,
    // and none starts after.
    gate_->close();
    if (id_ == -1) {
        return;
    }
    active_ = false;
    const int id = id_;
    id_ = -1;
    JxCoreApplication* app = app_;
    if (app == JxCoreApplication::instance()) {
        app->removeTimer(id);
        return;
    }
    // Destroyed off its thread: the entry is removed there, where the application is
    // known to be alive. Its ticks meanwhile find the gate closed.
    jx::atomic::Thread* t = thread();
    if (t != nullptr && jx::atomic::Thread::isAlive(t)) {
        // Kept, so a full pool cannot leave the entry behind; false only means the
        // thread holds it until its application exists.
        (void)t->post(
            [app, id] {
                if (JxCoreApplication::instance() == app) {
                    app->removeTimer(id);
                }
            },
            jx::atomic::PostAdmission::Kept);
    }
}

template <class F>
bool JxTimer::onOwnThread_(F&& again)
{
    jx::atomic::Thread* own = thread();
    if (own == nullptr || !jx::atomic::Thread::isAlive(own)) {
        return true;
    }
    jx::atomic::Thread* calling = jx::atomic::Thread::current();
    if (own == calling || jx::atomic::Thread::sameThread(own, calling)) {
        return true;
    }
    // Kept, as the caller sees no answer; false only means the thread holds it until
    // its application exists.
    (void)own->post(
        [gate = gate_, again = std::forward<F>(again)]() mutable {
            if (auto pass = gate->enter()) {
                again();
            }
        },
        jx::atomic::PostAdmission::Kept);
    return false;
}

void JxTimer::start()
{
    if (!onOwnThread_([this] { start(); })) {
        return;
    }
    if (active_) {
        return;
    }
    active_ = true;
    lastTick_ = jx::os::LoopWait::now();
    app_ = JxCoreApplication::instance(true);
    // The tick acts only for its own registration: a stale tick of an earlier start
    // finds another id (or the timer inactive) and does nothing. The id is known once
    // addTimer answers; the tick cannot run before, as it runs on this thread. Its
    // "timeout" is emitted inside the pass too: the slots run on the timer's thread.
    auto idCell = std::make_shared<int>(-1);
    id_ = app_->addTimer(
        [this, gate = gate_, idCell] {
            if (auto pass = gate->enter()) {
                tick_(*idCell);
            }
        },
        intervalMicros_, singleShot_, 2);
    *idCell = id_;
}

void JxTimer::tick_(int id)
{
    if (!active_ || id != id_) {
        return;
    }
    lastTick_ = jx::os::LoopWait::now();
    if (singleShot_) {
        active_ = false; // inactive before "timeout": a slot may start it again
        id_ = -1;
    }
    timeout();
}

void JxTimer::start(int intervalMs)
{
    if (!onOwnThread_([this, intervalMs] { start(intervalMs); })) {
        return;
    }
    if (!active_) {
        intervalMicros_ = static_cast<std::int64_t>(intervalMs) * 1000;
    }
    start();
}

void JxTimer::setInterval(int intervalMs)
{
    if (!active_) {
        intervalMicros_ = static_cast<std::int64_t>(intervalMs) * 1000;
    }
}

void JxTimer::stop()
{
    if (!onOwnThread_([this] { stop(); })) {
        return;
    }
    if (!active_) {
        return;
    }
    active_ = false;
    if (id_ == -1) {
        return;
    }
    // Only through the application that is still this thread's: an earlier one may be
    // gone, and its table with it.
    if (app_ != nullptr && app_ == JxCoreApplication::instance()) {
        app_->removeTimer(id_);
    }
    id_ = -1;
}

void JxTimer::timeout()
{
    emitSignal_("timeout", &JxTimer::timeout);
}

void JxTimer::singleShot(int intervalMs, std::function<void()> fn)
{
    auto* timer = new JxTimer(intervalMs, nullptr);
    timer->setSingleShot(true);
    JxObject::connect(timer, &JxTimer::timeout, timer, [timer, fn = std::move(fn)] {
        if (fn) {
            fn();
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

} // namespace jx
