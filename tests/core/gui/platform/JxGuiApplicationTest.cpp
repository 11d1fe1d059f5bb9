// The application and its pump on the off-screen integration: no X server involved.
#include "core/gui/paint/JxCairoEngine.h"
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/os/LoopWait.h"
#include "support/JxSystemCalls.h"
#include "support/JxTestTime.h"

#include <algorithm>
#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace jx {
namespace {

class JxGuiApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("JX_PLATFORM");
        saved_ = old ? old : "";
        hadPlatform_ = old != nullptr;
        setenv("JX_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        if (hadPlatform_) {
            setenv("JX_PLATFORM", saved_.c_str(), 1);
        } else {
            unsetenv("JX_PLATFORM");
        }
    }
    std::string saved_;
    bool hadPlatform_ = false;
};

TEST_F(JxGuiApplicationTest, ApplicationStartsAndStopsTheGraphicsEngine)
{
    JxCairoEngine::instance().shutdown(); // whatever ran before
    {
        JxGuiApplication app;
        EXPECT_TRUE(JxCairoEngine::instance().isInitialized());
    }
    EXPECT_FALSE(JxCairoEngine::instance().isInitialized());
}

// Counts its starts and stops; throws its failure text from initialize when given one.
class FakeEngine final : public JxVirtualGraphicsEngine {
public:
    explicit FakeEngine(const char* failure) : failure_(failure) {}
    void initialize() override
    {
        ++starts;
        if (failure_ != nullptr)
            throw std::runtime_error(failure_);
    }
    void shutdown() override { ++stops; }
    void trimCaches() override {}
    int starts = 0;
    int stops = 0;

private:
    const char* failure_;
};

// The integration starts its engine once, stops it once after its windows, and lets a
// failed start pass with the engine's own text (the application's construction fails
// with it), stopping nothing it did not start.
TEST(JxOffscreenEngineTest, StartsOnceStopsOnceAndPassesFailures)
{
    struct Case {
        const char* failure;
        int starts, stops;
    };
    for (const Case& c : {Case{nullptr, 1, 1}, Case{"Failed to initialize fontconfig", 1, 0}}) {
        SCOPED_TRACE(c.failure ? c.failure : "works");
        FakeEngine engine(c.failure);
        {
            JxOffscreenPlatformIntegration integration(engine);
            if (c.failure != nullptr) {
                try {
                    integration.initialize(nullptr);
                    ADD_FAILURE() << "no exception";
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), c.failure);
                }
            } else {
                integration.initialize(nullptr);
                integration.initialize(nullptr);
            }
            integration.shutdown();
            integration.shutdown();
        }
        EXPECT_EQ(engine.starts, c.starts);
        EXPECT_EQ(engine.stops, c.stops);
    }
}

