// JxSystemCalls.h: what the process has asked of the kernel, for tests that bound the
// system calls a path makes.
//   const long long before = jx::test::writeCalls();  ...;  EXPECT_LE(jx::test::writeCalls() - before, 2);
// Any thread; the count is the whole process's, every thread's calls included.
#pragma once
#include <fstream>
#include <string>

namespace jx::test {

// The write system calls this process has made, from /proc/self/io ("syscw"); -1 when it
// cannot be read.
inline long long writeCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "syscw:")
            return value;
    }
    return -1;
}

} // namespace jx::test
