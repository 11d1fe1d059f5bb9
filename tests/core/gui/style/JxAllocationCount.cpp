// JxAllocationCount.cpp: replaces the global operator new and delete of this binary (the
// plain and nothrow forms) with counting ones over malloc and free.
#include "JxAllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::size_t> allocationCalls{0};
std::atomic<std::size_t> allocationBytes{0};
std::atomic<std::size_t> heldBytes{0};

void* held(void* p) noexcept
{
    if (p != nullptr)
        heldBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept
{
    if (p == nullptr)
        return;
    heldBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* countedAllocation(std::size_t size)
{
    allocationCalls.fetch_add(1, std::memory_order_relaxed);
    allocationBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return held(p);
    throw std::bad_alloc();
}

} // namespace

namespace jx::test {

std::size_t allocationCount() noexcept { return allocationCalls.load(std::memory_order_relaxed); }
std::size_t allocatedBytes() noexcept { return allocationBytes.load(std::memory_order_relaxed); }
std::size_t liveBytes() noexcept { return heldBytes.load(std::memory_order_relaxed); }

} // namespace jx::test

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// The nothrow forms too (std::stable_sort's buffer takes one): freed by the delete below,
// they must come from malloc as well, or a sanitizer sees a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCalls.fetch_add(1, std::memory_order_relaxed);
    allocationBytes.fetch_add(size, std::memory_order_relaxed);
    return held(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
