// FileLock.h: an exclusive lock between processes on a file or a folder, held for as
// long as the object lives; the lock of a read-change-write of a file that several
// processes save (its folder is locked, so no lock file is left about).
//   jx::os::FileLock lock;
//   if (jx::os::Status s = lock.acquire(folder, std::chrono::seconds(10)); !s) fail(s.text());
// One owner; move-only. The lock (flock) belongs to the open descriptor, so two holders
// in one process exclude each other as two processes do; it goes with the process. A
// child made by fork shares the descriptor, and so the lock, until it closes its copy.
#pragma once
#include "core/os/FileHandle.h"
#include "core/os/Status.h"

#include <chrono>
#include <string>

namespace jx::os {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    // Opens path (a regular file or a folder, which must exist; a FIFO or a device is
    // refused without a wait) and takes the lock, waiting up to wait while another
    // holds it. A failure says why ("<path> is locked by another process" after the
    // wait).
    [[nodiscard]] Status acquire(const std::string& path, std::chrono::milliseconds wait);
    bool held() const noexcept { return fd_.valid(); }
    // Drops the lock (the destructor does too).
    void release() noexcept { fd_.reset(); }

private:
    FileHandle fd_;
};

} // namespace jx::os
