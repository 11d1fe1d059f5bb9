// JxMenuBarTestAccess.h: the menu bar's workings for its tests and its layout benchmark:
// the hit test, opening and closing by index, and one layout pass.
//   JxMenuBarTestAccess::openMenu(bar, 0);   // as a press on title 0 would
// GUI thread only.
#pragma once
#include "core/gui/windows/JxMenuBar.h"

namespace jx {

struct JxMenuBarTestAccess {
    static int hitTest(const JxMenuBar* bar, int x, int y) { return bar->hitTest_(x, y); }
    static void openMenu(JxMenuBar* bar, int index) { bar->openMenu_(index); }
    static void closeOpenMenu(JxMenuBar* bar) { bar->closeOpenMenu_(); }
    static void layoutItems(JxMenuBar* bar) { bar->layoutItems_(); }
};

} // namespace jx
