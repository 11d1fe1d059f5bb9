// JxTabWidgetTestAccess.h: the tab widget's computed geometry and style pass for its
// tests, which press, move and look where the bar, the strip, the scroll and close
// buttons and the page lie.
//   const JxRect bar = JxTabWidgetTestAccess::tabBarRect(tabs);
// GUI thread only.
#pragma once
#include "core/gui/windows/JxTabWidget.h"

namespace jx {

struct JxTabWidgetTestAccess {
    static void computeTabLayout(JxTabWidget* tabs) { tabs->computeTabLayout_(); }
    static JxRect tabBarRect(const JxTabWidget* tabs) { return tabs->tabBarRect_(); }
    static JxRect pageRect(const JxTabWidget* tabs) { return tabs->pageRect_(); }
    static JxRect stripRect(const JxTabWidget* tabs) { return tabs->stripRect_(); }
    static JxRect scrollButtonRect(const JxTabWidget* tabs, int which) { return tabs->scrollButtonRect_(which); }
    static int totalTabLength(const JxTabWidget* tabs) { return tabs->totalTabLength_(); }
    static int scrollStep(const JxTabWidget* tabs) { return tabs->scrollStep_(); }
    static JxRect closeButtonRect(const JxTabWidget* tabs, int index) { return tabs->closeButtonRect_(index); }
    static bool applyStyle(JxTabWidget* tabs) { return tabs->applyStyle_(); }
};

} // namespace jx
