#include "core/os/Fiber.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/mman.h>
#include <unistd.h>

#if defined(JX_SANITIZE_ADDRESS)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(JX_SANITIZE_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

namespace jx::os {

namespace detail {
// make_fcontext of Boost.Context, with the same C signature.
extern "C" void* make_fcontext(void* stackTop, std::size_t size, void (*entry)(FiberTransfer));

constinit thread_local Fiber::Impl* tCurrentFiber = nullptr;
} // namespace detail

using detail::FiberTransfer;
using detail::jump_fcontext;

namespace {

// Below each stack, never mapped readable. Our code is built with stack-clash protection,
// so its frames touch every page on the way down and one page would catch them; the rest
// catches a frame of code built without it (a library from elsewhere) that overshoots the
// stack by less than this, which would otherwise land in the fiber mapped below.
constexpr std::size_t kGuardBytes = 256 * 1024;

// Before leaving the running stack. fakeStack is null on the final switch out of a fiber,
// which lets ASan free that fiber's fake frames.
inline void beforeSwitch([[maybe_unused]] void** fakeStack, [[maybe_unused]] const void* bottom,
                         [[maybe_unused]] std::size_t size)
{
#if defined(JX_SANITIZE_ADDRESS)
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
#endif
}

inline void afterSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** oldBottom,
                        [[maybe_unused]] std::size_t* oldSize)
{
#if defined(JX_SANITIZE_ADDRESS)
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#endif
}

[[noreturn]] void fiberEntry(FiberTransfer from)
{
    auto* self = static_cast<Fiber::Impl*>(from.data);
    self->caller = from.context;
    afterSwitch(nullptr, &self->callerBottom, &self->callerSize);
    try {
        if (!self->unwinding) {
            self->body();
        }
    } catch (const FiberUnwind&) {
        // Destruction: the stack has been unwound.
    } catch (...) {
        // Nothing may cross a switch; the runtime catches task exceptions long before.
        std::terminate();
    }
    self->finished = true;
    self->body = nullptr;
    beforeSwitch(nullptr, self->callerBottom, self->callerSize);
#if defined(JX_SANITIZE_THREAD)
    __tsan_switch_to_fiber(self->tsanCaller, 0);
#endif
    jump_fcontext(self->caller, nullptr);
    std::terminate(); // a finished fiber is never resumed
}

} // namespace

Fiber::Fiber() noexcept = default;

Fiber::~Fiber()
{
    destroy_();
}

Fiber::Fiber(Fiber&& other) noexcept : impl_(std::move(other.impl_))
{
    if (impl_) {
        impl_->owner = this;
    }
}

Fiber& Fiber::operator=(Fiber&& other) noexcept
{
    if (this != &other) {
        destroy_();
        impl_ = std::move(other.impl_);
        if (impl_) {
            impl_->owner = this;
        }
    }
    return *this;
}

std::size_t Fiber::pageSize() noexcept
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

Status Fiber::create(std::size_t stackBytes, std::function<void()> body)
{
    destroy_();
    const std::size_t page = pageSize();
    const std::size_t usable = ((stackBytes == 0 ? page : stackBytes) + page - 1) / page * page;
    const std::size_t guard = (kGuardBytes + page - 1) / page * page;
    const std::size_t total = usable + guard;
    void* mem = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE,
                       -1, 0);
    if (mem == MAP_FAILED)
        return Status::failure(std::string("mmap of a fiber stack failed: ") + std::strerror(errno));
    // The guard traps an overflow instead of letting it write over other memory.
    if (::mprotect(mem, guard, PROT_NONE) != 0) {
        Status failed = Status::failure(std::string("mprotect of a fiber guard region failed: ") + std::strerror(errno));
        ::munmap(mem, total);
        return failed;
    }
    auto impl = std::make_unique<Impl>();
    impl->owner = this;
    impl->mapping = mem;
    impl->mappingSize = total;
    impl->stackBottom = static_cast<char*>(mem) + guard;
    impl->stackSize = usable;
    impl->body = std::move(body);
    impl->self = detail::make_fcontext(impl->stackBottom + usable, usable, &fiberEntry);
#if defined(JX_SANITIZE_THREAD)
    impl->tsanFiber = __tsan_create_fiber(0);
#endif
    impl_ = std::move(impl);
    return {};
}

void Fiber::resumeSlow_()
{
    Impl* impl = impl_.get();
    if (impl == nullptr || impl->finished || impl == detail::tCurrentFiber) {
        return;
    }
    impl->previous = detail::tCurrentFiber;
    detail::tCurrentFiber = impl;
    const bool first = !impl->started;
    impl->started = true;
    void* fake = nullptr;
    beforeSwitch(&fake, impl->stackBottom, impl->stackSize);
#if defined(JX_SANITIZE_THREAD)
    impl->tsanCaller = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(impl->tsanFiber, 0);
#endif
    const FiberTransfer back = jump_fcontext(impl->self, first ? impl : nullptr);
    afterSwitch(fake, nullptr, nullptr);
    // impl is still ours: a fiber never destroys itself.
    impl->self = back.context;
    detail::tCurrentFiber = impl->previous;
    impl->previous = nullptr;
}

void Fiber::yieldSlow_()
{
    Impl* self = detail::tCurrentFiber;
    if (self == nullptr) {
        return;
    }
    void* fake = nullptr;
    beforeSwitch(&fake, self->callerBottom, self->callerSize);
#if defined(JX_SANITIZE_THREAD)
    __tsan_switch_to_fiber(self->tsanCaller, 0);
#endif
    const FiberTransfer from = jump_fcontext(self->caller, nullptr);
    self->caller = from.context;
    afterSwitch(fake, &self->callerBottom, &self->callerSize);
    if (self->unwinding) {
        throw FiberUnwind{};
    }
}

Fiber* Fiber::current() noexcept
{
    return detail::tCurrentFiber != nullptr ? detail::tCurrentFiber->owner : nullptr;
}

bool Fiber::started() const noexcept
{
    return impl_ && impl_->started;
}

bool Fiber::finished() const noexcept
{
    return impl_ && impl_->finished;
}

const void* Fiber::stackBottom() const noexcept
{
    return impl_ ? impl_->stackBottom : nullptr;
}

std::size_t Fiber::stackSize() const noexcept
{
    return impl_ ? impl_->stackSize : 0;
}

void Fiber::destroy_() noexcept
{
    if (!impl_) {
        return;
    }
    if (impl_->started && !impl_->finished && impl_.get() != detail::tCurrentFiber) {
        impl_->unwinding = true;
        resume();
    }
#if defined(JX_SANITIZE_THREAD)
    if (impl_->tsanFiber != nullptr) {
        __tsan_destroy_fiber(impl_->tsanFiber);
    }
#endif
    ::munmap(impl_->mapping, impl_->mappingSize);
    impl_.reset();
}

} // namespace jx::os
