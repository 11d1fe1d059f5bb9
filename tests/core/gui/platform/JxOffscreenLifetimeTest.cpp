// Off-screen windows whose own callbacks delete them: nothing of the window is touched
// afterwards (the ASan build catches a use after free).
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace jx {
namespace {

// The application is held by pointer so that a test can end it early, as the shutdown test does;
// the reset in TearDown then finds null and does nothing. JX_PLATFORM has to be set before the
// application is built, since construction picks the integration.
class JxOffscreenPlatformWindowLifetime : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("JX_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<JxGuiApplication>();
    }
    void TearDown() override
    {
        app_.reset();
        unsetenv("JX_PLATFORM");
    }
    std::unique_ptr<JxGuiApplication> app_;
};

TEST_F(JxOffscreenPlatformWindowLifetime, PaintCallbackDeletesItsWindow)
{
    std::unique_ptr<JxPlatformWindow> window;
    int paints = 0;
    JxPlatformWindowCallbacks callbacks;
    callbacks.paint = [&](const JxPlatformPaintEvent&) {
        ++paints;
        window.reset();
    };
    window = app_->platformIntegration()->createWindow("w", 30, 20, callbacks, {});
    // Taken while the window still lives. After the paint it serves only as a key, to ask whether
    // anything is still recorded under it.
    void* handle = window->nativeHandle();
    window->show();
    app_->platformIntegration()->processEvents();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(app_->platformIntegration()->windowState(handle).exists);
    // Paint times are kept by handle, so an entry left behind, or written once the callback had
    // returned, would make this count non-zero.
    EXPECT_EQ(detail::lastPaintTimes_().count(reinterpret_cast<std::uintptr_t>(handle)), 0u);
}

TEST_F(JxOffscreenPlatformWindowLifetime, ResizeCallbackDeletesItsWindow)
{
    std::unique_ptr<JxPlatformWindow> window;
    int paints = 0;
    JxPlatformWindowCallbacks callbacks;
    callbacks.resize = [&](const JxPlatformSize&) { window.reset(); };
    callbacks.paint = [&](const JxPlatformPaintEvent&) { ++paints; };
    window = app_->platformIntegration()->createWindow("w", 30, 20, callbacks, {});
    window->show();
    // The resize callback runs inside this call, so the window is already null when it returns,
    // before events are processed.
    window->resize(50, 40);
    EXPECT_EQ(window, nullptr);
    app_->platformIntegration()->processEvents();
    // Showing a window makes a paint due; with the window deleted first, that paint must not be
    // delivered.
    EXPECT_EQ(paints, 0);
}

TEST_F(JxOffscreenPlatformWindowLifetime, DestroyedCallbacksAtShutdownDeleteWindows)
{
    std::unique_ptr<JxPlatformWindow> first;
    std::unique_ptr<JxPlatformWindow> second;
    int destroyed = 0;
    JxPlatformWindowCallbacks deletesBoth;
    deletesBoth.destroyed = [&] {
        ++destroyed;
        second.reset(); // another window still waiting for its own turn
        first.reset();  // and itself
    };
    JxPlatformWindowCallbacks counts;
    counts.destroyed = [&] { ++destroyed; };
    first = app_->platformIntegration()->createWindow("a", 10, 10, deletesBoth, {});
    second = app_->platformIntegration()->createWindow("b", 10, 10, counts, {});
    // The first window is told before the second and deletes it from inside its callback, so the
    // count stops at 1 instead of reaching 2.
    app_.reset();
    EXPECT_EQ(destroyed, 1); // the deleted one is not told
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

} // namespace
} // namespace jx
