// JxAllocationCounter.h: heap allocations made so far by this benchmark binary.
//   long before = jxbench::allocationCount();
#pragma once

namespace jxbench {
long allocationCount() noexcept;
} // namespace jxbench
