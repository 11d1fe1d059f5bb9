// JxSystemTrayIcon.h: an icon in the system tray with a tip, a context menu of simple
// entries (on a right click or the Menu key) and the signals "activated" (a left click)
// and "doubleClicked".
//   auto* tray = new JxSystemTrayIcon(window);
//   tray->addAction(JxString("Show"), [&] { window->show(); });
//   tray->addSeparator();
//   tray->addAction(JxString("Quit"), [&] { app.quit(); });
//   tray->show();   if (!tray->isShown()) { /* no tray: keep the window reachable */ }
// GUI thread only. The icon docks where the platform has a tray (X: XEmbed); without one
// show leaves it not shown until a tray starts and takes it (hide calls that off).
#pragma once
#include "core/gui/paint/JxIcon.h"
#include "core/gui/paint/JxPainter.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/object/JxObject.h"

#include <functional>
#include <memory>
#include <vector>

namespace jx {

class JxTimer;

class JxSystemTrayIcon : public JxObject {
    JX_OBJECT(JxSystemTrayIcon, JxObject)

public:
    // The tray's event codes windowProc_ dispatches.
    static constexpr int kContextMenu = 0x7B;
    static constexpr int kLeftButtonUp = 0x202;
    static constexpr int kLeftButtonDoubleClick = 0x203;
    static constexpr int kRightButtonDown = 0x204;
    static constexpr int kRightButtonUp = 0x205;
    static constexpr int kSelect = 0x400;
    static constexpr int kKeySelect = 0x401;
    // Menu entry i has command kFirstCommand + i.
    static constexpr int kFirstCommand = 1000;
    static constexpr int kTipDelayMs = 700;

    struct Entry {
        JxString text;
        std::function<void()> callback; // may be empty
        bool separator = false;
    };

    explicit JxSystemTrayIcon(JxObject* parent = nullptr);
    // Hides the icon.
    ~JxSystemTrayIcon() override;

    // Docks the icon (nothing when shown). Without a tray it stays not shown and logs
    // once until a show succeeds; it becomes shown when a tray started later takes it.
    void show();
    // Closes the menu and the tip and undocks; a show still waiting for a tray is
    // called off.
    void hide();
    bool isShown() const noexcept { return shown_; }

    // Stored; the tray gets it cut to 127 UTF-16 units.
    void setToolTip(const JxString& text);
    const JxString& toolTip() const noexcept { return toolTip_; }
    // Images and a path; no file is loaded (a path alone gives the default icon). A shown
    // icon repaints with it at once, a hidden one at the next show.
    void setIcon(const JxIcon& icon);
    const JxIcon& icon() const noexcept { return icon_; }
    void addAction(const JxString& text, std::function<void()> callback);
    void addSeparator();
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    // Signals.
    void activated();
    void doubleClicked();

private:
    // A test plays the tray's part and reads the menu's state; defined by the tests.
    friend struct JxSystemTrayIconTestAccess;

    // The tray's side: one event code, dispatched (the platform's input is mapped to
    // codes by the callbacks the icon gives its tray).
    void windowProc_(int code);
    // Opens the menu at the pointer; nothing without entries, a tray or when the grabs
    // are refused (logged).
    void showContextMenu_();
    bool isMenuOpen_() const noexcept { return menu_ != nullptr; }
    JxPlatformPopupWindow* menuPopup_() const noexcept { return menu_.get(); }
    // The menu's highlighted entry, -1 for none.
    int menuHighlight_() const noexcept { return highlight_; }
    // Runs the callback of entry command - kFirstCommand; anything else does nothing.
    void runCommand_(int command);
    // The picked image of the wanted size (16 for size <= 0) as a format-1 image; the
    // default icon when none fits or its pixels fall short of width x height.
    std::unique_ptr<JxImage> createIcon_(int size) const;
    JxPlatformTrayIcon* platformTray_() const noexcept { return tray_.get(); }
    // Show calls that found no tray and logged it.
    int noTrayLogs_() const noexcept { return noTrayLogCount_; }

    JxTrayIconCallbacks trayCallbacks_();
    // Hands the picked image to the tray.
    void applyImage_();
    void onMenuKey_(int key);
    void onMenuPress_(int y);
    void onMenuMove_(int y);
    // Closes the menu, then runs the command (when it is one).
    void closeMenu_(int command);
    void postCloseMenu_(int command);
    void startTipTimer_();
    void stopTip_();

    JxString toolTip_;
    JxString secondText_; // kept with the icon, read by nothing
    JxIcon icon_;
    std::vector<Entry> entries_;
    bool shown_ = false;
    std::unique_ptr<JxPlatformTrayIcon> tray_;
    std::unique_ptr<JxPlatformPopupWindow> menu_;
    JxTimer* tipTimer_ = nullptr; // a child
    int highlight_ = -1;
    bool loggedNoTray_ = false;
    bool waitingForTray_ = false; // a show found no tray; the first to start takes the icon
    int noTrayLogCount_ = 0;
};

namespace detail {
// At most 127 UTF-16 units of the text, cut before a character that would not fit
// whole (a surrogate pair is never split); malformed bytes become U+FFFD first.
JxString cutTrayTip(const JxString& text);
// The tray event code of a platform input, 0 for none: a left release 0x202, a left
// double click 0x203, a right press 0x204, a right release 0x205, the Menu key 0x7B,
// Return or space 0x401.
int trayMouseCode(int kind, JxMouseButton button) noexcept; // kind: 0 press, 1 double click, 2 release
int trayKeyCode(int virtualKey) noexcept;

// The tray menu's layout and rows: rows 28 high, separators 9, 6 above and below, at
// least 160 wide.
struct TrayMenuRow {
    JxString text;
    bool separator = false;
};
inline constexpr int kTrayMenuRowHeight = 28;
inline constexpr int kTrayMenuSeparatorHeight = 9;
inline constexpr int kTrayMenuPadding = 6;
inline constexpr int kTrayMenuRadius = 12;
JxSize trayMenuSize(const std::vector<TrayMenuRow>& rows);
// The row under y, -1 for none (separators count as rows).
int trayMenuRowAt(const std::vector<TrayMenuRow>& rows, int y) noexcept;
// The menu list's look: white, radius 12, text rgb(24, 28, 36), the highlighted row
// tinted, separators as a thin line.
void paintTrayMenuRows(JxPainter& painter, const std::vector<TrayMenuRow>& rows, int width, int highlight);
} // namespace detail

} // namespace jx
