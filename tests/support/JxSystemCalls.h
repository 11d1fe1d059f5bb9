// JxSystemCalls.h: what the process has asked of the kernel, for tests that bound the
// system calls a path makes.
//   const long long before = jx::test::writeCalls();  ...;  EXPECT_LE(jx::test::writeCalls() - before, 2);
// Any thread. writeCalls counts the whole process's calls, every thread's included (a
// sanitizer's or a library's helper thread writes now and then); threadWriteCalls only
// the calling thread's, for a path that runs on one thread.
#pragma once
#include <fstream>
#include <string>

namespace jx::test {

// The write system calls counted in a /proc io file ("syscw"); -1 when it cannot be read.
inline long long writeCallsIn(const char* ioFile)
{
    std::ifstream io(ioFile);
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "syscw:")
            return value;
    }
    return -1;
}

// Sanitizers probe whether memory is readable by writing it to a pipe, now and then and
// on whichever thread runs: a few writes a path never made.
#if defined(JX_SANITIZE_ADDRESS) || defined(JX_SANITIZE_THREAD)
inline constexpr long long kStrayWrites = 4;
#else
inline constexpr long long kStrayWrites = 0;
#endif

inline long long writeCalls() { return writeCallsIn("/proc/self/io"); }
inline long long threadWriteCalls() { return writeCallsIn("/proc/thread-self/io"); }

} // namespace jx::test
