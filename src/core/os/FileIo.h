// FileIo.h: whole reads and writes on a file descriptor, retried across EINTR and short
// transfers. The one copy of these loops; the crash writer calls writeAll from a signal
// handler, so it stays async-signal-safe.
//   if (!jx::os::writeAll(fd, bytes)) error = jx::os::detail::callError("write", errno);
// Any thread. Blocking descriptors only: EAGAIN is a failure.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace jx::os {

// Writes every byte; false with errno set on the first failing write. Async-signal-safe.
[[nodiscard]] bool writeAll(int fd, const void* data, std::size_t count) noexcept;
[[nodiscard]] inline bool writeAll(int fd, std::string_view bytes) noexcept
{
    return writeAll(fd, bytes.data(), bytes.size());
}

// One read retried across EINTR: the byte count, 0 at the end, -1 with errno set.
// Async-signal-safe.
[[nodiscard]] long readSome(int fd, void* buffer, std::size_t size) noexcept;

// Appends everything up to the end of the file to out; false with errno set on a failing
// read (what was read stays in out).
[[nodiscard]] bool readAll(int fd, std::string& out);

// Copies the rest of one descriptor into another; false with errno set.
[[nodiscard]] bool copyAll(int from, int to);

} // namespace jx::os
