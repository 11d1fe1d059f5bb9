/*
 * Copies GUI events on the heap under their own concrete type, and builds mouse and wheel events
 * whose position is translated from one widget's coordinates to another's. The caller owns each
 * clone.
 */
#include "core/gui/JxGuiEvents.h"

#include "core/gui/JxWidget.h"

namespace jx {

namespace {

JxPoint mapped(const JxPoint& point, const JxWidget* from, const JxWidget* to)
{
    // Without a target widget there is nothing to map into, so the coordinates stay as they are.
    if (to == nullptr) {
        return point;
    }
    return to->mapFrom(from, point);
}

} // namespace

Event* Event::clone() const { return new Event(*this); }
ResizeEvent* ResizeEvent::clone() const { return new ResizeEvent(*this); }
MoveEvent* MoveEvent::clone() const { return new MoveEvent(*this); }
KeyEvent* KeyEvent::clone() const { return new KeyEvent(*this); }
MouseEvent* MouseEvent::clone() const { return new MouseEvent(*this); }
WheelEvent* WheelEvent::clone() const { return new WheelEvent(*this); }
CloseEvent* CloseEvent::clone() const { return new CloseEvent(*this); }

MouseEvent::MouseEvent(const MouseEvent& other, const JxWidget* from, const JxWidget* to) : MouseEvent(other)
{
    // The delegated copy has already run, so only position and dispatch flag differ from the
    // source.
    const JxPoint p = mapped(other.pos(), from, to);
    x_ = p.x, y_ = p.y;
    setInDispatch(false);
}

WheelEvent::WheelEvent(const WheelEvent& other, const JxWidget* from, const JxWidget* to) : WheelEvent(other)
{
    const JxPoint p = mapped({other.x(), other.y()}, from, to);
    x_ = p.x, y_ = p.y;
    setInDispatch(false);
}

} // namespace jx
