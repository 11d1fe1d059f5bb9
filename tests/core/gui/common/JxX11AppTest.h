// JxX11AppTest.h: a fixture with a GUI application on the tests' private Xvfb and a second
// X connection (the peer) for reading pixels and properties as another client would.
//   class MyX11Test : public jx::test::X11AppTest {};
//   ASSERT_TRUE(spinUntil([&] { return window.paints() > 0; }));
#pragma once
#include "core/gui/common/JxGuiEventWait.h"
#include "core/gui/common/JxXvfb.h"
#include "core/gui/platform/JxGuiApplication.h"
#include "core/gui/platform/JxRepaintScheduler.h"
#include "core/gui/platform/JxX11PlatformIntegration.h"
#include "core/os/LoopWait.h"
#include "support/JxTestTime.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace jx::test {

class X11AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!startXvfb()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        setenv("DISPLAY", xvfbDisplay().c_str(), 1);
        setenv("JX_PLATFORM", "x11", 1);
        app_ = std::make_unique<JxGuiApplication>();
        x11_ = static_cast<JxX11PlatformIntegration*>(app_->platformIntegration());
        peer_ = XOpenDisplay(xvfbDisplay().c_str());
        ASSERT_NE(peer_, nullptr);
    }
    void TearDown() override
    {
        app_.reset();
        if (peer_ != nullptr) {
            XCloseDisplay(peer_);
        }
        unsetenv("JX_PLATFORM");
    }

    // Runs the pump and the posted work until pred holds; false after 20 s (scaled).
    template <class Pred>
    bool spinUntil(Pred pred)
    {
        const std::int64_t deadline = os::LoopWait::now() + static_cast<std::int64_t>(scaledMs(20000)) * 1'000'000;
        for (;;) {
            x11_->processEvents();
            while (app_->processNextEvent(false) == 0) {
            }
            detail::flushPendingRepaints(false);
            x11_->processEvents();
            if (pred()) {
                return true;
            }
            if (os::LoopWait::now() >= deadline) {
                return false;
            }
            test::waitForGuiEvents(*app_, 5000);
        }
    }

    std::unique_ptr<JxGuiApplication> app_;
    JxX11PlatformIntegration* x11_ = nullptr;
    Display* peer_ = nullptr;
};

} // namespace jx::test
