// JxX11PopupWindow.h: a drop-down's own X window: override-redirect, transient for its
// owner, of type _NET_WM_WINDOW_TYPE_COMBO, shaped by its corner radii (XShape), holding
// the pointer (owner events on) and the keyboard while it exists.
//   auto popup = x11.createPopupWindow(owner, {x, y, w, h}, callbacks, options);  // null: refused
// GUI thread only. The integration feeds it its events inside its pump; its callbacks
// must not destroy it.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"

#include <memory>

union _XEvent;

namespace jx {

class JxX11PlatformIntegration;
namespace detail {
class JxX11WindowImage;
}

class JxX11PopupWindow final : public JxPlatformPopupWindow {
public:
    // Null when the window cannot be made or a grab is refused; nothing is left behind.
    static std::unique_ptr<JxX11PopupWindow> create(JxX11PlatformIntegration* owner, unsigned long ownerWindow,
                                                    const JxRect& screenRect, const JxPopupWindowCallbacks& callbacks,
                                                    const JxPopupWindowOptions& options);
    // Releases both grabs and destroys the window (nothing after the integration's shutdown).
    ~JxX11PopupWindow() override;
    JxX11PopupWindow(const JxX11PopupWindow&) = delete;
    JxX11PopupWindow& operator=(const JxX11PopupWindow&) = delete;

    void update() override;
    void* nativeHandle() override { return reinterpret_cast<void*>(window_); }
    JxRect screenRect() const override { return rect_; }
    unsigned long xid() const noexcept { return window_; }

private:
    // The integration's side: it feeds the popup its events.
    friend class JxX11PlatformIntegration;
    // Whether a button press, reported to any of this client's windows, lands on the popup.
    bool pressLandsInside_(const _XEvent& event) const;
    void handle_(_XEvent& event);
    void wheel_(const _XEvent& event);
    // The deactivated callback, at most once.
    void deactivate_();
    void paint_();
    // As JxX11PlatformWindow's: a frame from the shared image the server may not have read.
    bool imageAwaitsServer_() const noexcept;
    void imageCaughtUp_() noexcept;
    // Shutdown: the window goes, the integration is forgotten.
    void detach_();

    JxX11PopupWindow(JxX11PlatformIntegration* owner, const JxRect& rect, const JxPopupWindowCallbacks& callbacks);
    bool build_(unsigned long ownerWindow, const JxPopupWindowOptions& options);
    void applyShape_(const int radii[4]);
    void destroyNative_();

    JxX11PlatformIntegration* owner_;
    unsigned long window_ = 0;
    JxRect rect_;
    JxPopupWindowCallbacks callbacks_;
    bool pointerGrabbed_ = false;
    bool keyboardGrabbed_ = false;
    bool deactivated_ = false;
    bool dirty_ = true;
    std::unique_ptr<detail::JxX11WindowImage> image_; // the kept pixels
};

} // namespace jx
