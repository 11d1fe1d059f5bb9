// JxX11TrayIcon.h: a notification-area icon on the X system tray (XEmbed): an icon window
// with _XEMBED_INFO (version 0, mapped), docked by SYSTEM_TRAY_REQUEST_DOCK to the owner
// of _NET_SYSTEM_TRAY_S<screen>, its size in WM_NORMAL_HINTS; docked again when a MANAGER
// message announces a new tray, also the first tray of an icon asked for while there was
// none. The tip is the window's _NET_WM_NAME and, on request, an
// override-redirect popup beside the pointer.
//   auto tray = x11.createTrayIcon(callbacks);   if (!tray->dock()) { /* no tray */ }
// GUI thread only. The integration feeds it its events inside its pump.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"

union _XEvent;

namespace jx {

class JxX11PlatformIntegration;

class JxX11TrayIcon final : public JxPlatformTrayIcon {
public:
    JxX11TrayIcon(JxX11PlatformIntegration* owner, const JxTrayIconCallbacks& callbacks);
    // Undocks and leaves the integration (nothing after its shutdown).
    ~JxX11TrayIcon() override;
    JxX11TrayIcon(const JxX11TrayIcon&) = delete;
    JxX11TrayIcon& operator=(const JxX11TrayIcon&) = delete;

    [[nodiscard]] bool dock() override;
    void undock() override;
    bool isEmbedded() const override { return embedded_; }
    void setTip(const JxString& tip) override;
    void setImage(const JxImage& image) override;
    void showTip() override;
    void hideTip() override;
    bool isTipShown() const override { return tipWindow_ != 0; }
    JxPoint pointerPosition() override;
    void* nativeHandle() override { return reinterpret_cast<void*>(window_); }

private:
    // The integration's side: it feeds the icon its events.
    friend class JxX11PlatformIntegration;
    // Whether the event concerns this icon (its windows, its tray, a MANAGER message);
    // MANAGER messages are offered to every icon. May call one callback, last.
    bool handle_(_XEvent& event);
    // handle_'s events of the icon's own window (root: the screen's root window).
    void iconEvent_(_XEvent& event, unsigned long root);
    // Shutdown: the windows go, the integration is forgotten.
    void detach_();

    // The tray's window, 0 when there is none.
    unsigned long trayOwner_();
    // Makes the icon window and sends the dock request to the current tray.
    bool request_();
    void destroyIcon_();
    void destroyTip_();
    // The tray went (its window destroyed, the icon sent back to the root).
    void lost_();
    void paintIcon_();
    void paintTip_();
    void writeName_();

    JxX11PlatformIntegration* owner_;
    JxTrayIconCallbacks callbacks_;
    unsigned long window_ = 0;
    unsigned long tray_ = 0;
    unsigned long tipWindow_ = 0;
    JxSize tipSize_;
    bool wanted_ = false;
    bool embedded_ = false;
    JxSize size_{24, 24}; // asked of the tray; then what it gives
    JxString tip_;
    JxImage image_;
};

} // namespace jx
