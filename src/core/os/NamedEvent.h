// NamedEvent.h: a named event, manual or auto reset, shared between processes.
//   jx::os::NamedEvent ev;
//   if (!ev.createOrOpen("jx_sig_..._evt", jx::os::EventReset::Auto,
//                        jx::os::EventState::NotSignalled)) return false;
//   ev.set();
// Any thread; set, reset and waits may run concurrently from any process.
#pragma once
#include "core/os/Status.h"
#include "core/os/Wait.h"

#include <string>
#include <string_view>

namespace jx::os {

enum class EventReset : std::uint8_t { Manual, Auto };
enum class EventState : std::uint8_t { NotSignalled, Signalled };

class NamedEvent : public Waitable {
public:
    NamedEvent() = default;
    NamedEvent(NamedEvent&&) noexcept = default;
    NamedEvent& operator=(NamedEvent&&) noexcept = default;

    // Creates the event with the given reset mode and initial state, or opens the
    // existing one, whose mode and state stay as they are; creation() tells which.
    // Fails when the name is taken by another kind of object or is
    // invalid, or the folder is refused.
    [[nodiscard]] Status createOrOpen(std::string_view name, EventReset reset, EventState initial);
    // Opens the event only when it exists (some process holds it); never creates one.
    [[nodiscard]] Status openExisting(std::string_view name);

    // Signals the event: wakes every waiter of a manual-reset event, and one taker of
    // an auto-reset one. Does nothing on a closed event.
    void set() noexcept;
    void reset() noexcept;
    bool isManualReset() const { return mode_ == Mode::ManualEvent; }
};

} // namespace jx::os
