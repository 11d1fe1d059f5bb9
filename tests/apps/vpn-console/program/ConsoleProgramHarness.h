// ConsoleProgramHarness.h: TarnelVpnConsole as a child on the tests' private Xvfb: its
// own object, config, state and temporary folders and an empty working folder, the fake
// tray manager, a second X connection that finds the console's windows and reads their
// pixels, and bounded waits for what the console shows or does.
//   ConsoleProgramTest: ASSERT_TRUE(launch({"--background"}));
//   ASSERT_TRUE(waitForWindow(signInWindow)); EXPECT_TRUE(near(pixelAt(x, y), 8, 16, 22));
// Test thread only.
#pragma once
#include <gtest/gtest.h>

#include "core/gui/common/JxXProgram.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

struct _XDisplay; // Xlib's Display, kept out: its macros clash with GoogleTest

namespace jx::test {

class FakeTrayManager;
using XWindowId = unsigned long;

// A mapped top-level window as another client sees it.
struct ShownWindow {
    XWindowId id = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

class ConsoleProgramTest : public ::testing::Test {
protected:
    static constexpr int kTrayX = 1800, kTrayY = 1040;

    void SetUp() override;
    void TearDown() override;

    // Starts the console with these arguments (and the extra environment); false when
    // it cannot be started.
    [[nodiscard]] bool launch(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    // Waits for the console to end; its exit status (the signal as 128 + n), -1 on time-out.
    int waitForExit(int limitMs = 30000);
    bool running() const { return pid_ > 0; }
    // The console's process id while it runs (-1 once it was waited for).
    pid_t pid() const { return pid_; }
    // Starts the fake tray manager (off by default, so a test chooses).
    [[nodiscard]] bool startTray();
    FakeTrayManager* tray() { return tray_.get(); }

    // Every mapped top-level window whose title is name (or any, when name is empty).
    std::vector<ShownWindow> windows(const std::string& name = {});
    // One line per mapped top-level window, for failure messages.
    std::string describeWindows();
    // Waits until pick finds a window, then gives it.
    [[nodiscard]] bool waitForWindow(const std::function<bool(const ShownWindow&)>& pick, ShownWindow& out,
                                     int limitMs = 30000);
    // Waits until cond holds (it is asked about every 20 ms); false after the limit.
    [[nodiscard]] bool waitUntil(const std::function<bool()>& cond, int limitMs = 30000);

    // What xprop prints of the window's property ("" when xprop cannot run or does not
    // end in time).
    std::string xprop(XWindowId window, const std::string& property);
    // The window's size as the server has it (0 x 0 for none).
    std::pair<int, int> windowSize(XWindowId window);

    // Starts openbox on the display and waits until it manages windows; false when it
    // cannot. It ends with the test.
    [[nodiscard]] bool startWindowManager();
    // One round trip through the window manager: what reached it before (input, the
    // console's requests) has been handled once this returns true.
    [[nodiscard]] bool windowManagerCaughtUp();
    // The windows the window manager manages, bottom first (_NET_CLIENT_LIST_STACKING).
    std::vector<XWindowId> managedStacking();
    // A client window as it is on the screen: its title, and its place on the root
    // (inside the window manager's frame, if any).
    ShownWindow clientWindow(XWindowId window);

    // The screen's pixel (0xRRGGBB).
    std::uint32_t pixelAt(int x, int y);
    // The screen's pixels of an area, read at once; at takes screen coordinates inside it.
    struct ScreenArea {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<std::uint32_t> pixels; // 0xRRGGBB, rows top first; empty when unread
        std::uint32_t at(int sx, int sy) const
        {
            return pixels[static_cast<std::size_t>(sy - y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(sx - x)];
        }
    };
    ScreenArea grabArea(int x, int y, int width, int height);
    static bool near(std::uint32_t pixel, int r, int g, int b, int tolerance = 6);
    // Writes the whole screen as a PNG in the test's folder; false when it cannot.
    bool screenshot(const std::string& name);

    // Input as a user gives it (XTest).
    void clickAt(int x, int y, int button = 1);
    void doubleClickAt(int x, int y);
    void moveTo(int x, int y);
    void typeText(const std::string& text);
    void pressKey(const char* keysym);
    // Asks the window manager's way: WM_DELETE_WINDOW to the window.
    void closeWindow(XWindowId window);
    // Gives the window the keyboard focus.
    void focusWindow(XWindowId window);
    // Puts the window above the others, as a window manager does on a click.
    void raiseWindow(XWindowId window);
    // Unmaps or maps the window, as a window manager does when it minimises or restores it.
    void setMapped(XWindowId window, bool mapped);
    // The tray icon's middle on the screen.
    int trayIconX() const;
    int trayIconY() const;
    // Right click on the icon; false when no menu came.
    [[nodiscard]] bool openTrayMenu(ShownWindow& menu);
    // Right click on the icon, then "Quit" in its menu; false when no menu came.
    [[nodiscard]] bool chooseTrayQuit();

    // The folders of this test.
    const std::string& folder() const { return folder_; }
    const std::string& workFolder() const { return work_; }
    std::string crashFolderEntries() const;
    // The text of the crash report file whose name ends with suffix (".log", ".dmp"),
    // empty when there is none.
    std::string crashReportText(const std::string& suffix) const;
    bool workFolderEmpty() const;
    std::string consoleOutput() const;

private:
    _XDisplay* peer_ = nullptr;
    std::string folder_;
    std::string work_;
    std::string state_;
    pid_t pid_ = -1;
    std::unique_ptr<FakeTrayManager> tray_;
    std::unique_ptr<XProgram> windowManager_;
};

} // namespace jx::test
