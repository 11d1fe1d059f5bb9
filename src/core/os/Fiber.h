// Fiber.h: a stackful coroutine on its own guarded stack (our stand-in for Windows fibers).
//   jx::os::Fiber f; if (f.create(128 * 1024, [] { jx::os::Fiber::yield(); })) f.resume();
//   f.resume(); // continues after the yield; the body returns and the fiber is finished
// A fiber belongs to the thread that created it: resume, yield and destruction happen there.
#pragma once
#include "core/os/Status.h"
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace jx::os {

// Thrown inside a fiber by yield() while the fiber is being destroyed, to unwind its stack.
// Not a std::exception, so ordinary catch handlers let it pass; code that catches
// everything must rethrow it.
struct FiberUnwind {};

class Fiber {
public:
    Fiber() noexcept;
    ~Fiber(); // a started, unfinished fiber is unwound first (its yield throws FiberUnwind)
    Fiber(Fiber&& other) noexcept;
    Fiber& operator=(Fiber&& other) noexcept;
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Maps a stack of stackBytes (rounded up to pages) with a 256 KiB guard region below it
    // (address space only): a frame that runs past the stack faults there. The body runs at
    // the first resume. Fails when the stack cannot be mapped.
    [[nodiscard]] Status create(std::size_t stackBytes, std::function<void()> body);

    // Runs the fiber until it yields or its body returns. Call from outside this fiber.
    inline void resume();

    // From inside a fiber: returns to whoever resumed it. On the thread's own stack it does
    // nothing. Throws FiberUnwind when resumed for destruction.
    static inline void yield();

    // The system's page size, the unit fiber stacks are mapped in.
    static std::size_t pageSize() noexcept;

    // The fiber running on the calling thread; null on the thread's own stack.
    static Fiber* current() noexcept;

    bool valid() const noexcept { return impl_ != nullptr; }
    bool started() const noexcept;
    bool finished() const noexcept;
    // The usable stack, lowest address first (for crash reports and tests).
    const void* stackBottom() const noexcept;
    std::size_t stackSize() const noexcept;

    struct Impl;

private:
    void destroy_() noexcept;
    void resumeSlow_();
    static void yieldSlow_();
    std::unique_ptr<Impl> impl_;
};

// ----------------------------------------------------------------------------------------
// Details
//
// The switch is inline so that the jump leaves from the caller's own frame: every extra
// call level costs a mispredicted return after each switch. The two context functions are
// Boost.Context's (libboost_context), declared here with the same C signature.

namespace detail {

struct FiberTransfer {
    void* context;
    void* data;
};

extern "C" FiberTransfer jump_fcontext(void* to, void* data);

} // namespace detail

struct Fiber::Impl {
    Fiber* owner = nullptr;
    void* self = nullptr;   // where resume() jumps to
    void* caller = nullptr; // where yield() jumps back to
    Impl* previous = nullptr; // the fiber that resumed us (null: the thread stack)
    bool started = false;
    bool finished = false;
    bool unwinding = false;
    void* mapping = nullptr; // guard region plus stack
    std::size_t mappingSize = 0;
    char* stackBottom = nullptr; // lowest usable byte
    std::size_t stackSize = 0;
    std::function<void()> body;
    // The sanitizers must be told which stack runs after every switch, or they report
    // false errors (ASan on exceptions and stack reuse, TSan on every access).
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
    void* tsanFiber = nullptr;
    void* tsanCaller = nullptr;
};

namespace detail {
extern constinit thread_local Fiber::Impl* tCurrentFiber;
} // namespace detail

inline void Fiber::resume()
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    resumeSlow_();
#else
    Impl* impl = impl_.get();
    if (impl == nullptr || impl->finished || impl == detail::tCurrentFiber || !impl->started) {
        resumeSlow_();
        return;
    }
    impl->previous = detail::tCurrentFiber;
    detail::tCurrentFiber = impl;
    const detail::FiberTransfer back = detail::jump_fcontext(impl->self, nullptr);
    impl->self = back.context;
    detail::tCurrentFiber = impl->previous;
    impl->previous = nullptr;
#endif
}

inline void Fiber::yield()
{
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
    yieldSlow_();
#else
    Impl* self = detail::tCurrentFiber;
    if (self == nullptr) {
        return;
    }
    const detail::FiberTransfer from = detail::jump_fcontext(self->caller, nullptr);
    self->caller = from.context;
    if (self->unwinding) {
        throw FiberUnwind{};
    }
#endif
}

} // namespace jx::os
