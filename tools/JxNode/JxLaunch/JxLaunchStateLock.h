// JxLaunchStateLock.h: one launcher per desired state. An advisory lock (flock) on the
// folder that holds the desired state, taken for the process's life: nothing is written
// into the folder, and the lock goes with the process however it ends. A second
// launcher finds the holder's pid in /proc/locks.
//   jx::launch::JxLaunchStateLock lock;
//   if (lock.take(baseDir, error) == JxLaunchStateLock::Held) { log(error); return 2; }
// Main thread of the launcher, before anything is swept or started.
#pragma once
#include "core/os/FileHandle.h"
#include "core/types/JxString.h"

namespace jx::launch {

class JxLaunchStateLock {
public:
    enum Result {
        Taken,       // ours until the process ends
        Held,        // another launcher holds it: error names its pid
        Unavailable, // the folder cannot be opened or locked: error says why
    };
    // Takes the lock on the folder without waiting.
    [[nodiscard]] Result take(const JxString& folder, JxString& error);

private:
    jx::os::FileHandle folder_; // close-on-exec: no child holds the lock
};

// The pid /proc/locks names for a flock on the file (device, inode); 0 when none is found.
int flockHolder(unsigned long long device, unsigned long long inode);

} // namespace jx::launch
