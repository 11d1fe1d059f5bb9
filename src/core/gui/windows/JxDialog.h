// JxDialog.h: a framed widget shown over an application window, in a native dialog
// window of its own (the default) or inside a modal overlay covering the host window;
// exec runs a nested loop until done. Every dialog has a title label, a content widget
// for the caller's widgets and a button bar.
//   jx::JxDialog dialog(mainWindow);
//   dialog.setWindowTitle("Sign in");   new jx::JxLabel("User", dialog.contentWidget());
//   app.post([&] { int result = dialog.exec(); ... });   // exec waits on a pooled fiber
// GUI thread only. Signals: "accepted"(), "rejected"(), "finished"(int), "shown"().
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxFrame.h"
#include "core/object/JxPointer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace jx {

class JxEventLoop;
class JxLabel;

class JxDialog : public JxFrame {
    JX_OBJECT(JxDialog, JxFrame)

public:
    class ModalOverlay;

    // Not shown, not in presentation: 0; inside the overlay: 1; in its own window: 2.
    static constexpr int kHidden = 0;
    static constexpr int kInOverlay = 1;
    static constexpr int kInNativeWindow = 2;

    explicit JxDialog(JxObject* parent = nullptr);
    // An open dialog closes quietly: a disabled owner is enabled again, the overlay is
    // hidden, the focus goes back, and a running exec returns 0; no signal is emitted.
    ~JxDialog() override;

    // The title of the native window and the title label's text (the label stays hidden
    // until shown by the caller).
    void setWindowTitle(const JxString& title);
    // UTF-8; null is empty.
    void setWindowTitle(const char* title);
    // NUL-terminated UTF-16; null is empty.
    void setWindowTitle(const char16_t* title);
    const JxString& windowTitle() const noexcept { return windowTitle_; }

    void setUseNativeWindow(bool use) noexcept { useNativeWindow_ = use; }
    bool useNativeWindow() const noexcept { return useNativeWindow_; }
    void setModal(bool modal) noexcept { modal_ = modal; }
    bool isModal() const noexcept { return modal_; }
    void setFrameless(bool frameless) noexcept { frameless_ = frameless; }
    bool isFrameless() const noexcept { return frameless_; }
    // A frameless dialog whose face is a rounded box (nothing of its content in the
    // corners) has its own window cut to that radius, from its next opening on: the
    // screen below shows at the corners, not the light colour the window is cleared
    // with. 0 (the default) keeps the window a rectangle.
    void setWindowCornerRadius(int radius) noexcept { windowCornerRadius_ = std::max(radius, 0); }
    int windowCornerRadius() const noexcept { return windowCornerRadius_; }
    // The window a dialog without parent keeps above, from its next own window on: its
    // window is transient for that one (so raised when it maps), which stays enabled
    // and does not place the dialog. A parent's window takes precedence.
    void setTransientParent(JxWidget* window) noexcept { transientParent_ = window; }
    JxWidget* transientParent() const noexcept { return transientParent_.data(); }

    // Made by the dialog; each reads null once deleted elsewhere.
    JxLabel* titleLabel() const noexcept;
    JxWidget* contentWidget() const noexcept { return contentWidget_.data(); }
    JxWidget* buttonBar() const noexcept { return buttonBar_.data(); }
    int result() const noexcept { return result_; }
    int presentation() const noexcept { return presentation_; }
    JxPlatformWindow* platformWindow() const noexcept { return platformWindow_.get(); }
    ModalOverlay* modalOverlay() const noexcept;
    JxWidget* host() const noexcept { return host_.data(); }

    // Shows the dialog without waiting: its own window when allowed and possible, else
    // the overlay (modal) or in place. An open dialog is only raised and focused.
    void open();
    // Modal: shows as open does, then waits for "finished" and returns its result. On a
    // fiber that cannot wait (the main fiber) it warns, leaves the dialog open and
    // returns 0. Can suspend.
    int exec();
    // Hides, gives the owner back its input, returns the dialog to its former parent, and
    // emits "finished"(result) then "accepted" (result 1) or "rejected".
    void done(int result);
    // Opens when not Visible, then centres on the primary screen.
    void showCenteredOnScreen();

    // Takes the icon (a 32 x 32 format-1 image, or null) and frees the one it replaces;
    // an open native window shows it at once.
    void setWindowIcon(std::unique_ptr<JxImage> icon);
    const JxImage* windowIcon() const noexcept { return windowIcon_.get(); }

    void accepted();
    void rejected();
    void finished(int result);
    void shown();

protected:
    void keyPressEvent(KeyEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;
    // The own window: owner disabled (modal), centred over it, shown, focused, "shown".
    // Without an application or integration nothing happens; when creation throws the
    // dialog goes back to its parent and the exception passes on.
    void createNativeWindow_();
    // The native-window part of done alone.
    void destroyNativeWindow_();
    JxPlatformWindowCallbacks nativeWindowCallbacks_();
    // Without a shape, a box still where a sheet other than the default names a fill.
    int paintedFrameShape_() override;

private:
    void applyDefaultLook_();
    void buildChrome_();
    void layoutChrome_();
    void showModalOverlay_();
    void saveFocus_();
    void restoreFocus_();
    void centerOnParent_();
    JxWidget* findHost_();
    void raise_();
    void applyWindowIcon_();
    void onHostResized_(JxWidget* host, int width, int height);
    void onNativePaint_(const JxPlatformPaintEvent& event);
    void onNativeResize_(const JxPlatformSize& size);
    // A frameless dialog in its own window: the window cut to windowCornerRadius.
    void shapeNativeWindow_();

    JxString windowTitle_;
    bool modal_ = true;
    bool frameless_ = false;
    int windowCornerRadius_ = 0;
    bool useNativeWindow_ = true;
    int result_ = 0;
    JxPointer<JxWidget> host_;
    JxPointer<JxWidget> transientParent_;
    JxPointer<JxWidget> overlay_;
    JxPointer<JxWidget> resizeConnectedHost_;
    JxPointer<JxWidget> savedFocusWidget_;
    JxPointer<JxWidget> savedOwner_;
    JxPointer<JxObject> formerParent_;
    JxRect formerGeometry_;
    int presentation_ = kHidden;
    std::unique_ptr<JxPlatformWindow> platformWindow_;
    void* ownerWindow_ = nullptr;
    bool ownerWasEnabled_ = false;
    std::unique_ptr<JxImage> windowIcon_;
    // Children, guarded: a caller may delete them.
    JxPointer<JxLabel> titleLabel_;
    JxPointer<JxWidget> contentWidget_;
    JxPointer<JxWidget> buttonBar_;
    std::vector<JxEventLoop*> runningLoops_; // the exec calls waiting now, innermost last
    unsigned windowGeneration_ = 0;          // counts own windows, so stale closes are told apart
};

// The widget that covers the host window while a modal dialog is shown in it: it takes
// every press and answers Escape with the dialog's done(0).
class JxDialog::ModalOverlay : public JxWidget {
    JX_OBJECT(JxDialog::ModalOverlay, JxWidget)

public:
    ModalOverlay(JxDialog* dialog, JxWidget* host, JxWidget* parent);

    JxDialog* dialog() const noexcept { return dialog_.data(); }
    JxWidget* host() const noexcept { return host_.data(); }

protected:
    void mousePressEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;

private:
    JxPointer<JxDialog> dialog_;
    JxPointer<JxWidget> host_;
};

namespace detail {
// Moves the widget to the centre of the primary screen (its frame size, else its size).
void centerOnScreen(JxWidget* widget);
} // namespace detail

} // namespace jx
