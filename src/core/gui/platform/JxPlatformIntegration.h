// JxPlatformIntegration.h: the seam between the widget toolkit and the window system:
// the integration (windows, painters, images, the pump, clipboard, screens), its windows,
// and the records that cross it.
//   auto window = app.platformIntegration()->createWindow("Main", 640, 480, callbacks, flags);
//   window->show();
// GUI thread only, except JxPlatformIntegration::wakeUp (any thread).
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jx {

class JxGuiApplication;
class JxPlatformImage;

struct JxPlatformSize {
    int width = 0;
    int height = 0;
};

enum class JxMouseButton : int { None = 0, Left = 1, Right = 2, Middle = 3 };

struct JxMouseEvent {
    int x = 0;
    int y = 0;
    JxMouseButton button = JxMouseButton::None;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    int delta = 0;      // wheel amount, 0 for other events
    int clickCount = 1; // 2 for a double click
};

struct JxKeyEvent {
    int key = 0; // virtual-key code, 0 for a character event
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    wchar_t character = 0; // one UTF-16 unit, 0 for key events
    bool pressed = true;   // key down and character: true; key up: false
};

enum class JxPlatformWindowKind : int { Main = 0, Dialog = 1, Tool = 2 };

struct JxPlatformWindowFlags {
    JxPlatformWindowKind kind = JxPlatformWindowKind::Main;
    void* owner = nullptr; // the owner's native handle (an X window id), may be null
    bool resizable = true;
    bool minimizeButton = true;
    bool maximizeButton = true;
    bool showInTaskbar = true;
    bool popup = false;
    bool modal = false; // blocks its owner: _NET_WM_STATE_MODAL on X
};

// The window style bits the flags stand for; the X hints derive from them.
struct JxPlatformWindowStyle {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    friend bool operator==(const JxPlatformWindowStyle&, const JxPlatformWindowStyle&) = default;
};

namespace style {
inline constexpr std::uint32_t kPopup = 0x80000000u;
inline constexpr std::uint32_t kClipChildren = 0x02000000u;
inline constexpr std::uint32_t kCaption = 0x00C00000u;
inline constexpr std::uint32_t kSysMenu = 0x00080000u;
inline constexpr std::uint32_t kThickFrame = 0x00040000u;
inline constexpr std::uint32_t kMinimizeBox = 0x00020000u;
inline constexpr std::uint32_t kMaximizeBox = 0x00010000u;
inline constexpr std::uint32_t kOverlappedWindow = 0x00CF0000u;
inline constexpr std::uint32_t kExAppWindow = 0x00040000u;
inline constexpr std::uint32_t kExToolWindow = 0x00000080u;
} // namespace style

JxPlatformWindowStyle windowStyleFor(const JxPlatformWindowFlags& flags) noexcept;

struct JxPlatformWindowCallbacks {
    std::function<void(const JxPlatformSize&)> resize;
    std::function<void(const JxMouseEvent&)> mousePress;
    std::function<void(const JxMouseEvent&)> mouseDoubleClick;
    std::function<void(const JxMouseEvent&)> mouseRelease;
    std::function<void(const JxMouseEvent&)> mouseMove;
    std::function<void()> mouseLeave;
    std::function<void(const JxMouseEvent&)> wheel;
    std::function<void(const JxKeyEvent&)> keyPress;
    std::function<void(const JxKeyEvent&)> keyRelease;
    std::function<void()> destroyed;
    std::function<void(const JxPlatformPaintEvent&)> paint;
    // True (or empty) lets the window close.
    std::function<bool()> closeRequested;
};

class JxPlatformWindow {
public:
    virtual ~JxPlatformWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setTitle(const JxString& title) = 0;
    // Client size; a side below 1 becomes 1.
    virtual void resize(int width, int height) = 0;
    // Screen position of the outer window.
    virtual void move(int x, int y) = 0;
    // The smallest client size the window system may give a resizable window; 0 by 0
    // for none. Fixed windows keep their size.
    virtual void setMinimumSize(int width, int height) { (void)width, (void)height; }
    // Cuts the corners (top-left, top-right, bottom-right, bottom-left) to these radii at
    // the window's size now, so that what lies outside a rounded face is no part of the
    // window; all 0 gives it back its rectangle. Again after a resize. Nothing where the
    // platform cannot shape windows.
    virtual void setCornerRadii(const int radii[4]) { (void)radii; }
    // Repaints the whole window.
    virtual void update() = 0;
    // The X window id (null once destroyed or after shutdown).
    virtual void* nativeHandle() = 0;
    // The Display*, null off-screen.
    virtual void* nativeDisplay() = 0;
};

// A popup list of its own window (a combo box's drop-down): the integration calls these
// inside its event pump, as a window procedure; none of them may destroy the popup.
struct JxPopupWindowCallbacks {
    std::function<void(const JxPlatformPaintEvent&)> paint;
    // Positions in popup coordinates; presses and moves only inside the popup.
    std::function<void(const JxMouseEvent&)> mousePress;
    std::function<void(const JxMouseEvent&)> mouseMove;
    std::function<void(const JxMouseEvent&)> wheel;
    // Key-downs only, virtual-key codes.
    std::function<void(const JxKeyEvent&)> keyPress;
    // The popup lost the user: a press outside it, the focus or the grab gone. Called
    // once, before that press is delivered where it landed.
    std::function<void()> deactivated;
};

struct JxPopupWindowOptions {
    // Corner radii (top-left, top-right, bottom-right, bottom-left) of the window's shape;
    // all 0 leaves it rectangular.
    int cornerRadii[4] = {0, 0, 0, 0};
    const char* windowClass = "JxPopupWindow";
};

// Shown from creation until destruction, holding the pointer and keyboard; destroying it
// releases both.
class JxPlatformPopupWindow {
public:
    virtual ~JxPlatformPopupWindow() = default;
    // Repaints the whole popup.
    virtual void update() = 0;
    // The X window id (null once destroyed or after shutdown).
    virtual void* nativeHandle() = 0;
    virtual JxRect screenRect() const = 0;
};

// The tray's side of a notification-area icon: the integration calls these inside its
// pump, as a window procedure; none of them may destroy the tray icon.
struct JxTrayIconCallbacks {
    // Positions in icon coordinates. A press that completes a double click comes as
    // mouseDoubleClick instead of mousePress.
    std::function<void(const JxMouseEvent&)> mousePress;
    std::function<void(const JxMouseEvent&)> mouseDoubleClick;
    std::function<void(const JxMouseEvent&)> mouseRelease;
    // Key-downs only, virtual-key codes.
    std::function<void(const JxKeyEvent&)> keyPress;
    std::function<void()> mouseEnter;
    std::function<void()> mouseLeave;
    // A tray took the icon: at once, later (a tray started after dock) or again (a new
    // tray after the last one quit).
    std::function<void()> docked;
};

// One icon in the system tray. Docking is asked once; the tray may take it later, drop it
// when it goes and take it again when a new one starts, until undock.
class JxPlatformTrayIcon {
public:
    virtual ~JxPlatformTrayIcon() = default;
    // Asks the tray to take the icon; false when there is no tray now (no window is
    // made), and the first tray that starts later takes it. True while a tray was asked.
    [[nodiscard]] virtual bool dock() = 0;
    // Leaves the tray, or stops waiting for one; nothing when not asked.
    virtual void undock() = 0;
    // Asked and taken by a tray right now.
    virtual bool isEmbedded() const = 0;
    // The name the tray shows; empty clears it.
    virtual void setTip(const JxString& tip) = 0;
    // A format-1 image, drawn scaled to the size the tray gives the icon.
    virtual void setImage(const JxImage& image) = 0;
    // The tip beside the pointer, taking no input, until hideTip; nothing for an empty tip.
    virtual void showTip() = 0;
    virtual void hideTip() = 0;
    virtual bool isTipShown() const = 0;
    // The pointer on screen, where a menu of the icon opens.
    virtual JxPoint pointerPosition() = 0;
    // The icon's window (an X window id), null while not asked.
    virtual void* nativeHandle() = 0;
};

class JxPlatformIntegration {
public:
    virtual ~JxPlatformIntegration() = default;
    virtual void initialize(JxGuiApplication* application) = 0;
    // Runs every live window's destroyed callback and nulls their handles.
    virtual void shutdown() = 0;
    // Throws std::runtime_error when the window cannot be made.
    virtual std::unique_ptr<JxPlatformWindow> createWindow(const JxString& title, int width, int height,
                                                           const JxPlatformWindowCallbacks& callbacks,
                                                           const JxPlatformWindowFlags& flags) = 0;
    virtual std::unique_ptr<JxPlatformPainter> createPainter() = 0;
    // A popup at a screen rectangle (at least 1 x 1), transient for owner, shown and
    // holding the pointer and keyboard; null where the integration has none or when the
    // window or a grab is refused (another client holds one).
    virtual std::unique_ptr<JxPlatformPopupWindow> createPopupWindow(void* owner, const JxRect& screenRect,
                                                                     const JxPopupWindowCallbacks& callbacks,
                                                                     const JxPopupWindowOptions& options)
    {
        return (void)owner, (void)screenRect, (void)callbacks, (void)options, nullptr;
    }

    // A notification-area icon, not yet docked; null where the integration has no tray
    // (off-screen).
    virtual std::unique_ptr<JxPlatformTrayIcon> createTrayIcon(const JxTrayIconCallbacks& callbacks)
    {
        return (void)callbacks, nullptr;
    }

    virtual std::unique_ptr<JxPlatformImage> createImage(const JxSize& size, int format) = 0;
    virtual void processEvents() = 0;
    virtual void wakeUp() = 0;
    virtual std::vector<JxString> screens() = 0;
    virtual JxString clipboardText() = 0;
    virtual void setClipboardText(const JxString& text) = 0;
    // The clipboard's text handed to done once it is all here (empty when there is none
    // or the owner gives up), from the loop: a large transfer from another program
    // arrives while the loop keeps turning. Here done runs at once with clipboardText().
    // done owns its text: a large one can be kept without a copy.
    virtual void requestClipboardText(std::function<void(JxString)> done) { done(clipboardText()); }
    virtual const char* name() const = 0;

    // What the repaint scheduler needs of a native window.
    struct WindowState {
        bool exists = false;
        bool visible = false;
        bool minimized = false;
        int width = 0;
        int height = 0;
    };
    virtual WindowState windowState(void* handle) = 0;
    // Adds a rectangle {left, top, right, bottom} to the window's update region.
    virtual void invalidateNative(void* handle, const int rect[4]) = 0;
    // The window's kept pixels in rect {left, top, right, bottom} move down by dy (up when
    // negative) before its next paint, and what comes into view is invalidated. Where
    // pixels are not kept, all of rect is invalidated.
    virtual void scrollNative(void* handle, const int rect[4], int dy) { (void)dy, invalidateNative(handle, rect); }
    // The pixels a window's paint leaves in rect (device pixels of cairoContext, the
    // context that paint was handed), kept by the window system as they are when the
    // paint ends, so that showKeptPixels can put them back with no drawing and nothing
    // sent: an animation's frames, each painted once. Only from within that window's
    // paint. 0 where none can be kept (another context, no kept image, off-screen): the
    // caller repaints as before.
    virtual std::uint32_t keepPaintedPixels(void* handle, void* cairoContext, const JxRect& rect)
    {
        return (void)handle, (void)cairoContext, (void)rect, 0;
    }
    // Puts kept pixels back where they were painted. False when they cannot be shown now
    // (unknown or forgotten, or the window has damage of its own still to paint): the
    // caller repaints. A later paint that touches their rectangle repaints all of it.
    virtual bool showKeptPixels(void* handle, std::uint32_t id) { return (void)handle, (void)id, false; }
    // The same, but afterMs after the window system has done what was asked of it
    // before: an animation hands over its next few frames at once, and its loop sleeps
    // through them. Asked of one window while only its frames are due (what is asked
    // later waits behind them). False where the window system cannot time it: the caller
    // shows each frame when it is due.
    virtual bool showKeptPixelsAfter(void* handle, std::uint32_t id, int afterMs)
    {
        return (void)handle, (void)id, (void)afterMs, false;
    }
    virtual void forgetKeptPixels(void* handle, std::uint32_t id) { (void)handle, (void)id; }
    // The descriptor the GUI wait sleeps on beside the wake counter; -1 for none.
    virtual int eventDescriptor() { return -1; }
    // Events already read but not handled: the loop must not sleep while there are any.
    // Also sends what is buffered for the display.
    virtual bool hasQueuedEvents() { return false; }
    // The loop's word that nothing has come on eventDescriptor() since it was last read:
    // the next processEvents handles what is queued without reading the connection.
    virtual void noteNothingToRead() {}

    // The dialog side, keyed by native handle (jx::detail in JxNativeWindow.h calls these);
    // an unknown handle does nothing and answers the empty value.
    virtual void setWindowEnabled(void* handle, bool enabled) { (void)handle, (void)enabled; }
    virtual bool isWindowEnabled(void* handle) const { return (void)handle, false; }
    // The outer rectangle on screen, frame included.
    virtual JxRect windowRect(void* handle) { return (void)handle, JxRect{}; }
    virtual JxPoint clientOrigin(void* handle) { return (void)handle, JxPoint{}; }
    virtual bool activateWindow(void* handle) { return (void)handle, false; }
    // A 32 x 32 format-1 image; null removes the icon.
    virtual bool setWindowIcon(void* handle, const JxImage* icon) { return (void)handle, (void)icon, false; }
    // A CursorType shape (Default and unknown values give the arrow), applied only when
    // the window shows another one.
    virtual void setCursorShape(void* handle, int shape) { (void)handle, (void)shape; }
    virtual void setArrowCursor(void* handle) { setCursorShape(handle, 0); }
    // The flagged monitor, else the first; empty when none is known.
    virtual JxRect primaryScreenRect() { return {}; }
    // Pan gestures from the window's first touch; false where the server has no touch
    // events (XInput 2.2).
    virtual bool enableGestures(void* handle) { return (void)handle, false; }
    // Whether Shift is down as of the latest input event the window system reported (a
    // line edit's Shift+click reads it live, not from the click's own flags).
    virtual bool shiftDown() { return false; }
};

// "x11" or "offscreen": JX_PLATFORM when set, else the process default, else "x11".
// Throws std::runtime_error("No platform integration available: <cause>") when none can
// start (the cause as logged, e.g. "x11: DISPLAY is not set").
std::unique_ptr<JxPlatformIntegration> createPlatformIntegration();
// The default for programs that show no window (the snapshot renderer); call it before
// the application exists.
void setDefaultPlatformName(const std::string& name);

} // namespace jx

namespace jx::detail {
// A title or clipboard text as the window system gets it: NULs dropped, malformed UTF-8
// replaced by U+FFFD.
JxString cleanWindowText(const JxString& text);
// The same, keeping the bytes themselves when they are clean: a large received text is
// not copied again.
JxString cleanWindowText(JxString&& text);
} // namespace jx::detail

namespace jx::detail {
struct ScreenInfo {
    std::string name;
    int width = 0;
    int height = 0;
    bool primary = false;
};
// "name (WxH)" each, " [Primary]" on the primary one (the first when none is flagged);
// an empty list gives "Primary Display".
std::vector<JxString> formatScreens(const std::vector<ScreenInfo>& screens);
// The "Xft.dpi" value of an X resource string, rounded; 0 when absent or not a number.
int dpiFromResources(const char* resources);
} // namespace jx::detail
