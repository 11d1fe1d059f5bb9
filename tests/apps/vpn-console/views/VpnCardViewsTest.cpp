// The card views off-screen: presses and releases reach them through a window of the
// off-screen integration, as the window system's would. Clicks on the lock, the switch,
// a card, below the rows and on an id-less card; the hit areas with the scroll bar shown
// and scrolled; handler calls posted to the loop (and at once without an application);
// the busy timer and its spinner frame.
#include "vpn-console/views/VpnCardGeometry.h"
#include "vpn-console/views/VpnEndpointItemDelegate.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"
#include "vpn-console/views/VpnJson.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxTestWindow.h"
#include "core/gui/itemviews/JxItemSelectionModel.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

JxJsonArray jsonArrayOf(const char* json)
{
    return jsonObjectArray(parseJsonObject(JxString("{\"a\":") + json + "}"), "a");
}

// A root that notes the releases bubbling up to it: a release the card view leaves to its
// list base (which takes none) arrives here.
class ReleaseRoot : public JxWidget {
public:
    int releases = 0;
    void mouseReleaseEvent(MouseEvent*) override { ++releases; }
};

constexpr int kViewX = 20;
constexpr int kViewY = 10;
constexpr int kViewWidth = 300;

class CardViewsTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        OffscreenAppTest::SetUp();
        root_ = std::make_unique<ReleaseRoot>();
        root_->resize(400, 400);
        hotspots_ = new VpnHotspotListView(root_.get());
        hotspots_->setItemDelegate(new VpnHotspotItemDelegate(hotspots_));
        hotspots_->setModel(&hotspotModel_);
        hotspots_->setGeometry(kViewX, kViewY, kViewWidth, 190);
        hotspots_->setSelectionHandler([this](const JxString& id) { log_.push_back("select " + std::string(id)); });
        hotspots_->setToggleHandler([this](const JxString& id, bool on) {
            log_.push_back("toggle " + std::string(id) + (on ? " on" : " off"));
        });
        endpoints_ = new VpnEndpointListView(root_.get());
        endpoints_->setItemDelegate(new VpnEndpointItemDelegate(endpoints_));
        endpoints_->setModel(&endpointModel_);
        endpoints_->setGeometry(kViewX, 210, kViewWidth, 190);
        endpoints_->setToggleHandler([this](const JxString& id, bool on) {
            log_.push_back("user " + std::string(id) + (on ? " on" : " off"));
        });
        window_ = std::make_unique<test::TestWindow>(root_.get());
        window_->show();
        hotspotModel_.setHotspots(jsonArrayOf(R"([{"id": "a"}, {"id": "b"}, {"name": ""}])"), "a", "b");
        endpointModel_.setEndpoints(jsonArrayOf(R"([{"id": "c1", "vpnEnabled": true, "controlOnline": true},
                                                {"id": "c2", "vpnEnabled": false}])"));
    }
    void TearDown() override
    {
        window_.reset();
        root_.reset();
        OffscreenAppTest::TearDown();
    }

    // A left press and release at a point of `view`, through the window's callbacks; then
    // the loop runs what they posted. The log of handler calls and whether the release
    // came back up to the root.
    struct Click {
        Log calls;
        bool reachedRoot = false;
    };
    Click click(JxWidget* view, int x, int y)
    {
        JxOffscreenPlatformWindow* native = offscreenWindow(window_->handle());
        EXPECT_NE(native, nullptr);
        if (native == nullptr)
            return {};
        JxMouseEvent e;
        e.x = view->geometry().x + x, e.y = view->geometry().y + y, e.button = JxMouseButton::Left;
        const int before = root_->releases;
        native->callbacks().mousePress(e);
        native->callbacks().mouseRelease(e);
        Click result;
        result.reachedRoot = root_->releases != before;
        EXPECT_TRUE(log_.empty()) << "handlers run from the loop, not inside the release";
        drain();
        result.calls = std::exchange(log_, {});
        return result;
    }

    // Clicks each case's point of `view` and checks the handler calls and the root.
    struct ClickCase {
        const char* what;
        int x, y;
        Log calls;
        bool reachedRoot;
    };
    void expectClicks(JxWidget* view, std::span<const ClickCase> cases)
    {
        for (const ClickCase& c : cases) {
            SCOPED_TRACE(c.what);
            const Click got = click(view, c.x, c.y);
            EXPECT_EQ(got.calls, c.calls);
            EXPECT_EQ(got.reachedRoot, c.reachedRoot);
        }
    }

    std::unique_ptr<ReleaseRoot> root_;
    VpnHotspotListModel hotspotModel_;
    VpnEndpointListModel endpointModel_;
    VpnHotspotListView* hotspots_ = nullptr;
    VpnEndpointListView* endpoints_ = nullptr;
    std::unique_ptr<test::TestWindow> window_;
    Log log_;
};

