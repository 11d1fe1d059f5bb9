/*
 * Turns text and numbers into bytes in a fixed buffer and sends them to a descriptor, then builds
 * the start-up failure files on top of that. The formatting methods of FdWriter all end in
 * bytes(), which flushes when the buffer is full; a failed write is kept in ok_, so a chain of
 * calls needs no checks and the last flush() tells the outcome. For a report the folder is
 * prepared first, then the paths are joined, then each file is opened, written and closed. The log
 * goes before the marker, because the marker's content depends on whether the log survived.
 */
#include "core/crash/JxCrashWriter.h"
#include "core/os/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace jx::crash::detail {

// Null counts as empty, which lets text(), appendText() and their callers pass a missing string
// through without a check.
std::size_t textLength(const char* s) noexcept
{
    std::size_t n = 0;
    if (s)
        while (s[n] != '\0')
            ++n;
    return n;
}

FdWriter& FdWriter::bytes(const void* data, std::size_t count) noexcept
{
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        // Flushing waits until more data needs the room: 1030 bytes into an empty buffer copy
        // 1024, flush, and leave 6 behind for the next call. When the flush fails, the rest of
        // this call's data is dropped.
        if (used_ == sizeof buffer_ && !flush())
            return *this;
        std::size_t n = sizeof buffer_ - used_;
        if (n > count)
            n = count;
        for (std::size_t i = 0; i < n; ++i)
            buffer_[used_ + i] = p[i];
        used_ += n;
        p += n;
        count -= n;
    }
    return *this;
}

FdWriter& FdWriter::text(const char* s) noexcept
{
    return bytes(s, textLength(s));
}

FdWriter& FdWriter::escaped(const char* s) noexcept
{
    for (; s && *s; ++s) {
        switch (*s) {
        case '\r': bytes("\\r", 2); break;
        case '\n': bytes("\\n", 2); break;
        // The backslash is doubled so that a typed "\n" in a value stays distinct from an escaped
        // line feed.
        case '\\': bytes("\\\\", 2); break;
        default: bytes(s, 1); break;
        }
    }
    return *this;
}

FdWriter& FdWriter::decimal(long long value) noexcept
{
    char digits[24];
    int n = 0;
    // Negated as unsigned, since the lowest long long has no positive counterpart:
    // -9223372036854775808 gives the magnitude 9223372036854775808 without signed overflow.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Digits come out lowest first and are reversed below; the body runs once even for 0, which
    // prints "0".
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return bytes(out, static_cast<std::size_t>(n));
}

FdWriter& FdWriter::hex(std::uint64_t value, int minDigits) noexcept
{
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // Padding goes on the high end before the reversal, so hex(0x1f, 4) gives "0x001f". The cap of
    // 16 keeps a larger minDigits inside the array.
    while (n < minDigits && n < 16)
        digits[n++] = '0';
    char out[18] = {'0', 'x'};
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    return bytes(out, static_cast<std::size_t>(n + 2));
}

bool FdWriter::flush() noexcept
{
    if (used_ > 0) {
        if (fd_ < 0 || !jx::os::writeAll(fd_, buffer_, used_))
            ok_ = false;
        // Emptied after a failure too: bytes() relies on room being there, and the lost data is
        // not tried again.
        used_ = 0;
    }
    return ok_;
}

bool copyText(char* out, std::size_t capacity, const char* text) noexcept
{
    if (capacity == 0)
        return false;
    out[0] = '\0';
    return appendText(out, capacity, text);
}

// out must already hold a terminated string within capacity, as its length is where writing
// starts. The result is terminated on both ways out: "abcd" into an empty buffer of 4 leaves "abc"
// and returns false.
bool appendText(char* out, std::size_t capacity, const char* text) noexcept
{
    std::size_t used = textLength(out);
    for (; text && *text; ++text) {
        if (used + 1 >= capacity) {
            out[used] = '\0';
            return false;
        }
        out[used++] = *text;
    }
    out[used] = '\0';
    return true;
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int& year, unsigned& month, unsigned& day) noexcept
{
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of the counted year.
    // For 1970-01-01, z becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives
    // day 1, month 1 and, with the carry, 1970.
    z += 719468;
    // Division truncates towards zero, so a negative z is lowered first to get the floor: -1
    // belongs to era -1, not 0.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    year = static_cast<int>(y + (month <= 2));
}

