// RecordChannel.h: a local channel of whole records that may carry descriptors with them,
// for handing a process's open files to a helper process it started.
//   jx::os::FileHandle mine, theirs;
//   if (jx::os::Status s = jx::os::makeRecordChannel(mine, theirs); !s) fail(s.text());
//   const int fds[] = {outRead, errRead};
//   if (!jx::os::sendRecord(mine.get(), "+42 a/b\n", fds, 2)) retryLater(errno);
//   std::vector<jx::os::FileHandle> got;
//   const long n = jx::os::receiveRecord(theirs.get(), buffer, sizeof buffer, got);
// Any thread. Each record arrives whole and alone, with the descriptors sent with it;
// the end of the other side reads as 0.
#pragma once
#include "core/os/FileHandle.h"
#include "core/os/Status.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace jx::os {

// The most descriptors one record carries.
inline constexpr int kMaxRecordDescriptors = 4;

// A connected pair of close-on-exec sequenced-packet sockets.
[[nodiscard]] Status makeRecordChannel(FileHandle& first, FileHandle& second);

// Sends the record and copies of the descriptors (count <= kMaxRecordDescriptors) in one
// message. False with errno set when it was not sent: EAGAIN on a full non-blocking
// channel, EPIPE once the other side is gone (no SIGPIPE).
[[nodiscard]] bool sendRecord(int channel, std::string_view record, const int* fds, int count) noexcept;
// The same for a record given in pieces (at most kMaxRecordParts), sent as one. Makes no
// allocation and calls only async-signal-safe functions: a child between fork and exec
// may use it.
inline constexpr int kMaxRecordParts = 4;
[[nodiscard]] bool sendRecordParts(int channel, const std::string_view* parts, int partCount, const int* fds,
                                   int count) noexcept;

// One record into buffer: its size, 0 at the end of the other side, -1 with errno on an
// error. The descriptors that came with it (close-on-exec) are appended to fds. A
// record longer than size is cut there.
[[nodiscard]] long receiveRecord(int channel, char* buffer, std::size_t size, std::vector<FileHandle>& fds);

} // namespace jx::os
