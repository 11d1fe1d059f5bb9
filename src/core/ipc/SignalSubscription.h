// SignalSubscription.h: the handle that a typed signal's connect returns; it gives back
// the subscriber entry and the drain task once, on disconnect, move or destruction.
//   auto sub = signal.connect([](jx::JxString s) { show(s); });
//   sub.disconnect();   // idempotent
// The thread that owns the handle; moved, never copied.
#pragma once
#include "core/types/JxString.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace jx::ipc {

namespace detail {
class SignalBase;
struct ChannelMember;
} // namespace detail

class SignalSubscription {
public:
    SignalSubscription() = default;
    ~SignalSubscription();
    SignalSubscription(SignalSubscription&& other) noexcept;
    SignalSubscription& operator=(SignalSubscription&& other) noexcept;
    SignalSubscription(const SignalSubscription&) = delete;
    SignalSubscription& operator=(const SignalSubscription&) = delete;

    // Removes the subscriber entry, then the drain task; a second call does nothing, and
    // neither does a call after the lifetime expired (the expiry already gave them back).
    void disconnect();

    std::uint64_t pollerTaskId() const { return pollerTaskId_; }
    bool registered() const { return registered_; }
    const JxString& clientName() const { return clientName_; }

private:
    friend class detail::SignalBase;

    std::uint64_t pollerTaskId_ = 0; // the task of the signal's drains; 0: disconnected
    std::shared_ptr<detail::ChannelMember> member_;
    JxString domain_;
    JxString object_;
    JxString signal_;
    std::uint32_t pid_ = 0;
    JxString clientName_;
    bool registered_ = false;
    // Shared with the expiry task: whichever acts first gives the entry and task back.
    std::shared_ptr<std::atomic<bool>> givenBack_;
};

} // namespace jx::ipc
