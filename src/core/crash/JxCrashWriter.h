// JxCrashWriter.h: async-signal-safe writing for the crash and start-up reports.
//   jx::crash::detail::FdWriter out(fd);
//   out.text("signal=").decimal(11).text("\n");
// Any thread, also inside a signal handler: nothing here allocates, locks or uses stdio.
// Private to src/core/crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace jx::crash::detail {

// Buffered writes to a descriptor; flushes when full and on flush()/destruction.
class FdWriter {
public:
    explicit FdWriter(int fd) noexcept : fd_(fd) {}
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;
    ~FdWriter() { (void)flush(); } // an owner that needs the outcome flushes first

    FdWriter& text(const char* s) noexcept;
    FdWriter& bytes(const void* data, std::size_t count) noexcept;
    // CR, LF and '\' become "\r", "\n" and "\\", so a value stays on its line.
    FdWriter& escaped(const char* s) noexcept;
    FdWriter& decimal(long long value) noexcept;
    // "0x" and at least minDigits lower-case hexadecimal digits.
    FdWriter& hex(std::uint64_t value, int minDigits = 1) noexcept;
    // False once any write failed.
    [[nodiscard]] bool flush() noexcept;
    [[nodiscard]] bool ok() const noexcept { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    std::size_t used_ = 0;
    char buffer_[1024];
};

// Copies at most capacity - 1 bytes and terminates; false when cut.
[[nodiscard]] bool copyText(char* out, std::size_t capacity, const char* text) noexcept;
// Appends to a terminated buffer; false when cut.
[[nodiscard]] bool appendText(char* out, std::size_t capacity, const char* text) noexcept;
// "YYYYMMDD_HHMMSS" (16 bytes with the NUL) of a UTC time shifted by offsetSeconds.
void formatTimestamp(char out[16], std::time_t utc, long offsetSeconds) noexcept;
// Makes `folder` (its last level) if missing and gives it mode 0700 when this user owns
// it, never through a link: reports hold session data. False when it is no folder
// afterwards.
[[nodiscard]] bool makeFolderPrivate(const char* folder) noexcept;
// Opens for writing, created 0600 or truncated, never through a link, never blocking;
// -1 on failure and for anything but a regular file (a FIFO, a device, a folder).
int createReportFile(const char* path) noexcept;
std::size_t textLength(const char* s) noexcept;

} // namespace jx::crash::detail

namespace jx::crash::detail {

// The start-up failure pair in folder: "<application>_startup_<ts>.log", titled
// "<application> startup failure", and "last_startup_failure.txt", values escaped, after
// makeFolderPrivate(folder). Stage and message are used as given. False when a file could
// not be written; a file cut short (a full disk) is removed.
[[nodiscard]] bool writeStartupFailureFiles(const char* folder, const char* application, const char* ts,
                                            const char* stage, const char* message) noexcept;
// folder + '/' (unless it ends with '/' or '\') + name into out; false when cut.
[[nodiscard]] bool joinInto(char* out, std::size_t capacity, const char* folder, const char* name) noexcept;

} // namespace jx::crash::detail
