// Fiber.h: a stackful coroutine on its own guarded stack (our stand-in for Windows fibers).
//   jx::os::Fiber f; std::string err; if (f.create(128 * 1024, [] { jx::os::Fiber::yield(); }, err)) f.resume();
//   f.resume(); // continues after the yield; the body returns and the fiber is finished
// A fiber belongs to the thread that created it: resume, yield and destruction happen there.
#pragma once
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

    // Maps a stack of stackBytes (rounded up to pages) with a guard page below it. The body
    // runs at the first resume. Fails with false and a text when the stack cannot be mapped.
    [[nodiscard]] bool create(std::size_t stackBytes, std::function<void()> body, std::string& error);

    // Runs the fiber until it yields or its body returns. Call from outside this fiber.
    void resume();

    // From inside a fiber: returns to whoever resumed it. On the thread's own stack it does
    // nothing. Throws FiberUnwind when resumed for destruction.
    static void yield();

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
    std::unique_ptr<Impl> impl_;
};

} // namespace jx::os
