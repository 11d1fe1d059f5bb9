// FolderLock.h: an advisory lock on a folder, held by one holder at a time across the
// processes of the machine, so that a read of a file there and the write that follows
// are one step for every holder.
//   jx::os::FolderLock lock("/home/u/app/systemConfig/user", 2000);
//   if (!lock.held()) log(lock.why().text());
// Any thread; one object per holding. The kernel lets go when the holder dies, so a
// killed holder never leaves the folder locked.
#pragma once
#include "core/os/Status.h"

#include <string>

namespace jx::os {

class FolderLock {
public:
    // Waits until the folder is ours, at most waitMs (a stopped holder must not stop
    // every other process for good); a folder that cannot be opened, or a wait that
    // ran out, gives held() false with why().
    FolderLock(const std::string& folder, int waitMs);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const noexcept { return fd_ >= 0; }
    const Status& why() const noexcept { return why_; }

private:
    int fd_ = -1;
    Status why_;
};

} // namespace jx::os
