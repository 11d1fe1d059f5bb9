// Fence.h: the full fence of a store-then-load handshake between two threads, where each
// side stores its own flag and then reads the other's.
//   armed.store(true, std::memory_order_relaxed); jx::os::fullFence(); if (hasWork()) ...
// Any thread.
#pragma once
#include <atomic>

namespace jx::os {

inline void fullFence() noexcept;
// One step of a short busy wait on another thread's store: eases the core (a pause on
// x86) without giving it up.
inline void spinPause() noexcept;

// ----------------------------------------------------------------------------------------
// Details
//
// ThreadSanitizer does not model fences, and GCC warns at every one it instruments. The
// fence is still emitted, and the handshakes built on it hand no plain data over (that
// travels under locks or acquire/release pairs the sanitizer sees), so the warning says
// nothing about them: it is silenced here and nowhere else.

inline void fullFence() noexcept
{
#if defined(JX_SANITIZE_THREAD) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(JX_SANITIZE_THREAD) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

inline void spinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace jx::os
