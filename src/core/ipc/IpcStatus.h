// IpcStatus.h: what a push or a publish reports: success (a push also gives its message's
// sequence number), or why nothing was sent: a reason the caller can act on, and the
// failure as an os::Status with its text.
//   jx::ipc::IpcStatus s = queue.push(1, pid, "console");
//   if (s.reason() == jx::ipc::IpcFailure::Full) retryLater(); else if (!s) log(s.text());
// A value type: each call returns its own, so the failures of two threads never cross.
#pragma once
#include "core/os/Status.h"

#include <cstdint>
#include <string>
#include <utility>

namespace jx::ipc {

enum class IpcFailure : std::uint8_t {
    None,     // sent
    TooLarge, // the encoded values pass the 4096 bytes a message or a value carries
    Full,     // every slot of the ring holds a message that no drain has taken yet
    Busy,     // the section's mutex was not free in time (a stopped or forged holder)
    CutShort, // another process cut the section short: the messages past the cut are lost
};

class [[nodiscard]] IpcStatus {
public:
    // Success without a sequence number (a publish).
    IpcStatus() = default;
    // A push that went through as message seq (never 0).
    static IpcStatus sent(std::uint64_t seq) { return IpcStatus(seq); }
    // reason is not None.
    static IpcStatus failed(IpcFailure reason, os::Status status)
    {
        return IpcStatus(reason, std::move(status));
    }
    // A failure that no errno names.
    static IpcStatus failed(IpcFailure reason, std::string text)
    {
        return IpcStatus(reason, os::Status::failure(std::move(text)));
    }

    bool ok() const { return reason_ == IpcFailure::None; }
    explicit operator bool() const { return ok(); }
    IpcFailure reason() const { return reason_; }
    // The pushed message's sequence number, what withdraw takes back; 0 for a publish and
    // for a failure.
    std::uint64_t seq() const { return seq_; }
    const os::Status& status() const { return status_; }
    // "" on success, else e.g. "push: queue full".
    const std::string& text() const { return status_.text(); }

private:
    explicit IpcStatus(std::uint64_t seq) : seq_(seq) {}
    IpcStatus(IpcFailure reason, os::Status status) : reason_(reason), status_(std::move(status)) {}

    IpcFailure reason_ = IpcFailure::None;
    std::uint64_t seq_ = 0;
    os::Status status_;
};

} // namespace jx::ipc
