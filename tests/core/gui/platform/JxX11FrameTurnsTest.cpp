// An animation on the private Xvfb, as a spinner runs one: a timer asks for its square
// on the GUI thread, the window paints it into its shared image and sends it. Each frame
// costs one turn of the loop: the repaint asked for before the turn's flush wakes
// nothing, and the server's word that it has read the shared image is taken before the
// loop sleeps, not in a turn of its own. Counted in turns per frame, not in time.
#include <gtest/gtest.h>
// gtest and our headers before Xlib, whose macros (None, Bool) clash with their names.
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/runtime/JxRuntimeObserver.h"
#include "support/JxTestTime.h"
#include "core/gui/common/JxX11AppTest.h"

#include <cairo.h>
#include <memory>

namespace jx {
namespace {

class TurnCounter : public JxRuntimeObserver {
public:
    void loopStatistics(const JxLoopStats&) override { ++turns; }
    long long turns = 0;
};

using JxX11FrameTurnsTest = test::X11AppTest;

TEST_F(JxX11FrameTurnsTest, AnAnimationFrameCostsOneTurnOfTheLoop)
{
    constexpr int kFrames = 40;
    constexpr int kFirstCounted = 5; // past the map, the first exposure and the first paint
    auto counter = std::make_shared<TurnCounter>();
    app_->addRuntimeObserver(counter);
    std::unique_ptr<JxPlatformWindow> window;
    int frames = 0;
    long long turnsAtFirst = 0;
    JxPlatformWindowCallbacks callbacks;
    callbacks.paint = [&](const JxPlatformPaintEvent& e) {
        auto* cr = static_cast<cairo_t*>(e.nativeContext);
        cairo_set_source_rgb(cr, (frames % 2) ? 0.9 : 0.1, 0.5, 0.2);
        cairo_paint(cr);
        if (++frames == kFirstCounted) {
            turnsAtFirst = counter->turns;
        }
        if (frames == kFrames) {
            app_->exit(3);
        }
    };
    window = x11_->createWindow("frames", 160, 120, callbacks, {});
    const int timer = app_->addTimer(
        [&] {
            // What JxWidget::update does for a spinner's square.
            detail::addPendingRepaint(window->nativeHandle(), {20, 20, 48, 48});
            detail::wakeGuiLoop();
        },
        18'000, false, 0);
    window->show();
    ASSERT_EQ(app_->exec(test::scaledMs(20'000) * 1000), 3) << frames << " frames"; // the watchdog
    app_->removeTimer(timer);
    app_->removeRuntimeObserver(counter);
    const long long turns = counter->turns - turnsAtFirst;
    const int counted = kFrames - kFirstCounted;
    // A wake-up asked for in the turn, or a completion taken in a turn of its own, makes
    // two or three turns a frame.
    EXPECT_LE(turns, counted + counted / 4) << turns << " turns for " << counted << " frames";
    EXPECT_TRUE(static_cast<JxX11PlatformWindow*>(window.get())->isMapped());
}

} // namespace
} // namespace jx
