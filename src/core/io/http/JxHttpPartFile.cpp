#include "core/io/http/JxHttpPartFile.h"

#include "core/os/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace jx {

namespace {
// Names tried before giving up; only a folder full of someone else's files gets there.
constexpr int kMaxNameAttempts = 1000;
} // namespace

bool JxHttpPartFile::create(const std::string& prefix, std::uint64_t& counter, std::string& path)
{
    close();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        path = prefix + std::to_string(counter++) + ".part";
        // O_EXCL: an existing file, perhaps one a session still owns, is never truncated.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_.reset(fd);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return false;
}

bool JxHttpPartFile::write(const char* data, std::size_t size)
{
    return fd_.valid() && os::writeAll(fd_.get(), data, size);
}

void JxHttpPartFile::close() noexcept
{
    fd_.reset();
}

void JxHttpPartFile::remove(const std::string& path) noexcept
{
    (void)::unlink(path.c_str());
}

} // namespace jx
