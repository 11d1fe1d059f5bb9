/*
 * Forwards the C allocator's entry points to glibc's own functions and, while counting is on,
 * keeps a running total of usable block sizes and its high mark. The totals are process-wide
 * atomics shared by all threads: the meter's constructor zeroes them before it turns counting on,
 * and its destructor only turns counting off.
 */
#include "core/types/HeapMeter.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
// Signed, because freeing a block allocated before counting began takes the total below zero.
std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};

void added(void* block) noexcept
{
    if (!block || !counting.load(std::memory_order_relaxed))
        return;
    const long long now = inUse.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed)
                          + static_cast<long long>(malloc_usable_size(block));
    long long high = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads high, so the loop also ends once another thread has recorded a
    // peak at least as large.
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

void removed(void* block) noexcept
{
    if (block && counting.load(std::memory_order_relaxed))
        inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    added(block);
    return block;
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    added(block);
    return block;
}

void* realloc(void* block, size_t size)
{
    // Must precede the call, since the old block's size cannot be read once realloc has released
    // it.
    removed(block);
    void* moved = __libc_realloc(block, size);
    // With size 0, a null result means the block was freed, so nothing is added back.
    added(moved ? moved : (size != 0 ? block : nullptr)); // a failed realloc keeps the block
    return moved;
}

void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    added(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    // Counted once, inside memalign.
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void free(void* block)
{
    removed(block);
    __libc_free(block);
}

} // extern "C"

namespace jx::bench {

HeapMeter::HeapMeter() noexcept
{
    inUse.store(0, std::memory_order_relaxed);
    peak.store(0, std::memory_order_relaxed);
    counting.store(true, std::memory_order_relaxed);
}

HeapMeter::~HeapMeter()
{
    counting.store(false, std::memory_order_relaxed);
}

std::size_t HeapMeter::peakBytes() const noexcept
{
    const long long high = peak.load(std::memory_order_relaxed);
    return high > 0 ? static_cast<std::size_t>(high) : 0;
}

} // namespace jx::bench
