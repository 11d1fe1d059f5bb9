// JxAllocationCount.h: the calls of the global operator new this test binary made, for
// tests that bound a piece of work by its allocations instead of by its time.
//   const std::size_t before = jx::test::allocationCount();  work();
//   EXPECT_LE(jx::test::allocationCount() - before, limit);
// liveBytes() is what the allocations not yet freed hold, as malloc sized them.
// Any thread; the counts are process-wide.
#pragma once
#include <cstddef>

namespace jx::test {

std::size_t allocationCount() noexcept;
std::size_t allocatedBytes() noexcept;
std::size_t liveBytes() noexcept;

} // namespace jx::test
