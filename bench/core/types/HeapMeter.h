// HeapMeter.h: the peak of heap bytes in use while a piece of code runs, for comparing
// the memory of JSON models. Counts every malloc of the process (RapidJSON allocates
// through malloc, not operator new) by replacing the C allocator's entry points.
//   jx::bench::HeapMeter meter;   // starts counting
//   parse();
//   std::size_t peak = meter.peakBytes();
// One meter at a time; counting is off while none is alive.
#pragma once
#include <cstddef>

namespace jx::bench {

class HeapMeter {
public:
    HeapMeter() noexcept;
    ~HeapMeter();
    HeapMeter(const HeapMeter&) = delete;
    HeapMeter& operator=(const HeapMeter&) = delete;

    // The highest number of bytes in use above the level at construction (usable sizes,
    // so allocator rounding counts as it does in memory).
    std::size_t peakBytes() const noexcept;
};

} // namespace jx::bench
