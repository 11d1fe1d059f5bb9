// JxWidgetRouteKey.h: the key of the input-routing hooks (JxWidget::dispatchMouseEvent_,
// JxToolTip::trackMouse_) that window and popup classes of other libraries call.
//   (void)host->dispatchMouseEvent_(detail::WidgetRouteKey{}, &press);
// Only the routing code should make one; it costs nothing at run time. Any thread.
#pragma once

namespace jx::detail {

struct WidgetRouteKey {
    explicit WidgetRouteKey() = default;
};

} // namespace jx::detail
