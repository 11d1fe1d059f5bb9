// JxEvent.h: events delivered to objects, and sending one at once.
//   JxChildEvent e(JxEvent::ChildAdded, child);
//   jx::detail::sendEvent(parent, &e);
// The thread that owns the receiver. Sending runs filters and handlers inline.
#pragma once
#include "core/object/Forward.h"

namespace jx {

class JxEvent {
public:
    // The object model's codes; 5 to 16 belong to the GUI, 0 and 1 are unused.
    enum Type : int { DeferredDelete = 2, ChildAdded = 3, ChildRemoved = 4 };

    explicit JxEvent(int type, bool flag = false) noexcept : type_(type), flag_(flag) {}
    JxEvent(const JxEvent&) = default;
    JxEvent& operator=(const JxEvent&) = default;
    virtual ~JxEvent() = default;
    // A heap copy of the same dynamic class with every field copied.
    virtual JxEvent* clone() const;

    int type() const noexcept { return type_; }
    bool isAccepted() const noexcept { return accepted_; }
    void setAccepted(bool accepted) noexcept { accepted_ = accepted; }
    void accept() noexcept { accepted_ = true; }
    void ignore() noexcept { accepted_ = false; }
    bool flag() const noexcept { return flag_; }
    // Set by the application's notify for the duration of one delivery.
    bool isInDispatch() const noexcept { return inDispatch_; }
    void setInDispatch(bool inDispatch) noexcept { inDispatch_ = inDispatch; }

private:
    int type_;
    bool accepted_ = false;
    bool flag_;
    bool inDispatch_ = false;
};

class JxChildEvent : public JxEvent {
public:
    JxChildEvent(int type, JxObject* child) noexcept : JxEvent(type), child_(child) {}
    JxChildEvent* clone() const override;
    JxObject* child() const noexcept { return child_; }

private:
    JxObject* child_; // not owned
};

class JxDeferredDeleteEvent : public JxEvent {
public:
    JxDeferredDeleteEvent() noexcept : JxEvent(DeferredDelete) {}
    JxDeferredDeleteEvent* clone() const override;
};

namespace detail {

// Delivers an event at once on the calling thread: through the current application's
// notify when the thread has one; otherwise the receiver's filters, then (while the
// receiver lives) its event(). False for a null or dead receiver or a null event. What
// handlers throw reaches the caller.
bool sendEvent(JxObject* receiver, JxEvent* event);

} // namespace detail

} // namespace jx
