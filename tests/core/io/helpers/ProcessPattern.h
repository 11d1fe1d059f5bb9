// ProcessPattern.h: the bytes the process helper writes, so a test can check every one.
//   std::string expected = processPattern(0, 1 << 20);
#pragma once
#include <cstdint>
#include <string>

// Byte i of a stream; the period of 251 is prime, so a lost or repeated chunk of any
// usual size shows.
inline char processPatternByte(std::uint64_t i) { return static_cast<char>('0' + i % 251 % 75); }

inline std::string processPattern(std::uint64_t first, std::uint64_t count)
{
    std::string out(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) {
        out[i] = processPatternByte(first + i);
    }
    return out;
}
