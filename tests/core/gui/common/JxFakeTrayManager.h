// JxFakeTrayManager.h: a system tray for the window tests, as another X client on a
// thread of its own: it owns _NET_SYSTEM_TRAY_S0, announces itself with MANAGER on the
// root, and on each SYSTEM_TRAY_REQUEST_DOCK reads the icon's _XEMBED_INFO, reparents the
// icon into its window (at the left, 24 high and as wide as the minimum its WM_NORMAL_HINTS
// ask for, 1 without), maps it and sends XEMBED_EMBEDDED_NOTIFY.
// A request whose window is gone, or not at the root, docks nothing, as with a real tray.
// Destroying it (or stop) closes its connection: its window goes, the icons come back to
// the root, as when a real tray quits.
//   test::FakeTrayManager tray;   ASSERT_TRUE(tray.start(display));
//   ASSERT_TRUE(spinUntil([&] { return tray.embedded() == 1; }));
// The counters may be read from any thread.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jx::test {

class FakeTrayManager {
public:
    static constexpr int kIconSide = 24;

    FakeTrayManager() = default;
    ~FakeTrayManager();
    FakeTrayManager(const FakeTrayManager&) = delete;
    FakeTrayManager& operator=(const FakeTrayManager&) = delete;

    // Opens the display, takes the selection, shows its window at (x, y) and starts
    // serving; false when the display cannot be opened or the selection is not taken.
    [[nodiscard]] bool start(const std::string& display, int x = 0, int y = 0);
    // Closes the connection and joins the thread (also done by the destructor).
    void stop();

    unsigned long window() const noexcept { return window_; }
    // Dock requests received, icons embedded so far, icons that left (destroyed or
    // taken away) after being embedded.
    int requests() const noexcept { return requests_.load(); }
    int embedded() const noexcept { return embedded_.load(); }
    int left() const noexcept { return left_.load(); }
    // The icons in the window now.
    int current() const noexcept { return embedded_.load() - left_.load(); }
    // The _XEMBED_INFO {version, flags} each request's icon carried ({-1, -1}: none).
    std::vector<std::pair<long, long>> infos() const;
    // The icon window last embedded.
    unsigned long lastIcon() const noexcept { return lastIcon_.load(); }

private:
    void run_();
    void serve_(void* event);
    // Embeds the icon when it is a live window at the root; counts only what it embeds.
    void dock_(unsigned long icon);
    bool isTopLevel_(unsigned long window);

    void* display_ = nullptr; // Display*
    unsigned long window_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<int> requests_{0};
    std::atomic<int> embedded_{0};
    std::atomic<int> left_{0};
    std::atomic<unsigned long> lastIcon_{0};
    std::vector<unsigned long> icons_; // serving thread only
    mutable std::mutex mutex_;
    std::vector<std::pair<long, long>> infos_;
};

} // namespace jx::test
