// HeapTestSupport.h: the heap bytes in use, for tests that bound what live objects hold.
//   const std::size_t before = jx::test::heapInUse();
// Any thread; the count is the process's.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define JX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JX_TEST_ASAN 1
#endif
#endif
#if defined(JX_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace jx::test {

// The sanitizer's count under it, else the allocator's: what live allocations hold,
// without the allocator's cached pages that the resident size counts.
inline std::size_t heapInUse()
{
#if defined(JX_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace jx::test
