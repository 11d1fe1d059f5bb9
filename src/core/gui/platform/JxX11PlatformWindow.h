// JxX11PlatformWindow.h: one top-level X window: its hints from the window flags, its
// update region, and the callbacks its events reach (paint, resize and close at once;
// input and destroyed posted to lane 1 of the GUI application).
//   auto window = integration.createWindow("Main", 640, 480, callbacks, flags);
// GUI thread only.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"

#include <cstdint>
#include <memory>

union _XEvent;
struct _XIC;

namespace jx {

class JxX11PlatformIntegration;
namespace detail {
class JxX11KeptPixels;
class JxX11WindowImage;
}

class JxX11PlatformWindow final : public JxPlatformWindow {
public:
    // Throws std::runtime_error("Failed to create X11 platform window.").
    JxX11PlatformWindow(JxX11PlatformIntegration* owner, const JxString& title, int width, int height,
                        const JxPlatformWindowCallbacks& callbacks, const JxPlatformWindowFlags& flags);
    // Destroys the X window without calling destroyed.
    ~JxX11PlatformWindow() override;

    void show() override;
    void hide() override;
    void setTitle(const JxString& title) override;
    void resize(int width, int height) override;
    void move(int x, int y) override;
    // Published as WM_NORMAL_HINTS' minimum on a resizable window.
    void setMinimumSize(int width, int height) override;
    void setCornerRadii(const int radii[4]) override;
    void update() override;
    void* nativeHandle() override;
    void* nativeDisplay() override;

    unsigned long xid() const noexcept { return window_; }
    // The owner's X window the flags name, 0 for none.
    unsigned long transientOwner() const noexcept { return reinterpret_cast<unsigned long>(flags_.owner); }
    JxSize minimumSize() const noexcept { return {minWidth_, minHeight_}; }
    bool isMapped() const noexcept { return mapped_; }
    bool isEnabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled) noexcept { enabled_ = enabled; }
    bool hasArrowCursor() const noexcept { return cursorShape_ == 0; }
    // The CursorType shape defined on the window; -1 before any.
    int cursorShape() const noexcept { return cursorShape_; }
    void setCursorShape(int shape) noexcept { cursorShape_ = shape; }
    JxSize clientSize() const noexcept { return {width_, height_}; }

private:
    // The integration's side: it feeds the window its events.
    friend class JxX11PlatformIntegration;
    void handle_(_XEvent& event);
    // handle_'s longer cases: a new size (repaints at once), the window manager's close
    // request, a button press (a wheel step, a press or a double click), a key (its press
    // or release and the characters it types).
    void onConfigure_(_XEvent& event);
    void onClientMessage_(_XEvent& event);
    void onButtonPress_(_XEvent& event);
    void onKey_(_XEvent& event);
    // A frame went from the window's shared image that the server may not have read yet
    // (JxX11WindowImage::awaitsServer); told once it has.
    bool imageAwaitsServer_() const noexcept;
    void imageCaughtUp_() noexcept;
    void invalidate_(const int rect[4]);
    // The kept pixels of rect move by dy at the next paint; only what comes into view is
    // damaged. All of rect while no pixels are kept.
    void scroll_(const int rect[4], int dy);
    // What the server lost (Expose, GraphicsExpose), and where a pending move takes it.
    void exposed_(int x, int y, int width, int height);
    void paint_();
    // What the paint under way leaves in rect, kept on the server as the paint ends: only
    // for the paint's own context on the kept image, and a rect inside one damaged
    // rectangle. 0 when refused.
    std::uint32_t keepPainted_(void* cairoContext, const JxRect& rect);
    // The kept pixels back on the window, with no paint; refused while the window has
    // damage of its own to paint. The kept image still holds what was painted there
    // before: a paint that touches the rectangle repaints all of it.
    bool showKept_(std::uint32_t id);
    // The same, once the server's time counter has moved on by afterMs from when it
    // comes to this request.
    bool showKeptAfter_(std::uint32_t id, unsigned long timeCounter, int afterMs);
    void forgetKept_(std::uint32_t id);
    void mapIfShown_(); // sends the map that show() asked for, once
    void detach_(bool notify); // the X window is gone: null the handle
    // phase 0 begin, 1 update, 2 end; only the first touch pans.
    void handleTouch_(int phase, int touchId, int x, int y, unsigned int state);

    void destroyNative_(bool notify);
    void post_(std::function<void()> task);
    void applyHints_();
    // Fixed windows: their size; resizable ones: the minimum size when one is set.
    void writeSizeHints_();
    // WM_HINTS: input, the normal initial state, and the icon pixmaps once there are any.
    void writeWmHints_();
    // Takes the icon's pixmap and its mask (0 for none), freeing the ones before.
    void setIconPixmaps_(unsigned long pixmap, unsigned long mask);
    void freeIconPixmaps_();
    JxMouseEvent mouse_(int x, int y, unsigned int state, JxMouseButton button) const;

    JxX11PlatformIntegration* owner_;
    unsigned long window_ = 0;
    _XIC* inputContext_ = nullptr;
    JxPlatformWindowCallbacks callbacks_;
    JxPlatformWindowFlags flags_;
    int width_;
    int height_;
    int minWidth_ = 0;
    int minHeight_ = 0;
    bool mapped_ = false;
    bool mapPending_ = false; // shown, the map not sent yet
    bool enabled_ = true;
    int cursorShape_ = -1;
    int panTouch_ = -1; // the touch that pans, -1 for none
    bool dirty_ = false;
    int region_[4] = {0, 0, 0, 0};
    // Shared with posted input tasks: a task of a deleted window does nothing.
    std::shared_ptr<JxPlatformWindowCallbacks> live_;
    // The damaged rectangles since the last paint (region_ is their bounding box), and
    // the kept pixels only they are sent from.
    detail::DirtyEntry damage_;
    std::unique_ptr<detail::JxX11WindowImage> image_;
    std::unique_ptr<detail::JxX11KeptPixels> kept_;
    // Where the window shows kept pixels that its image does not hold.
    detail::DirtyRect shownKept_;
    // During paint_: the surface painted and the damage it is clipped to (the one pass's
    // rectangle when they paint apart, else all of them).
    void* paintSurface_ = nullptr;
    const detail::DirtyEntry* paintDamage_ = nullptr;
    int paintPass_ = -1;
    // WM_HINTS' icon and mask, owned here; 0 until an icon is set.
    unsigned long iconPixmap_ = 0;
    unsigned long iconMask_ = 0;
};

} // namespace jx
