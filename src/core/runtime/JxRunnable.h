// JxRunnable.h: a unit of work for the thread pool, and a wrapper for any callable.
//   auto* task = new jx::JxCallableRunnable([] { work(); });  // autoDelete is set
// Runs on whichever worker thread takes it; whoever finishes an auto-delete one deletes it.
#pragma once
#include <utility>

namespace jx {

class JxRunnable {
public:
    virtual ~JxRunnable() = default;
    virtual void run() = 0;

    bool autoDelete() const noexcept { return autoDelete_; }
    void setAutoDelete(bool autoDelete) noexcept { autoDelete_ = autoDelete; }

private:
    bool autoDelete_ = false;
};

template <class F>
class JxCallableRunnable final : public JxRunnable {
public:
    explicit JxCallableRunnable(F fn) : fn_(std::move(fn)) { setAutoDelete(true); }
    void run() override { fn_(); }

private:
    F fn_;
};

} // namespace jx
