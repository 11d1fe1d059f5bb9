/*
 * Gives layouts one way to size and place both widgets and gaps. A widget item passes size
 * questions and rectangles on to its widget, while a spacer answers from its stored extent and one
 * policy per axis.
 */
#include "core/gui/widgets/JxLayoutItem.h"

#include "core/gui/widgets/JxWidget.h"

#include <algorithm>

namespace jx {

namespace {

constexpr int kUnbounded = 2147483647;

bool holdsMinimum(int policy) noexcept
{
    // Compares whole policy values, not flags: Preferred contains GrowFlag too, yet holds no
    // minimum.
    return policy == JxSizePolicy::Fixed || policy == JxSizePolicy::Minimum ||
           policy == JxSizePolicy::MinimumExpanding;
}

bool holdsMaximum(int policy) noexcept
{
    return policy == JxSizePolicy::Fixed || policy == JxSizePolicy::Maximum;
}

} // namespace

JxWidgetItem::JxWidgetItem(JxWidget* widget) : widget_(widget) {}

JxSize JxWidgetItem::minimumSize() const
{
    const JxWidget* w = widget();
    return w != nullptr ? w->minimumSizeHint() : JxSize{};
}

JxSize JxWidgetItem::sizeHint() const
{
    const JxWidget* w = widget();
    return w != nullptr ? w->sizeHint() : JxSize{};
}

void JxWidgetItem::setGeometry(const JxRect& rect)
{
    geometry_ = rect;
    if (JxWidget* w = widget()) {
        w->setGeometry(rect);
    }
}

JxSpacerItem::JxSpacerItem(int width, int height, int horizontalPolicy, int verticalPolicy)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), horizontalPolicy_(horizontalPolicy),
      verticalPolicy_(verticalPolicy)
{
}

int JxSpacerItem::expandingDirections() const
{
    // Expanding is 7 and contains ExpandFlag (2), so it sets the axis bit; Preferred is 5 and does
    // not.
    return ((horizontalPolicy_ & JxSizePolicy::ExpandFlag) != 0 ? 1 : 0) |
           ((verticalPolicy_ & JxSizePolicy::ExpandFlag) != 0 ? 2 : 0);
}

JxSize JxSpacerItem::minimumSize() const
{
    // A 20 x 10 spacer, Fixed across and Expanding down, has minimum (20, 0).
    return {holdsMinimum(horizontalPolicy_) ? width_ : 0, holdsMinimum(verticalPolicy_) ? height_ : 0};
}

JxSize JxSpacerItem::maximumSize() const
{
    return {holdsMaximum(horizontalPolicy_) ? width_ : kUnbounded, holdsMaximum(verticalPolicy_) ? height_ : kUnbounded};
}

} // namespace jx
