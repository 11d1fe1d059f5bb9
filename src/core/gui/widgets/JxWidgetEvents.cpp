// The platform's mouse and wheel events copied into another widget's coordinates: the
// constructors JxGuiEvents.h declares for the widget layer, which alone knows widgets.
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/widgets/JxWidget.h"

namespace jx {

namespace {

JxPoint mappedToWidget(const JxPoint& point, const JxWidget* from, const JxWidget* to)
{
    if (to == nullptr) {
        return point;
    }
    return to->mapFrom(from, point);
}

} // namespace

MouseEvent::MouseEvent(const MouseEvent& other, const JxWidget* from, const JxWidget* to) : MouseEvent(other)
{
    const JxPoint p = mappedToWidget(other.pos(), from, to);
    x_ = p.x, y_ = p.y;
    setInDispatch(false);
}

WheelEvent::WheelEvent(const WheelEvent& other, const JxWidget* from, const JxWidget* to) : WheelEvent(other)
{
    const JxPoint p = mappedToWidget({other.x(), other.y()}, from, to);
    x_ = p.x, y_ = p.y;
    setInDispatch(false);
}

} // namespace jx
