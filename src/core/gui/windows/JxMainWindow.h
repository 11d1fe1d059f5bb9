// JxMainWindow.h: the top-level window of a program: a parentless widget that owns a
// native window of kind "main" and turns its callbacks into routed widget events. When
// that native window is destroyed (its close accepted) the GUI application's loop ends
// with 0; a subclass that ignores closeEvent keeps its window.
//   jx::JxGuiApplication app;
//   jx::JxMainWindow window(u"Console", 800, 600);   window.show();   return app.exec();
// GUI thread only.
// The class lives in three files:
//   JxMainWindow.cpp       construction, title and icon, show and hide, the native
//                          window's callbacks turned into widget events
//   JxMainWindowFrame.cpp  the classic frame: menu bar, central widget, status bar
//   JxMainWindowAbout.cpp  the About dialog of the "?" menu
#pragma once
#include "core/gui/paint/JxIcon.h"
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxPointer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace jx {

class JxDialog;
class JxMenu;
class JxMenuBar;
class JxStatusBar;
class JxTextEdit;
class JxVerticalLayout;

class JxMainWindow : public JxWidget {
    JX_OBJECT(JxMainWindow, JxWidget)

public:
    // Throws std::runtime_error "JxGuiApplication instance must exist before creating
    // JxMainWindow." without a GUI application or integration, and passes on the
    // platform's exception when the window cannot be made. The window starts hidden.
    JxMainWindow(const std::u16string& title, int width, int height);
    // A UTF-8 title (null is empty; malformed bytes become U+FFFD).
    JxMainWindow(const char* title, int width, int height);
    // A NUL-terminated UTF-16 title (null is empty).
    JxMainWindow(const char16_t* title, int width, int height);
    // Prints the deletion message when the window has not, destroys the native window
    // (the loop keeps running), then the widget part deletes the children.
    ~JxMainWindow() override;

    const JxString& windowTitle() const noexcept { return title_; }
    void setWindowTitle(const std::u16string& title);
    void setWindowTitle(const JxString& title);
    const JxIcon& icon() const noexcept { return icon_; }
    // Takes the icon (a 32 x 32 format-1 image, or null to remove it) and gives it to the
    // native window at once, for the window manager's title bar and task list.
    void setWindowIcon(std::unique_ptr<JxImage> icon);
    const JxImage* windowIcon() const noexcept { return windowIcon_.get(); }
    JxPlatformWindow* platformWindow() const noexcept { return platformWindow_.get(); }

    // The native window first, then Visible (with hook and signal when it changes). The
    // widget's minimum size goes to the native window as its own, for the window manager.
    void show() override;
    void hide() override;

    // The classic frame, built once by the first of these calls: a menu bar (28 high) on
    // top holding the "?" menu with "About...", a transparent central widget for the
    // program's content and a status bar (26 high) at the bottom, spanning the width.
    // A frame widget deleted since reads as null (and is not built again).
    JxMenuBar* menuBar();
    JxStatusBar* statusBar();
    JxWidget* centralWidget();
    // Null when the bar gave no "?" menu.
    JxMenu* helpMenu();

    // The framework's About dialog; null until it is first built.
    JxDialog* aboutDialog() const noexcept;

protected:
    // Builds the frame once; later calls return at once.
    void ensureFrameWidgets_();
    // Builds the About dialog once, as a child of this window: 460 x 380, titled "About
    // JxStack", the read-only About text and a "Close" button that ends it with 1.
    void ensureAboutDialog_();
    // Grows the About dialog to show every row of its wrapped text.
    void fitAboutText_(JxTextEdit* text);
    // What the "?" menu's "About..." entry runs: the dialog, built when needed, opens
    // without waiting in its own modal window over this one (again when chosen again).
    void openAboutDialog_();

private:
    // A test steers the clock of the mouse-move velocity; the struct is defined by the tests.
    friend struct JxMainWindowTestAccess;
    // The clock of the mouse-move velocity (steady nanoseconds); it also restamps the
    // previous move, as construction does.
    void setMoveClock_(std::function<std::int64_t()> nowNs);
    void construct_(int width, int height);
    JxPlatformWindowCallbacks callbacks_();
    void applyTitle_();
    void reportDeletion_(bool endLoop);
    void onPlatformResize_(const JxPlatformSize& size);
    void onPlatformMouseMove_(const JxMouseEvent& event);
    void onPlatformMouseLeave_();
    void onPlatformDestroyed_();
    void onPlatformPaint_(const JxPlatformPaintEvent& event);
    bool onPlatformCloseRequested_();
    std::int64_t now_() const;

    std::unique_ptr<JxPlatformWindow> platformWindow_;
    JxString title_;
    JxIcon icon_;
    std::unique_ptr<JxImage> windowIcon_;
    int lastMouseX_ = 0;
    int lastMouseY_ = 0;
    std::int64_t lastMoveNs_ = 0; // 0: no previous move
    bool deletionReported_ = false;
    // The classic frame, built on first use; a bare window leaves them null.
    bool frameWidgetsCreated_ = false;
    JxVerticalLayout* layout_ = nullptr;
    // Children, guarded: a program may delete a bar it does not want.
    JxPointer<JxWidget> centralWidget_;
    JxPointer<JxMenuBar> menuBar_;
    JxPointer<JxStatusBar> statusBar_;
    bool fullRepaintPending_ = true;
    JxPointer<JxMenu> helpMenu_; // the menu bar's child
    // A child of this window, but parentless while it shows in its own window: the
    // destructor deletes it in either case.
    JxPointer<JxDialog> aboutDialog_;
    std::function<std::int64_t()> clock_;
};

namespace detail {
// The About text as the dialog's view takes it: each paragraph wrapped into rows of at
// most width pixels, one row a line.
std::string aboutHtml(int width);
} // namespace detail

} // namespace jx
