// JxAllocationCount.cpp: replaces the global operator new and delete of this binary with
// counting ones over malloc and free.
#include "JxAllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocationCalls{0};
std::atomic<std::size_t> allocationBytes{0};

void* countedAllocation(std::size_t size)
{
    allocationCalls.fetch_add(1, std::memory_order_relaxed);
    allocationBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace jx::test {

std::size_t allocationCount() noexcept { return allocationCalls.load(std::memory_order_relaxed); }
std::size_t allocatedBytes() noexcept { return allocationBytes.load(std::memory_order_relaxed); }

} // namespace jx::test

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