void putDigits(char* out, unsigned value, int count) noexcept
{
    // Fills from the right with exactly count digits and no terminator; higher digits of a larger
    // value are lost.
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

void formatTimestamp(char out[16], std::time_t utc, long offsetSeconds) noexcept
{
    const long long local = static_cast<long long>(utc) + offsetSeconds;
    long long days = local / 86400;
    long long secs = local % 86400;
    // A time before 1970 leaves a negative remainder: local -1 becomes second 86399 of day -1,
    // "19691231_235959".
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    putDigits(out, static_cast<unsigned>(year < 0 ? 0 : year), 4);
    putDigits(out + 4, month, 2);
    putDigits(out + 6, day, 2);
    out[8] = '_';
    putDigits(out + 9, static_cast<unsigned>(secs / 3600), 2);
    putDigits(out + 11, static_cast<unsigned>((secs / 60) % 60), 2);
    putDigits(out + 13, static_cast<unsigned>(secs % 60), 2);
    out[15] = '\0';
}

bool makeFolderPrivate(const char* folder) noexcept
{
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST)
        return false;
    // Ownership and mode are read and changed through this one descriptor, so both steps concern
    // the same folder even if the path is renamed meanwhile.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        (void)::fchmod(fd, 0700); // a folder that stays wider is still written: the files are 0600
    ::close(fd);
    return true;
}

// The caller owns the returned descriptor. The mode given to open counts only for a new file,
// hence the fchmod that brings an existing one to 0600.
int createReportFile(const char* path) noexcept
{
    // Opened as the reader opens it: a FIFO left under a report's name must not hold a
    // crashing process in open for ever, and only a regular file is written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    (void)::fchmod(fd, 0600);
    return fd;
}

} // namespace jx::crash::detail

namespace jx::crash::detail {

bool joinInto(char* out, std::size_t capacity, const char* folder, const char* name) noexcept
{
    if (!copyText(out, capacity, folder))
        return false;
    const std::size_t n = textLength(out);
    // An empty folder gets no separator, so the result is the bare name and not a path at the
    // root.
    if (n > 0 && out[n - 1] != '/' && out[n - 1] != '\\' && !appendText(out, capacity, "/"))
        return false;
    return appendText(out, capacity, name);
}

bool writeStartupFailureFiles(const char* folder, const char* application, const char* ts, const char* stage,
                              const char* message) noexcept
{
    // Missing names are turned away before the disk is touched.
    if (!folder || !*folder || !application || !*application || !makeFolderPrivate(folder))
        return false;
    // The name as the crash log's: a name of 255 bytes (the stored limit) + 9 + 15 + 4
    // bytes fits; a longer one is cut and still names the file.
    char logName[512];
    (void)copyText(logName, sizeof logName, application);
    (void)appendText(logName, sizeof logName, "_startup_");
    (void)appendText(logName, sizeof logName, ts);
    (void)appendText(logName, sizeof logName, ".log");
    char logPath[4096];
    char markerPath[4096];
    if (!joinInto(logPath, sizeof logPath, folder, logName) ||
        !joinInto(markerPath, sizeof markerPath, folder, "last_startup_failure.txt"))
        return false;
    bool ok = true;
    const int logFd = createReportFile(logPath);
    if (logFd >= 0) {
        FdWriter out(logFd);
        out.text(application).text(" startup failure\n");
        out.text("time=").escaped(ts).text("\n");
        out.text("stage=").escaped(stage).text("\n");
        out.text("message=").escaped(message).text("\n");
        const bool written = out.flush();
        // close stands first so that it runs even when the write failed; it can also report an
        // error that the writes did not.
        if (::close(logFd) != 0 || !written) {
            (void)::unlink(logPath); // a cut report is no report (a full disk)
            ok = false;
        }
    } else {
        ok = false;
    }
    // Tried even when the log failed, so that the stage and message may still be left behind. The
    // result stays false in that case.
    const int markerFd = createReportFile(markerPath);
    if (markerFd >= 0) {
        FdWriter out(markerFd);
        out.text("time=").escaped(ts).text("\n");
        out.text("stage=").escaped(stage).text("\n");
        out.text("message=").escaped(message).text("\n");
        if (ok) // else the log is gone: the marker names no file
            out.text("log=").escaped(logPath).text("\n");
        const bool written = out.flush();
        if (::close(markerFd) != 0 || !written) {
            (void)::unlink(markerPath);
            ok = false;
        }
    } else {
        ok = false;
    }
    return ok;
}

} // namespace jx::crash::detail