// Without the scroll bar a card spans x 5..295 of the 300 px view: the lock band is
// 257..294 and y top+4..top+55, the switch 241..280 by top+19..top+40.
TEST_F(CardViewsTest, HotspotReleasesSwitchSelectOrFallThrough)
{
    const int right = 5 + 290;
    const ClickCase cases[] = {
        {"lock of an inactive VPN switches it on", right - 38, 5 + 4, {"toggle a on"}, false},
        {"lock of the active VPN switches it off", right - 1, 65 + 55, {"toggle b off"}, false},
        {"left of the lock selects", right - 39, 5 + 30, {"select a"}, false},
        {"above the lock band selects", right - 20, 65 + 3, {"select b"}, false},
        {"below the lock band selects", right - 20, 65 + 56, {"select b"}, false},
        {"the card's left end selects", 6, 5 + 30, {"select a"}, false},
        {"an id-less card is the list's", 100, 125 + 30, {}, true},
        {"the lock of an id-less card is the list's too", right - 10, 125 + 30, {}, true},
        {"below the last card is the list's", 100, 186, {}, true},
    };
    expectClicks(hotspots_, cases);
}

TEST_F(CardViewsTest, EndpointReleasesToggleOnlyOnTheSwitch)
{
    const int right = 5 + 290;
    const ClickCase cases[] = {
        {"switch of an enabled user turns it off", right - 54, 5 + 19, {"user c1 off"}, false},
        {"switch of a disabled user turns it on", right - 15, 65 + 40, {"user c2 on"}, false},
        {"left of the switch is the list's", right - 55, 5 + 30, {}, true},
        {"right of the switch is the list's", right - 14, 5 + 30, {}, true},
        {"above the switch is the list's", right - 30, 5 + 18, {}, true},
        {"below the switch is the list's", right - 30, 5 + 41, {}, true},
        {"below the last card is the list's", right - 30, 150, {}, true},
    };
    expectClicks(endpoints_, cases);
}

// The press is the list's own: it makes the card current, also for the lock.
TEST_F(CardViewsTest, PressStillSelectsTheRowInTheList)
{
    (void)click(hotspots_, 100, 65 + 30);
    EXPECT_EQ(hotspots_->selectionModel()->currentIndex().row(), 1);
}

TEST_F(CardViewsTest, EmptyHandlersStillTakeTheClick)
{
    hotspots_->setSelectionHandler({});
    hotspots_->setToggleHandler({});
    for (int x : {100, 5 + 290 - 10}) {
        SCOPED_TRACE(x);
        const Click got = click(hotspots_, x, 5 + 30);
        EXPECT_TRUE(got.calls.empty());
        EXPECT_FALSE(got.reachedRoot) << "a card with an id consumes its release";
    }
}

