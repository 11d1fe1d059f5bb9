// JxGuiEvents.h: the GUI events a widget receives: geometry and visibility changes, keys,
// the mouse, the wheel and close requests. Paint (type 5) is in JxPaintEvent.h.
//   MouseEvent press(MouseEvent::kPress, 10, 4, JxMouseButton::Left, false, false, false);
//   jx::detail::sendEvent(widget, &press);   if (press.isAccepted()) ...
// Built on the stack by their sender and passed by pointer; GUI thread only.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/object/JxEvent.h"

#include <cstdint>

namespace jx {

class JxWidget;

// The base of every GUI event; alone it carries Show (15) and Hide (16).
class Event : public JxEvent {
public:
    enum Type : int {
        Paint = 5, Resize = 6, Move = 7, KeyPress = 8, KeyRelease = 9, MouseButtonPress = 10,
        MouseButtonDblClick = 11, MouseMove = 12, MouseButtonRelease = 13, Wheel = 14, Show = 15, Hide = 16,
        Close = 17
    };
    explicit Event(int type) noexcept : JxEvent(type) {}
    Event* clone() const override;
};

class ResizeEvent : public Event {
public:
    ResizeEvent(int width, int height) noexcept : Event(Resize), width_(width), height_(height) {}
    ResizeEvent* clone() const override;
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

private:
    int width_;
    int height_;
};

// The new position relative to the parent widget (a widget without one: its absolute
// position).
class MoveEvent : public Event {
public:
    MoveEvent(int x, int y) noexcept : Event(Move), x_(x), y_(y) {}
    MoveEvent* clone() const override;
    int x() const noexcept { return x_; }
    int y() const noexcept { return y_; }

private:
    int x_;
    int y_;
};

// Key-down: the virtual key, character 0; a character: key 0 and one UTF-16 unit (type 8
// both); key-up: type 9, pressed false.
class KeyEvent : public Event {
public:
    KeyEvent(int key, bool ctrl, bool shift, bool alt, std::uint16_t character, bool pressed, int type) noexcept
        : Event(type), key_(key), ctrl_(ctrl), shift_(shift), alt_(alt), character_(character), pressed_(pressed)
    {
    }
    KeyEvent(const KeyEvent&) = default;
    KeyEvent* clone() const override;

    int key() const noexcept { return key_; }
    bool ctrl() const noexcept { return ctrl_; }
    bool shift() const noexcept { return shift_; }
    bool alt() const noexcept { return alt_; }
    std::uint16_t character() const noexcept { return character_; }
    bool pressed() const noexcept { return pressed_; }

private:
    int key_;
    bool ctrl_;
    bool shift_;
    bool alt_;
    std::uint16_t character_;
    bool pressed_;
};

// Types 10 to 13. The position is in the receiver's coordinates; the global one starts
// equal to it and is set by the sender.
class MouseEvent : public Event {
public:
    MouseEvent(int type, int x, int y, JxMouseButton button, bool ctrl, bool shift, bool alt) noexcept
        : Event(type), x_(x), y_(y), globalX_(x), globalY_(y), button_(button), ctrl_(ctrl), shift_(shift), alt_(alt)
    {
    }
    MouseEvent(const MouseEvent&) = default;
    // The position mapped from from's coordinates (global ones when null) into to's (kept
    // when to is null); every other field copied, accepted taken over, not in dispatch.
    MouseEvent(const MouseEvent& other, const JxWidget* from, const JxWidget* to);
    MouseEvent* clone() const override;

    int x() const noexcept { return x_; }
    int y() const noexcept { return y_; }
    JxPoint pos() const noexcept { return {x_, y_}; }
    JxMouseButton button() const noexcept { return button_; }
    bool ctrl() const noexcept { return ctrl_; }
    bool shift() const noexcept { return shift_; }
    bool alt() const noexcept { return alt_; }
    int globalX() const noexcept { return globalX_; }
    int globalY() const noexcept { return globalY_; }
    void setGlobalPos(int x, int y) noexcept { globalX_ = x, globalY_ = y; }
    void setPos(int x, int y) noexcept { x_ = x, y_ = y; }
    int deltaX() const noexcept { return deltaX_; }
    int deltaY() const noexcept { return deltaY_; }
    double velocityX() const noexcept { return velocityX_; }
    double velocityY() const noexcept { return velocityY_; }
    void setMovement(int dx, int dy, double vx, double vy) noexcept
    {
        deltaX_ = dx, deltaY_ = dy, velocityX_ = vx, velocityY_ = vy;
    }

private:
    int x_;
    int y_;
    int globalX_;
    int globalY_;
    JxMouseButton button_;
    bool ctrl_;
    bool shift_;
    bool alt_;
    int deltaX_ = 0;
    int deltaY_ = 0;
    double velocityX_ = 0.0;
    double velocityY_ = 0.0;
};

// Type 14; one notch is 120, a horizontal wheel comes negated with shift set.
class WheelEvent : public Event {
public:
    WheelEvent(int x, int y, int delta, bool ctrl, bool shift, bool alt) noexcept
        : Event(Wheel), x_(x), y_(y), globalX_(x), globalY_(y), delta_(delta), ctrl_(ctrl), shift_(shift), alt_(alt)
    {
    }
    WheelEvent(const WheelEvent&) = default;
    // As MouseEvent's mapping constructor.
    WheelEvent(const WheelEvent& other, const JxWidget* from, const JxWidget* to);
    WheelEvent* clone() const override;

    int x() const noexcept { return x_; }
    int y() const noexcept { return y_; }
    int globalX() const noexcept { return globalX_; }
    int globalY() const noexcept { return globalY_; }
    void setGlobalPos(int x, int y) noexcept { globalX_ = x, globalY_ = y; }
    void setPos(int x, int y) noexcept { x_ = x, y_ = y; }
    int delta() const noexcept { return delta_; }
    bool ctrl() const noexcept { return ctrl_; }
    bool shift() const noexcept { return shift_; }
    bool alt() const noexcept { return alt_; }

private:
    int x_;
    int y_;
    int globalX_;
    int globalY_;
    int delta_;
    bool ctrl_;
    bool shift_;
    bool alt_;
};

// Accepted from construction: a close proceeds unless a handler ignores it.
class CloseEvent : public Event {
public:
    CloseEvent() noexcept : Event(Close) { setAccepted(true); }
    CloseEvent* clone() const override;
};

} // namespace jx

namespace jx::detail {

// The wheel steps of a delta: 120 to a notch, truncated toward zero, and one step its
// way for a smaller delta that is not 0.
constexpr int wheelSteps(int delta) noexcept
{
    const int steps = delta / 120;
    return steps != 0 || delta == 0 ? steps : (delta > 0 ? 1 : -1);
}

} // namespace jx::detail
