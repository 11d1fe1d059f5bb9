// The status bar off-screen: its layout (label, permanent widgets, a styled border), the
// message countdown on the loop's real timer (each message owns its countdown), clearing,
// permanent widgets deleted elsewhere, and the top line it paints.
#include "core/gui/windows/JxStatusBar.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/os/Time.h"
#include "core/runtime/JxTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jx {
namespace {

// A widget whose size hint is 10 wide.
class Narrow : public JxWidget {
public:
    using JxWidget::JxWidget;
    // Narrower than the 24 pixels a permanent widget ends up with, so the geometries below show
    // the bar's minimum width and not this hint.
    JxSize sizeHint() const override { return {10, 10}; }
};

class JxStatusBarTest : public test::OffscreenAppTest {
protected:
    // Spins the loop until a marker timer of ms has fired.
    bool waitMarker(int ms)
    {
        bool fired = false;
        JxTimer::singleShot(ms, [&fired] { fired = true; });
        // Passes on whether the marker fired before the wait gave up, so a caller that asserts it
        // can't take a stalled loop for elapsed time.
        return spinUntil([&] { return fired; });
    }
};

TEST_F(JxStatusBarTest, NewBarAndTwoPermanentWidgets)
{
    JxStatusBar bar;
    EXPECT_EQ(bar.size(), (JxSize{520, 26}));
    EXPECT_EQ(bar.className(), JxString("JxStatusBar"));
    EXPECT_EQ(bar.focusPolicy(), FocusPolicyEnum::NoFocus);
    ASSERT_NE(bar.messageLabel(), nullptr);
    EXPECT_EQ(bar.messageLabel()->geometry(), (JxRect{4, 4, 512, 18}));
    EXPECT_EQ(bar.currentMessage(), JxString());
    EXPECT_EQ(bar.messageTimer(), nullptr) << "made with the first timed message";

    auto* first = new Narrow;
    auto* second = new Narrow;
    bar.addPermanentWidget(first);
    bar.addPermanentWidget(second);
    // A null widget takes no slot: the geometries below leave room for two items only.
    bar.addPermanentWidget(nullptr);
    EXPECT_EQ(first->parent(), &bar) << "a parentless widget is adopted";
    // Items are packed against the right edge, 4 in from the border and 6 apart: 520 - 4 - 24 =
    // 492 for the second, then 492 - 6 - 24 = 462 for the first. They keep the order in which they
    // were added.
    EXPECT_EQ(first->geometry(), (JxRect{462, 4, 24, 18}));
    EXPECT_EQ(second->geometry(), (JxRect{492, 4, 24, 18}));
    EXPECT_EQ(bar.messageLabel()->geometry(), (JxRect{4, 4, 452, 18})) << "x 4 to 456";

    bar.resize(600, 30);
    // The item follows the right edge, 600 - 4 - 24 = 572, and fills the height between the
    // margins, 30 - 2 * 4 = 22.
    EXPECT_EQ(second->geometry(), (JxRect{572, 4, 24, 22}));
}

TEST_F(JxStatusBarTest, AWidgetWithAParentKeepsItAndADeadOneIsSkipped)
{
    JxWidget owner;
    JxStatusBar bar;
    // owner is declared before bar, so the bar is destroyed first and must leave a widget with
    // another parent alone.
    auto* kept = new Narrow(&owner);
    auto* doomed = new Narrow;
    bar.addPermanentWidget(kept);
    bar.addPermanentWidget(doomed);
    EXPECT_EQ(kept->parent(), &owner);
    delete doomed; // deleted elsewhere: the next layout skips it
    // One pixel more in height is enough to cause the pass; the width stays 520, so the x values
    // follow the usual sums.
    bar.resize(520, 27); // a layout pass
    EXPECT_EQ(kept->geometry().x, 492) << "the right edge is free again";
    // kept takes the rightmost slot, 492 to 516, and the label runs from 4 to 486, again 6 short
    // of it.
    EXPECT_EQ(bar.messageLabel()->width(), 482);
}

TEST_F(JxStatusBarTest, AStyledBorderMovesEveryItemIn)
{
    JxStatusBar bar;
    auto* widget = new Narrow;
    bar.addPermanentWidget(widget);
    bar.setStyleSheet("JxStatusBar { border-width: 2px; border-style: solid; }");
    // Two real size changes after the sheet is set, ending at the default size, so the layout
    // checked below already counts the border.
    bar.resize(520, 27);
    bar.resize(520, 26);
    // The 2 pixel border adds to the margin of 4, so items sit 6 in from each side: the height is
    // 26 - 12 = 14, and the label is 478 wide, ending at 484, 6 before the widget at 490.
    EXPECT_EQ(bar.messageLabel()->geometry(), (JxRect{6, 6, 520 - 6 - 2 - 4 - 24 - 6, 14}));
    EXPECT_EQ(widget->geometry(), (JxRect{520 - 6 - 24, 6, 24, 14}));

    test::RecordingPainter painter;
    bar.show();
    PaintEvent e(&painter, bar.rect());
    bar.event(&e);
    ASSERT_FALSE(painter.calls.empty());
    EXPECT_EQ(painter.calls[0].op, "drawLine");
    // The line starts at 0 and spans the full width: the styled border moves the items in but not
    // this line.
    EXPECT_EQ(painter.calls[0].rect, (JxRect{0, 0, 520, 0}));
    EXPECT_EQ(painter.calls[0].color, (JxColor{218, 218, 218}));
    EXPECT_EQ(painter.calls[0].width, 1) << "still one grey pixel";
    for (const test::PaintCall& call : painter.calls) {
        EXPECT_FALSE(call.op == "fillRect" && call.rect == bar.rect()) << "no background of its own";
    }
}

TEST_F(JxStatusBarTest, ATimedMessageIsClearedWhenItsTimeRunsOut)
{
    JxStatusBar bar;
    // Read before the message is shown, so the measured span includes the whole countdown; the
    // check below leaves 10 ms of slack under the 120.
    const std::uint64_t shown = os::tickMs();
    bar.showMessage("Saved", 120);
    ASSERT_NE(bar.messageTimer(), nullptr);
    EXPECT_TRUE(bar.messageTimer()->isActive());
    EXPECT_EQ(bar.currentMessage(), JxString("Saved"));
    ASSERT_TRUE(spinUntil([&] { return bar.currentMessage().empty(); }));
    EXPECT_GE(os::tickMs() - shown, 110u);
    EXPECT_FALSE(bar.messageTimer()->isActive());
}

// Every message stops the running countdown; a timeout above 0 starts its own.
TEST_F(JxStatusBarTest, ANewMessageNeverInheritsAnOlderCountdown)
{
    struct Row {
        const char* name;
        int secondTimeout;
        bool secondClearedByItsOwn;
    } rows[] = {{"LongerTimeoutLastsItsWholeTime", 600, true}, {"ZeroTimeoutStays", 0, false},
                {"NegativeTimeoutStays", -5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JxStatusBar bar;
        bar.showMessage("a", 100);
        // Taken after a and before b, so the 590 ms check measures b's own 600 ms and not time
        // that a had already used.
        const std::uint64_t shown = os::tickMs();
        bar.showMessage("b", row.secondTimeout);
        EXPECT_EQ(bar.messageTimer()->isActive(), row.secondTimeout > 0);
        // Past a's 100 ms: b is still shown.
        ASSERT_TRUE(waitMarker(300));
        // 300 ms lies past a's 100 and well before b's 600, so an empty message here would mean
        // that a's countdown survived.
        EXPECT_EQ(bar.currentMessage(), JxString("b"));
        if (row.secondClearedByItsOwn) {
            EXPECT_EQ(bar.messageTimer()->intervalMicros(), 600000);
            ASSERT_TRUE(spinUntil([&] { return bar.currentMessage().empty(); }));
            EXPECT_GE(os::tickMs() - shown, 590u);
        }
    }
}

TEST_F(JxStatusBarTest, ClearingAnEmptyMessageSignalsNothingAndStopsTheTimer)
{
    JxStatusBar bar;
    std::vector<std::string> texts;
    JxObject::connect(bar.messageLabel(), &JxLabel::TextChanged,
                      [&texts](const JxString& t) { texts.push_back(std::string(t)); });
    // The label is empty already, so this text changes nothing and emits no signal, yet the
    // timeout still starts a countdown that the clear has to stop.
    bar.showMessage("", 5000);
    ASSERT_TRUE(bar.messageTimer()->isActive());
    bar.clearMessage();
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(bar.messageTimer()->isActive());
    bar.showMessage("x");
    bar.clearMessage();
    // Only real changes are recorded: one for x and one for the clear after it.
    EXPECT_EQ(texts, (std::vector<std::string>{"x", ""}));
}

} // namespace
} // namespace jx
