// JxEventLoop.h: a nested wait that parks the calling fiber while the thread's loop runs on.
//   jx::JxEventLoop loop; dialog.onFinished([&](int r) { loop.exit(r); });
//   int result = loop.exec(2000); // can suspend: 0 after the time-out unless exit came first
// exec on a pooled fiber of the calling thread's application; exit from any thread or fiber.
#pragma once
#include "core/object/JxObject.h"

#include <memory>

namespace jx {

class JxEventLoop : public JxObject {
    JX_OBJECT(JxEventLoop, JxObject)

public:
    explicit JxEventLoop(JxObject* parent = nullptr);
    // Ends a wait still in progress; the waiting exec then returns 0.
    ~JxEventLoop() override;
    JxEventLoop(const JxEventLoop&) = delete;
    JxEventLoop& operator=(const JxEventLoop&) = delete;

    // Parks the calling fiber until exit or, when timeoutMs is not 0, the time-out (a
    // negative value is due at the next timer scan). Returns the exit code (0 after a
    // time-out), or -1 at once while a wait is already in progress. Off a pooled fiber
    // it returns 0 at once and stays running until exit. Can suspend.
    int exec(int timeoutMs = 0);
    // Stores code; when a wait is in progress, ends it. Any thread; also a slot.
    void exit(int code);
    bool isRunning() const noexcept;

    struct State;

private:
    std::shared_ptr<State> state_; // shared with the waiting fiber, which may outlive us
};

} // namespace jx
