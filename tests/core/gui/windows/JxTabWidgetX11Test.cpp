// The tab widget in a main window on the private Xvfb, driven through XTest: clicks on the
// tab titles switch the pages, and the screen shows the current tab's accent under its
// title. Every wait has a deadline.
#include <gtest/gtest.h>
// gtest before Xlib, whose macros (None, Bool) clash with its names.
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/platform/JxX11PlatformWindow.h"
#include "core/gui/windows/JxMainWindow.h"
#include "core/gui/windows/JxTabWidget.h"
#include "core/gui/windows/JxTabWidgetTestAccess.h"
// Xlib's macros (KeyPress, None) last, after every header of ours.
#include "core/gui/common/JxX11AppTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

constexpr std::uint32_t kAccent = 0x3B82F6;

class JxTabWidgetX11Test : public test::X11AppTest {
protected:
    void SetUp() override
    {
        X11AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        window_ = std::make_unique<JxMainWindow>(u"tabs", 480, 300);
        tabs_ = new JxTabWidget(window_.get());
        tabs_->setGeometry(0, 0, 480, 300);
        for (const char* text : {"VPNs", "Filtering", "Monitor"}) {
            pages_.push_back(new JxWidget);
            tabs_->addTab(pages_.back(), JxString(text));
        }
        JxObject::connect(tabs_, &JxTabWidget::currentChanged,
                          [this](int i) { log_.push_back("current " + std::to_string(i)); });
        window_->show();
        auto* xw = static_cast<JxX11PlatformWindow*>(window_->platformWindow());
        ASSERT_TRUE(spinUntil([&] { return xw->isMapped(); }));
        ASSERT_TRUE(spinUntil([&] { return accentUnder(0); })) << "the first paint";
    }
    void TearDown() override
    {
        window_.reset();
        X11AppTest::TearDown();
    }

    JxPoint origin() const { return detail::clientOrigin(window_->platformWindow()->nativeHandle()); }
    void clickTab(int index)
    {
        const JxRect t = tabs_->tabRect(index);
        const JxPoint o = origin();
        XTestFakeMotionEvent(peer_, -1, o.x + t.x + t.width / 2 + clicks_++, o.y + t.y + t.height / 2, 0);
        XTestFakeButtonEvent(peer_, 1, True, 0);
        XTestFakeButtonEvent(peer_, 1, False, 0);
        XFlush(peer_);
    }
    std::uint32_t screenPixel(int x, int y)
    {
        const JxPoint o = origin();
        XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), o.x + x, o.y + y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return 0xDEADBEEF;
        }
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    // The accent shows on the bar's last rows under this tab's middle, and only there.
    bool accentUnder(int index)
    {
        XSync(x11_->display(), False);
        const JxRect bar = JxTabWidgetTestAccess::tabBarRect(tabs_);
        for (int i = 0; i < tabs_->count(); ++i) {
            const JxRect t = tabs_->tabRect(i);
            const bool accent = screenPixel(t.x + t.width / 2, bar.y + bar.height - 2) == kAccent;
            if (accent != (i == index)) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<JxMainWindow> window_;
    JxTabWidget* tabs_ = nullptr;
    std::vector<JxWidget*> pages_;
    std::vector<std::string> log_;
    int clicks_ = 0;
};

TEST_F(JxTabWidgetX11Test, ClicksOnTitlesSwitchPagesAndTheAccentFollows)
{
    clickTab(2);
    ASSERT_TRUE(spinUntil([&] { return tabs_->currentIndex() == 2; }));
    EXPECT_TRUE(pages_[2]->visible());
    EXPECT_FALSE(pages_[0]->visible());
    ASSERT_TRUE(spinUntil([&] { return accentUnder(2); }));

    clickTab(1);
    ASSERT_TRUE(spinUntil([&] { return tabs_->currentIndex() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return accentUnder(1); }));
    EXPECT_EQ(log_, (std::vector<std::string>{"current 2", "current 1"}));
}

} // namespace
} // namespace jx
