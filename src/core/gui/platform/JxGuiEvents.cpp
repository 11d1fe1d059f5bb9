#include "core/gui/platform/JxGuiEvents.h"

namespace jx {

// The copies mapped between widgets are the widget layer's (JxWidgetEvents.cpp): this
// layer knows no widget.
Event* Event::clone() const { return new Event(*this); }
ResizeEvent* ResizeEvent::clone() const { return new ResizeEvent(*this); }
MoveEvent* MoveEvent::clone() const { return new MoveEvent(*this); }
KeyEvent* KeyEvent::clone() const { return new KeyEvent(*this); }
MouseEvent* MouseEvent::clone() const { return new MouseEvent(*this); }
WheelEvent* WheelEvent::clone() const { return new WheelEvent(*this); }
CloseEvent* CloseEvent::clone() const { return new CloseEvent(*this); }

} // namespace jx
