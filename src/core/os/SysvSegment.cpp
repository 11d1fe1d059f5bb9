/*
 * Creates and attaches a private segment, and makes sure its removal is requested once, by release
 * or by the destructor.
 */
#include "core/os/SysvSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace jx::os {

std::unique_ptr<SysvSegment> SysvSegment::create(std::size_t bytes)
{
    if (bytes == 0) {
        return nullptr;
    }
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        return nullptr;
    }
    void* data = ::shmat(id, nullptr, 0);
    // shmat reports failure as -1, not null. The segment already exists by then and would outlive
    // the process, so it is removed before returning.
    if (data == reinterpret_cast<void*>(-1)) {
        (void)::shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    return std::unique_ptr<SysvSegment>(new SysvSegment(id, data, bytes));
}

SysvSegment::~SysvSegment()
{
    release();
    (void)::shmdt(data_);
}

void SysvSegment::release() noexcept
{
    if (!released_) {
        released_ = true;
        (void)::shmctl(id_, IPC_RMID, nullptr);
    }
}

} // namespace jx::os
