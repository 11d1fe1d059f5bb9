// JxSystemTrayIconTestAccess.h: the tray icon's inner side for its tests: event codes as
// the tray would send them, menu commands, the icon image, the menu's popup and the
// platform tray.
//   JxSystemTrayIconTestAccess::windowProc(icon, JxSystemTrayIcon::kRightButtonUp);
// GUI thread only.
#pragma once
#include "core/gui/windows/JxSystemTrayIcon.h"

#include <memory>

namespace jx {

struct JxSystemTrayIconTestAccess {
    static void windowProc(JxSystemTrayIcon* icon, int code) { icon->windowProc_(code); }
    static void showContextMenu(JxSystemTrayIcon* icon) { icon->showContextMenu_(); }
    static bool isMenuOpen(const JxSystemTrayIcon* icon) { return icon->isMenuOpen_(); }
    static JxPlatformPopupWindow* menuPopup(const JxSystemTrayIcon* icon) { return icon->menuPopup_(); }
    static void runCommand(JxSystemTrayIcon* icon, int command) { icon->runCommand_(command); }
    static std::unique_ptr<JxImage> createIcon(const JxSystemTrayIcon* icon, int size)
    {
        return icon->createIcon_(size);
    }
    static JxPlatformTrayIcon* platformTray(const JxSystemTrayIcon* icon) { return icon->platformTray_(); }
    static int noTrayLogs(const JxSystemTrayIcon* icon) { return icon->noTrayLogs_(); }
};

} // namespace jx
