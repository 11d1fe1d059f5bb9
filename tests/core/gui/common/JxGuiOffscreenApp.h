// JxGuiOffscreenApp.h: a fixture with an off-screen GUI application and a bounded spin
// of its loop, for the window and dialog tests.
//   ASSERT_TRUE(spinUntil([&] { return dialog.presentation() == 0; }));
#pragma once
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxOffscreenPlatformIntegration.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace jx::test {

class OffscreenAppTest : public ::testing::Test {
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

    JxOffscreenPlatformIntegration* offscreen() const
    {
        return static_cast<JxOffscreenPlatformIntegration*>(app_->platformIntegration());
    }
    JxOffscreenPlatformWindow* offscreenWindow(void* handle) const { return offscreen()->find(handle); }

    // Runs posted work and paints until pred holds; false after 20 s (scaled).
    template <class Pred>
    bool spinUntil(Pred pred)
    {
        const std::int64_t deadline =
            os::LoopWait::now() + static_cast<std::int64_t>(scaledMs(20000)) * 1'000'000;
        for (;;) {
            while (app_->processNextEvent(false) == 0) {
            }
            app_->platformIntegration()->processEvents();
            if (pred()) {
                return true;
            }
            if (os::LoopWait::now() >= deadline) {
                return false;
            }
            test::waitForGuiEvents(*app_, 2000);
        }
    }
    // Every task posted so far (and what they post) has run.
    void drain()
    {
        bool done = false;
        app_->post([&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }

    std::unique_ptr<JxGuiApplication> app_;
};

} // namespace jx::test
