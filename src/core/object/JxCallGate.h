// JxCallGate.h: lets work carried to an object's thread run only while the object lives,
// and lets its destructor on another thread wait for the piece that is running.
//   auto gate = std::make_shared<jx::detail::JxCallGate>();          // held by the object
//   post([this, gate] { if (auto pass = gate->enter()) touchMembers(); });
//   gate->close();                                                    // first in ~Object
// Any thread. A liveness check alone cannot do this: the object may start to die on
// another thread between the check and the first member it touches.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace jx::detail {

class JxCallGate {
public:
    // Held while the work runs; empty once the gate is closed.
    class Pass {
    public:
        Pass() noexcept = default;
        Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass()
        {
            if (gate_ != nullptr)
                gate_->leave_();
        }
        explicit operator bool() const noexcept { return gate_ != nullptr; }

    private:
        friend class JxCallGate;
        explicit Pass(JxCallGate* gate) noexcept : gate_(gate) {}
        JxCallGate* gate_ = nullptr;
    };

    JxCallGate() = default;
    JxCallGate(const JxCallGate&) = delete;
    JxCallGate& operator=(const JxCallGate&) = delete;

    // The gate must outlive the pass (the work holds it by a shared pointer).
    [[nodiscard]] Pass enter();
    // No pass from now on; then waits until every pass held on another thread is given
    // back. Passes of the calling thread do not count: work that deletes its own object
    // (a slot, a nested loop, another fiber of the thread) goes on. So a running piece
    // must not wait for the thread that deletes its object.
    void close();

private:
    friend struct JxCallGateTestAccess;

    void leave_() noexcept;
    bool heldElsewhere_(std::thread::id self) const noexcept;

    struct Holder {
        std::thread::id thread;
        int passes;
    };
    std::mutex mutex_;
    std::condition_variable left_;
    std::vector<Holder> holders_; // one thread's, nearly always
    bool closed_ = false;
    int closersWaiting_ = 0;
};

} // namespace jx::detail
