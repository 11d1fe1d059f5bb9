/*
 * Loops over raw read and write calls until the data is through or a call fails; readAll and
 * copyAll both take their input from readSome, which retries interrupted reads for them.
 */
#include "core/os/FileIo.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace jx::os {

bool writeAll(int fd, const void* data, std::size_t count) noexcept
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than asked: if 4 of 10 go out, p moves on by 4 and count
        // drops to 6 for the next call.
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long readSome(int fd, void* buffer, std::size_t size) noexcept
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool readAll(int fd, std::string& out)
{
    char buffer[16384];
    for (;;) {
        const long n = readSome(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const long n = readSome(from, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        // A failed read returns before writeAll runs, so errno still belongs to the read.
        if (n < 0 || !writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

} // namespace jx::os