TEST_F(JxGuiApplicationTest, ExecWithALimitReturnsWhenIdle)
{
    JxGuiApplication app;
    EXPECT_STREQ(app.platformIntegration()->name(), "offscreen");
    EXPECT_EQ(JxGuiApplication::instance(), &app);
    const std::int64_t start = jx::os::LoopWait::now();
    EXPECT_EQ(app.exec(50'000), 0);
    const std::int64_t took = jx::os::LoopWait::now() - start;
    EXPECT_GE(took, 50'000'000);
    // The idle wait was capped, not endless.
    EXPECT_LT(took, std::int64_t(test::scaledMs(5000)) * 1'000'000);
}

TEST_F(JxGuiApplicationTest, WakeUpFromAnotherThreadEndsTheWait)
{
    JxGuiApplication app;
    std::thread other([&] {
        app.post([&] { app.exit(4); }); // posting wakes the loop
    });
    int code = app.exec(10'000'000); // the watchdog: at most 10 s
    other.join();
    EXPECT_EQ(code, 4);
}

// A repaint asked for on the GUI thread while the loop is awake (here from a paint, as an
// animation asks for its next frame) writes no wake-up counter, and the loop still does
// not sleep past it: the next turns paint it. The loop has nothing else that would end
// its sleep.
TEST_F(JxGuiApplicationTest, ARepaintAskedForWhileTheLoopIsAwakeCallsNothingAndIsPainted)
{
    JxGuiApplication app;
    int paints = 0;
    long long wakeWrites = 0;
    std::unique_ptr<JxPlatformWindow> window;
    JxPlatformWindowCallbacks callbacks;
    callbacks.paint = [&](const JxPlatformPaintEvent&) {
        if (++paints == 3) {
            app.exit(4);
            return;
        }
        const long long before = test::threadWriteCalls();
        detail::addPendingRepaint(window->nativeHandle(), {0, 0, 4, 4});
        for (int i = 0; i < 100; ++i)
            app.platformIntegration()->wakeUp();
        wakeWrites = std::max(wakeWrites, test::threadWriteCalls() - before);
    };
    window = app.platformIntegration()->createWindow(JxString("Frames"), 40, 30, callbacks, {});
    window->show();
    EXPECT_EQ(app.exec(test::scaledMs(10'000) * 1000), 4); // the watchdog: at most 10 s
    EXPECT_EQ(paints, 3);
    EXPECT_LE(wakeWrites, test::kStrayWrites); // none: counted on this thread alone
}

TEST_F(JxGuiApplicationTest, OffscreenWindowPaintsItsDirtyRegion)
{
    JxGuiApplication app;
    std::vector<JxRect> dirty;
    JxPlatformWindowCallbacks callbacks;
    callbacks.paint = [&](const JxPlatformPaintEvent& event) {
        dirty.push_back(event.dirtyRect);
        JxCairoPainter painter;
        painter.begin(event);
        painter.fillRect({0, 0, 40, 30}, {255, 0, 0}, {255, 0, 0}, 0);
        painter.finish();
        painter.flushGdi();
        painter.present();
    };
    auto window = app.platformIntegration()->createWindow(JxString(std::string("T\0itle", 6)), 0, 30, callbacks, {});
    auto* offscreen = static_cast<JxOffscreenPlatformWindow*>(window.get());
    EXPECT_EQ(offscreen->title(), JxString("Title"));
    EXPECT_EQ(offscreen->clientSize(), (JxSize{1, 30})); // sizes below 1 become 1
    window->resize(40, 30);
    app.platformIntegration()->processEvents();
    EXPECT_TRUE(dirty.empty()); // hidden: kept until shown
    window->show();
    app.platformIntegration()->processEvents();
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0], (JxRect{0, 0, 40, 30}));
    cairo_surface_t* s = offscreen->surface();
    ASSERT_NE(s, nullptr);
    auto* pixel = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ(pixel[0] & 0xFFFFFF, 0xFF0000u);

    detail::addPendingRepaint(window->nativeHandle(), {5, 6, 10, 4});
    detail::flushPendingRepaints(false); // small: at once
    app.platformIntegration()->processEvents();
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[1], (JxRect{5, 6, 10, 4}));
    EXPECT_EQ(app.platformIntegration()->screens(), std::vector<JxString>{"Primary Display"});
    app.platformIntegration()->setClipboardText("Grüße");
    EXPECT_EQ(app.platformIntegration()->clipboardText(), JxString("Grüße"));
}

TEST_F(JxGuiApplicationTest, ShutdownCallsDestroyedAndNullsHandles)
{
    int destroyed = 0;
    std::unique_ptr<JxPlatformWindow> window;
    {
        JxGuiApplication app;
        JxPlatformWindowCallbacks callbacks;
        callbacks.destroyed = [&] { ++destroyed; };
        window = app.platformIntegration()->createWindow("w", 10, 10, callbacks, {});
        EXPECT_NE(window->nativeHandle(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(window->nativeHandle(), nullptr);
    window.reset(); // no integration left to touch
    EXPECT_EQ(JxGuiApplication::instance(), nullptr);
}

TEST_F(JxGuiApplicationTest, UnknownPlatformFails)
{
    setenv("JX_PLATFORM", "wayland", 1);
    try {
        JxGuiApplication app;
        FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No platform integration available: unknown platform \"wayland\"");
    }
    EXPECT_EQ(JxGuiApplication::instance(), nullptr);
}

TEST_F(JxGuiApplicationTest, X11WithoutADisplayFails)
{
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    setenv("JX_PLATFORM", "x11", 1);
    try {
        JxGuiApplication app;
        ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No platform integration available: x11: DISPLAY is not set") << "the cause";
    }
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

TEST_F(JxGuiApplicationTest, DefaultPlatformNameChoosesOffscreen)
{
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("JX_PLATFORM");
    setDefaultPlatformName("offscreen");
    {
        JxGuiApplication app;
        EXPECT_STREQ(app.platformIntegration()->name(), "offscreen");
    }
    setDefaultPlatformName("");
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

} // namespace
} // namespace jx
