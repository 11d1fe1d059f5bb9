// JxOffscreenPlatformIntegration.h: windows that are never mapped ("offscreen"): size,
// title, visibility and a unique handle; paints go to an image surface with the same
// painter; an in-memory clipboard; one screen, "Primary Display".
//   setDefaultPlatformName("offscreen");  JxGuiApplication app;   // before the application
// GUI thread only, except wakeUp.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

struct _cairo_surface;

namespace jx {

class JxOffscreenPlatformWindow;

class JxOffscreenPlatformIntegration final : public JxPlatformIntegration {
public:
    // The engine is the process's Cairo engine; a test may hand in its own.
    JxOffscreenPlatformIntegration();
    explicit JxOffscreenPlatformIntegration(JxVirtualGraphicsEngine& engine) noexcept : engine_(&engine) {}
    ~JxOffscreenPlatformIntegration() override;

    // Starts the graphics engine: its std::runtime_error passes, and nothing is kept.
    void initialize(JxGuiApplication* application) override;
    // Destroys every window, then stops the engine when this integration started it.
    void shutdown() override;
    std::unique_ptr<JxPlatformWindow> createWindow(const JxString& title, int width, int height,
                                                   const JxPlatformWindowCallbacks& callbacks,
                                                   const JxPlatformWindowFlags& flags) override;
    std::unique_ptr<JxPlatformPainter> createPainter() override;
    std::unique_ptr<JxPlatformImage> createImage(const JxSize& size, int format) override;
    // Paints every shown window with an update region, ascending handle.
    void processEvents() override;
    void wakeUp() override;
    std::vector<JxString> screens() override { return {JxString("Primary Display")}; }
    JxString clipboardText() override { return clipboard_; }
    void setClipboardText(const JxString& text) override { clipboard_ = detail::cleanWindowText(text); }
    const char* name() const override { return "offscreen"; }
    WindowState windowState(void* handle) override;
    void invalidateNative(void* handle, const int rect[4]) override;
    void setWindowEnabled(void* handle, bool enabled) override;
    bool isWindowEnabled(void* handle) const override;
    JxRect windowRect(void* handle) override;
    JxPoint clientOrigin(void* handle) override;
    bool activateWindow(void* handle) override { return find(handle) != nullptr; }
    bool setWindowIcon(void* handle, const JxImage* icon) override;
    // Recorded per window (JxOffscreenPlatformWindow::cursorShape).
    void setCursorShape(void* handle, int shape) override;
    JxRect primaryScreenRect() override { return {0, 0, 1920, 1080}; }
    // No keyboard here: what setShiftDown left (a test holds Shift this way).
    bool shiftDown() override { return shiftDown_; }
    void setShiftDown(bool down) noexcept { shiftDown_ = down; }

    JxOffscreenPlatformWindow* find(void* handle) const;

private:
    // A test makes the next createWindow throw std::runtime_error(reason), as a failing
    // window system would; the struct is defined by the tests.
    friend struct JxOffscreenPlatformIntegrationTestAccess;
    void failNextWindow_(std::string reason) { nextFailure_ = std::move(reason); }

    JxVirtualGraphicsEngine* engine_;
    bool engineStarted_ = false;
    friend class JxOffscreenPlatformWindow;
    JxGuiApplication* application_ = nullptr;
    std::uintptr_t nextId_ = 1;
    std::map<std::uintptr_t, JxOffscreenPlatformWindow*> windows_;
    JxString clipboard_;
    bool shiftDown_ = false;
    std::string nextFailure_;
};

class JxOffscreenPlatformWindow final : public JxPlatformWindow {
public:
    JxOffscreenPlatformWindow(JxOffscreenPlatformIntegration* owner, std::uintptr_t id, const JxString& title,
                              int width, int height, const JxPlatformWindowCallbacks& callbacks,
                              const JxPlatformWindowFlags& flags);
    // Unregisters; the destroyed callback is not called for a deleted object. A callback
    // may delete its own window: nothing of it is touched afterwards.
    ~JxOffscreenPlatformWindow() override;

    void show() override;
    void hide() override;
    void setTitle(const JxString& title) override { title_ = detail::cleanWindowText(title); }
    void resize(int width, int height) override;
    void move(int x, int y) override { x_ = x, y_ = y; }
    // Recorded only (minimumSize): no one resizes an off-screen window.
    void setMinimumSize(int width, int height) override { minimum_ = {std::max(width, 0), std::max(height, 0)}; }
    void setCornerRadii(const int radii[4]) override { std::copy(radii, radii + 4, cornerRadii_); }
    void update() override;
    void* nativeHandle() override { return reinterpret_cast<void*>(id_); }
    void* nativeDisplay() override { return nullptr; }

    const JxString& title() const noexcept { return title_; }
    bool isVisible() const noexcept { return visible_; }
    JxSize clientSize() const noexcept { return {width_, height_}; }
    JxSize minimumSize() const noexcept { return minimum_; }
    JxPoint position() const noexcept { return {x_, y_}; }
    // The last painted pixels (RGB24), null before the first paint.
    _cairo_surface* surface() const noexcept { return surface_; }
    const JxPlatformWindowFlags& flags() const noexcept { return flags_; }
    bool isEnabled() const noexcept { return enabled_; }
    // The icon set through the integration; empty (width 0) when none.
    const JxImage& icon() const noexcept { return icon_; }
    // The CursorType shape last applied (Default shows as the arrow, 0); -1 before any.
    int cursorShape() const noexcept { return cursorShape_; }
    // The corner radii last set (top-left first); all 0 for a rectangle.
    const int* cornerRadii() const noexcept { return cornerRadii_; }
    // The callbacks it was made with, for a test to play the window system's part.
    const JxPlatformWindowCallbacks& callbacks() const noexcept { return callbacks_; }
    // The title bar's close: asks closeRequested (empty: yes); on yes the window is
    // destroyed (the handle becomes null) and its destroyed callback runs. Whether it
    // closed.
    bool requestClose();

private:
    // The integration paints, invalidates and detaches its windows.
    friend class JxOffscreenPlatformIntegration;
    void invalidate_(const int rect[4]);
    void paint_();
    void detach_(); // shutdown: the handle becomes null

    JxOffscreenPlatformIntegration* owner_;
    std::uintptr_t id_;
    JxString title_;
    int width_;
    int height_;
    int x_ = 0;
    int y_ = 0;
    JxSize minimum_;
    bool visible_ = false;
    bool enabled_ = true;
    JxImage icon_;
    int cursorShape_ = -1;
    int cornerRadii_[4] = {0, 0, 0, 0};
    JxPlatformWindowCallbacks callbacks_;
    JxPlatformWindowFlags flags_;
    bool dirty_ = false;
    int region_[4] = {0, 0, 0, 0};
    _cairo_surface* surface_ = nullptr;
};

} // namespace jx