// With more cards than fit, the 14 px scroll bar narrows the cards and the painted lock
// and switch move left with them; the hit areas follow what is painted. Scrolled, they
// follow the cards up.
TEST_F(CardViewsTest, HitAreasFollowThePaintedControlsWithTheScrollBar)
{
    std::string many = "[";
    for (int i = 0; i < 8; ++i)
        many += std::string(i ? "," : "") + "{\"id\": \"v" + std::to_string(i) + "\", \"vpnEnabled\": true, "
                "\"controlOnline\": true}";
    many += "]";
    hotspotModel_.setHotspots(jsonArrayOf(many.c_str()), "", "");
    endpointModel_.setEndpoints(jsonArrayOf(many.c_str()));
    ASSERT_TRUE(hotspots_->verticalScrollBar()->visible());
    ASSERT_TRUE(endpoints_->verticalScrollBar()->visible());

    // Where the delegate paints: row 0's lock and switch 14 px left of the no-bar place.
    {
        test::RecordingPainter painter;
        PaintEvent e(&painter, hotspots_->rect());
        hotspots_->event(&e);
        bool sawLock = false;
        for (const test::PaintCall& c : painter.calls)
            if (c.op == "fillRoundedRect" && c.color == JxColor{124, 57, 57} && c.rect.y == 5 + 5) {
                EXPECT_EQ(c.rect.x, 5 + 290 - 14 - 39);
                sawLock = true;
            }
        EXPECT_TRUE(sawLock);
    }

    const int right = 5 + 290 - 14;
    struct Case {
        const char* what;
        JxWidget* view;
        int x, y;
        Log calls;
    };
    const Case cases[] = {
        {"the lock's painted left part switches", hotspots_, right - 38, 5 + 30, {"toggle v0 on"}},
        {"just left of it selects", hotspots_, right - 39, 5 + 30, {"select v0"}},
        {"between the lock and the bar selects nothing", hotspots_, right + 5, 5 + 30, {}},
        {"the switch's painted left end toggles", endpoints_, right - 54, 5 + 30, {"user v0 off"}},
        {"where the switch would be without the bar", endpoints_, right - 54 + 14 + 39, 5 + 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(click(c.view, c.x, c.y).calls, c.calls);
    }

    hotspots_->verticalScrollBar()->setValue(70); // row 1 now starts at 5 + 60 - 70 = -5
    EXPECT_EQ(click(hotspots_, right - 20, -5 + 60 + 4).calls, (Log{"toggle v2 on"}));
    EXPECT_EQ(click(hotspots_, right - 20, -5 + 60 + 3).calls, (Log{"select v2"}));
}

// Without an application on the thread the handler runs inside the release.
TEST(CardViewsWithoutApplication, HandlersRunAtOnce)
{
    ASSERT_EQ(JxCoreApplication::instance(), nullptr);
    VpnHotspotListModel model;
    model.setHotspots(jsonArrayOf(R"([{"id": "a"}])"), "", "a");
    VpnHotspotListView view;
    view.resize(300, 100);
    view.setModel(&model);
    Log log;
    view.setToggleHandler([&](const JxString& id, bool on) { log.push_back(std::string(id) + (on ? "+" : "-")); });
    MouseEvent release(Event::MouseButtonRelease, 280, 30, JxMouseButton::Left, false, false, false);
    view.event(&release);
    EXPECT_TRUE(release.isAccepted());
    EXPECT_EQ(log, (Log{"a-"}));
}

// --- The busy spinner -----------------------------------------------------------------------

// The text drawn in the lock button of row 0.
std::string lockGlyph(VpnHotspotListView& view)
{
    test::RecordingPainter painter;
    PaintEvent e(&painter, view.rect());
    view.event(&e);
    const int w = vpnCardItemRect(view, 0).width;
    for (const test::PaintCall& c : painter.calls)
        if (c.op == "drawText" && c.flags == 37 && c.rect == JxRect{5 + w - 39, 5 + 5, 38, 50})
            return c.text;
    return "none";
}

TEST_F(CardViewsTest, BusyTicksAdvanceThePendingRowsSpinner)
{
    hotspotModel_.setPendingHotspotId("a");
    hotspotModel_.setHotspots(jsonArrayOf(R"([{"id": "a"}])"), "", "");
    auto* delegate = static_cast<VpnHotspotItemDelegate*>(hotspots_->itemDelegate());
    EXPECT_EQ(lockGlyph(*hotspots_), "\u280B");
    for (int i = 0; i < 25; ++i)
        hotspots_->busyTimer().timeout();
    EXPECT_EQ(hotspots_->busyPhase(), 25);
    EXPECT_EQ(delegate->busyPhase(), 25);
    EXPECT_EQ(lockGlyph(*hotspots_), "\u2834");
    delegate->setBusyPhase(-1); // a wrapped counter still names a frame
    EXPECT_EQ(lockGlyph(*hotspots_), "\u280F");

    // Another delegate gets no phase, and the tick still counts.
    auto* plain = new JxStyledItemDelegate(hotspots_);
    hotspots_->setItemDelegate(plain);
    hotspots_->busyTimer().timeout();
    EXPECT_EQ(hotspots_->busyPhase(), 26);
    EXPECT_EQ(delegate->busyPhase(), -1);
}

TEST_F(CardViewsTest, SetBusyRunsTheTimerFromFrameZero)
{
    EXPECT_FALSE(hotspots_->isBusy());
    EXPECT_EQ(hotspots_->busyTimer().intervalMicros(), 100'000);
    hotspots_->setBusy(true);
    ASSERT_TRUE(hotspots_->isBusy());
    ASSERT_TRUE(spinUntil([&] { return hotspots_->busyPhase() >= 2; }));
    auto* delegate = static_cast<VpnHotspotItemDelegate*>(hotspots_->itemDelegate());
    EXPECT_EQ(delegate->busyPhase(), hotspots_->busyPhase());

    const int phase = hotspots_->busyPhase();
    hotspots_->setBusy(true); // running: no restart
    EXPECT_EQ(hotspots_->busyPhase(), phase);
    hotspots_->setBusy(false);
    EXPECT_FALSE(hotspots_->isBusy());
    hotspots_->setBusy(true);
    EXPECT_EQ(hotspots_->busyPhase(), 0);
    hotspots_->setBusy(false);
}

TEST_F(CardViewsTest, ViewsSetTheCardGeometryAndNames)
{
    for (JxListView* view : {static_cast<JxListView*>(hotspots_), static_cast<JxListView*>(endpoints_)}) {
        EXPECT_EQ(view->rowHeight(), 60);
        EXPECT_EQ(view->spacing(), 0);
        EXPECT_EQ(view->contentPadding(), 5);
        EXPECT_TRUE(view->uniformRowHeights());
        EXPECT_EQ(view->scrollBarPolicy(), 0);
    }
    EXPECT_EQ(std::string(hotspots_->className()), "VpnHotspotListView");
    const std::vector<JxString> chain = hotspots_->classHierarchy();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(std::string(chain[chain.size() - 2]), "JxListView");
    EXPECT_EQ(std::string(chain.back()), "VpnHotspotListView");
    EXPECT_EQ(std::string(endpoints_->classHierarchy().back()), "VpnEndpointListView");
}

} // namespace
} // namespace jx
