// JxMenuTestAccess.h: the menu's inner state for its tests: the close timer of a menu
// opened from a bar, the recorded pointer, the anchor, the highlight, actions made
// elsewhere and a submenu opened by row.
//   JxMenuTestAccess::setOpenFromBar(menu, {500, 0, 46, 28});   menu->popup(500, 28);
// GUI thread only.
#pragma once
#include "core/gui/windows/JxMenu.h"

namespace jx {

struct JxMenuTestAccess {
    static void appendAction(JxMenu* menu, JxAction* action) { menu->appendAction_(action); }
    static void setOpenFromBar(JxMenu* menu, const JxRect& anchor) { menu->setOpenFromBar_(anchor); }
    static bool isOpenFromBar(const JxMenu* menu) { return menu->isOpenFromBar_(); }
    static const JxRect& anchorRect(const JxMenu* menu) { return menu->anchorRect_(); }
    static JxPoint lastPointerPosition(const JxMenu* menu) { return menu->lastPointerPosition_(); }
    static bool isCloseTimerActive(const JxMenu* menu) { return menu->isCloseTimerActive_(); }
    static void trackHostMouse(JxMenu* menu, int x, int y) { menu->trackHostMouse_(x, y); }
    static void scheduleAutoClose(JxMenu* menu) { menu->scheduleAutoClose_(); }
    static void openSubmenuAt(JxMenu* menu, int index, const JxRect& rowRect) { menu->openSubmenuAt_(index, rowRect); }
    static void setHoverIndex(JxMenu::PopupList* list, int index) { list->setHoverIndex_(index); }
    static void moveHighlight(JxMenu::PopupList* list, int step) { list->moveHighlight_(step); }
};

} // namespace jx
