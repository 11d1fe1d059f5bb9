// JxTestWindow.h: a test-only owner of a native window for a widget tree: it makes the
// platform window, gives the root its handles, forwards every callback to the root's
// entry points and paints with renderWidgetPaintEvent. Beside it, PNG writers for a
// window's pixels (off-screen surface or XGetImage) and for an X screen's root window.
//   jx::test::TestWindow window(&root);   window.show();
//   jx::test::writeWindowPng(window.platformWindow(), "shot.png");
// GUI thread only; needs a JxGuiApplication.
#pragma once
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxPointer.h"

#include <memory>
#include <string>

namespace jx::test {

class TestWindow {
public:
    // A window of the root's size (at least 1 x 1); the root moves to (0, 0).
    explicit TestWindow(JxWidget* root, const JxString& title = JxString("test"));
    // Takes the handles back from the root (when it still lives), then closes the window.
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    void show();
    JxPlatformWindow* platformWindow() const noexcept { return window_.get(); }
    void* handle() const;
    int paints() const noexcept { return paints_; }

private:
    JxPointer<JxWidget> root_;
    std::unique_ptr<JxPlatformWindow> window_;
    int paints_ = 0;
};

// The window's current pixels as a PNG: an off-screen window's last painted surface, an
// X window read back with XGetImage. False when there are none or the file fails.
bool writeWindowPng(JxPlatformWindow* window, const std::string& path);
// A whole X screen (its root window) as a PNG; display is a Display*.
bool writeRootPng(void* display, const std::string& path);

} // namespace jx::test
