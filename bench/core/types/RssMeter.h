// RssMeter.h: the peak resident memory of the process while a piece of code runs, above
// the level at its start: what a large parse costs in real memory, allocator slack and
// pages that are never given back included.
//   jx::bench::RssMeter meter;   // trims the heap and resets the kernel's peak mark
//   parse();
//   std::size_t peak = meter.peakBytes();
// One meter at a time, on a process with one busy thread. Linux only (0 where the peak
// mark cannot be reset).
#pragma once
#include <cstddef>

namespace jx::bench {

class RssMeter {
public:
    RssMeter() noexcept;
    std::size_t peakBytes() const noexcept;

private:
    std::size_t start_ = 0;
    bool valid_ = false;
};

} // namespace jx::bench
