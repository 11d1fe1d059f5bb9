// JxWidgetRouteKey.h: the key of the input-routing hooks (JxWidget::dispatchMouseEvent_,
// JxToolTip::trackMouse_) that window and popup classes of other libraries call.
//   (void)host->dispatchMouseEvent_(detail::WidgetRouteKey(), &press);
// Only the routing code makes one (the classes below, their nested classes, and the
// widgets' tests); it costs nothing at run time. Any thread.
#pragma once

namespace jx {

class JxWidget;
class JxMainWindow;
class JxMenu;
class JxComboBox;
struct JxToolTipTestAccess;

namespace detail {

class WidgetRouteKey {
    // The widget's own routing, the main window's mouse moves, and the menu's and the
    // combo box's popups, which pass a press outside them on to the window below.
    friend class jx::JxWidget;
    friend class jx::JxMainWindow;
    friend class jx::JxMenu;
    friend class jx::JxComboBox;
    friend struct jx::JxToolTipTestAccess;
    WidgetRouteKey() = default;
};

} // namespace detail
} // namespace jx
