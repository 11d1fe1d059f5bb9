/*
 * Copies a signal's latest value out of shared memory once per seq and serves later callers from
 * that copy. lock_ guards the cache; the named mutex is held only while seq, len and data are
 * copied, so the three belong together.
 */
#include "core/ipc/SignalReader.h"

#include "core/ipc/SectionTexts.h"

#include <cstring>
#include <stdexcept>

namespace jx::ipc::detail {

SignalReader::SignalReader(const std::string& mutexName)
{
    if (const os::Status opened = mutex_.createOrOpen(mutexName); !opened) {
        throw std::runtime_error(objectOpenFailure("mutex", mutexName, opened.text()));
    }
}

SignalReader::Value SignalReader::read(SignalLayout& layout, std::uint8_t* out)
{
    std::lock_guard guard(lock_);
    // A seq names one value: the bytes copied under it are that value for good.
    if (!cached_.read || loadSeq(layout) != cached_.seq) {
        // A zero wait never blocks the pass; when the mutex is busy the cache stays as it was. An
        // abandoned mutex is owned as well.
        const os::WaitStatus status = mutex_.lock(0).status;
        if (status != os::WaitStatus::Signalled && status != os::WaitStatus::Abandoned) {
            return {};
        }
        cached_.read = true;
        cached_.seq = loadSeq(layout);
        const std::uint32_t len = layout.len;
        cached_.len = len <= kPayloadCapacity ? len : 0;
        std::memcpy(bytes_, layout.data, cached_.len);
        (void)mutex_.unlock();
    }
    std::memcpy(out, bytes_, cached_.len);
    return cached_;
}

} // namespace jx::ipc::detail
