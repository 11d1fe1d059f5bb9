// FileHandle.h: the one owner of an open file descriptor.
//   jx::os::FileHandle fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.valid()) error = jx::os::detail::callError("open", errno, path);
// One owner at a time; move-only.
#pragma once

namespace jx::os {

class FileHandle {
public:
    FileHandle() = default;
    // Takes ownership of fd (a negative value means none).
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    // Closes what is held and takes fd instead.
    void reset(int fd = -1) noexcept;
    // Gives the descriptor up without closing it.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether the close succeeded (a deferred write error shows
    // here on some file systems); errno is set on failure.
    [[nodiscard]] bool close() noexcept;

private:
    int fd_ = -1;
};

} // namespace jx::os
